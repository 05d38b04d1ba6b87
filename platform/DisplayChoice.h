#pragma once

#include <QByteArray>
#include <QString>

// Where the program's windows go. A script may start it over ssh without a display, or with a
// display variable that names nothing that answers (a DISPLAY left from a session that ended); the
// application object alone would then abort the process. A start that needs no one runs on Qt's
// offscreen platform instead, and one that needs a user is refused before any window is built.
namespace DisplayChoice {

enum class Outcome {
    Display,   // a platform that the environment names started, or the caller chose offscreen
    Offscreen, // no display could be reached, and no one is needed: the windows go offscreen
    Refused,   // no display could be reached, and the start needs a user
};

struct Choice {
    // What the environment named, for the refusal's line; empty when nothing.
    QString named;
    // QT_QPA_PLATFORM as the caller gave it (null when unset), given back once the application
    // object has read the list it was given, so that programs started later get the caller's.
    QByteArray callersPlatform;
    // False when the caller named offscreen himself: the start is then his choice.
    bool fallsBack = true;
};

// Before the application object exists: sets QT_QPA_PLATFORM to the platforms the environment asks
// for, with offscreen after them, so that the application object falls back to offscreen where alone
// it would abort. An explicit choice of offscreen (alone or in a list) is left as it is.
Choice Prepare();

// Once the application object exists: what the start runs on, from the platform that started and
// whether the command line runs to its end without anyone (CommandLine::NeedsNoOne). Gives
// QT_QPA_PLATFORM back as the caller set it.
Outcome Reached(const Choice& choice, const QString& platformName, bool needsNoOne);

// What standard error says to a refused start.
QString RefusalText(const Choice& choice);

} // namespace DisplayChoice
