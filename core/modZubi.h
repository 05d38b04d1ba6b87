#pragma once

#include "LogDestinations.h"

#include <QString>

#include <array>
#include <optional>

// Program-wide state owned by the application core.
namespace modZubi {

// The status-window array (one slot); absent until start-up creates it, and until then every log
// line reaches no destination.
extern std::optional<std::array<IStatusWindow*, 1>> gStatusWindows;
// The status-log destination: the database manager while it exists.
extern ILogStore* gLogStore;
// English name of the user's language.
extern QString gLanguage;
extern bool gEngineeringMode;
// Set while a firmware transfer runs: the automation module then drops its low-level lines.
extern bool gFirmwareDownloadActive;
// The folder that was current when the program started, before start-up changed to the working
// folder: relative firmware file names on the command line are taken from it.
extern QString gStartDir;

} // namespace modZubi
