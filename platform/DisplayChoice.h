#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Where the program's windows go. A script may start it over ssh without a display, or with a
// display variable that names nothing that answers (a DISPLAY left from a session that ended); the
// application object alone would then abort the process. A start that needs no one runs on Qt's
// offscreen platform instead, and one that needs a user is refused before any window is built.
namespace DisplayChoice {

enum class Outcome {
    Display,   // a platform that the caller names started, or the caller chose offscreen
    Offscreen, // no display could be reached, and no one is needed: the windows go offscreen
    Refused,   // no display could be reached, and the start needs a user
};

// An option of the command line and the value that follows it, as written.
struct NamedOnLine {
    QString option;
    QString value;
};

// What the program's own arguments say about the display. The application object would take
// `-platform NAME` and `-display NAME` (or with two dashes) from anywhere in the arguments and put
// them in place of the list that Prepare makes, and abort where they cannot be used; so they are
// taken out first and count as QT_QPA_PLATFORM and DISPLAY do. The last of each counts.
struct LineChoice {
    std::optional<NamedOnLine> platform;
    std::optional<NamedOnLine> display;
    // The positions (in the arguments given) of every other argument, in order.
    std::vector<qsizetype> kept;
    // The command-line error of such an option that ends the line without its value (empty when
    // none): the start ends with it before anything else.
    QString refused;
};

// Pure: nothing is read or set.
LineChoice TakeFromArguments(const QStringList& arguments);

struct Choice {
    // What the caller named, for the refusal's line; empty when nothing.
    QString named;
    // QT_QPA_PLATFORM as the caller gave it (null when unset), given back once the application
    // object has read the list it was given, so that programs started later get the caller's.
    QByteArray callersPlatform;
    // False when the caller named offscreen himself: the start is then his choice.
    bool fallsBack = true;
};

// Before the application object exists: puts the line's platform and display into QT_QPA_PLATFORM
// and DISPLAY, as if the caller had set them there, then sets QT_QPA_PLATFORM to the platforms the
// caller asks for, with offscreen after them, so that the application object falls back to
// offscreen where alone it would abort. An explicit choice of offscreen (alone or in a list) is left
// as it is.
Choice Prepare(const LineChoice& line);

// Once the application object exists: what the start runs on, from the platform that started and
// whether the command line runs to its end without anyone (CommandLine::NeedsNoOne). Gives
// QT_QPA_PLATFORM back as the caller set it.
Outcome Reached(const Choice& choice, const QString& platformName, bool needsNoOne);

// What standard error says to a refused start.
QString RefusalText(const Choice& choice);

} // namespace DisplayChoice
