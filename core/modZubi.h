#pragma once

#include "LogDestinations.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

class clsDbManager;

// Program-wide state owned by the application core.
namespace modZubi {

// The status-window array (one slot); absent until start-up creates it, and until then every log
// line reaches no destination.
extern std::optional<std::array<IStatusWindow*, 1>> gStatusWindows;
// Holds the one database manager. Assigning or resetting it runs the manager's destruction (close
// and compact) after the pointer is already empty, so the manager's closing lines no longer go
// through the central log routine. A manager still held when the process ends is left as it is, as
// an automated run leaves it: not compacted, and not closed after the libraries it logs through are
// gone.
class DbManagerHolder : public std::unique_ptr<clsDbManager> {
public:
    using std::unique_ptr<clsDbManager>::unique_ptr;
    using std::unique_ptr<clsDbManager>::operator=;
    DbManagerHolder(const DbManagerHolder&) = delete;
    DbManagerHolder& operator=(const DbManagerHolder&) = delete;
    ~DbManagerHolder();
};

// The one database manager, from its creation in start-up until the main window releases it.
extern DbManagerHolder gDbManager;
// A stand-in status-log destination (tests); when empty the database manager is the destination.
extern ILogStore* gLogStore;
ILogStore* ActiveLogStore();
// English name of the user's language.
extern QString gLanguage;
extern bool gEngineeringMode;
// Set while a firmware transfer runs: the automation module then drops its low-level lines.
extern bool gFirmwareDownloadActive;
// The folder that was current when the program started, before start-up changed to the working
// folder: relative firmware file names on the command line are taken from it.
extern QString gStartDir;
// Why gStartDir is empty: the system's reason that the start folder has no name (removed, or deeper
// than a path may be long); empty while it has one.
extern QString gWhyNoStartDir;

// Where every file that the program writes lives: the program folder when it is writable, else
// $XDG_DATA_HOME/zubi (default ~/.local/share/zubi), created when missing; empty when the program
// folder cannot be written and neither variable is an absolute path. Decided once, by the first call
// (start-up makes it), and kept for the run: the database and the help window's report files must
// lie together even if the program folder's writability changes.
QString WorkingFolder();
// What start-up logs about the choice of the working folder once the log can take it: why the data
// folder was chosen when the program folder's database decided it (another account's file), and a
// data folder that could not be created; empty otherwise.
QString WorkingFolderNote();
QString WorkingFile(const QString& name);
// Tests fix the working folder; an empty path forgets it, so that the next call decides again.
void SetWorkingFolderForTesting(const QString& folder);

} // namespace modZubi
