#pragma once

#include <QString>

// Where the program's windows go. A script may start it over ssh without a display, where the
// application object would abort the process: a start that needs no one then runs on Qt's offscreen
// platform, and one that needs a user is refused before anything is built.
namespace DisplayChoice {

enum class Outcome {
    Display,   // the environment names a display or a platform: nothing changes
    Offscreen, // no display, and no one is needed: the windows go to Qt's offscreen platform
    Refused,   // no display, and the start needs a user
};

// Decided before the application object exists. The environment names a display when DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and not empty; `needsNoOne` says whether the command
// line runs to its end without anyone (CommandLine::NeedsNoOne).
Outcome Choose(bool needsNoOne);

// What standard error says to a refused start.
QString RefusalText();

} // namespace DisplayChoice
