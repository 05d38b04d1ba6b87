#pragma once

#include <QString>

class clsDbManager;

// The database copy that the error report hands to the mail client. The program deletes the copies
// it made itself, and only those: it notes each one's identity (device, inode, size and time of last
// change) in the settings, so that a file the user put under the same name is never deleted.
namespace ErrorReportCopy {

// debug_log.mdb in the working folder.
QString Path();

// Notes that the file at path is a copy the program has just made; returns its identity ("" when
// the file cannot be read).
QString Remember(clsDbManager& db, const QString& path);

// Deletes the file at path when it is still the copy with that identity, and forgets the noted copy
// once it is gone. True when no such copy is left at path.
bool RemoveIfUnchanged(clsDbManager& db, const QString& path, const QString& identity);

// Deletes a copy that the program left at path (the mail client may not have said when it was done
// with it); a file the program did not make stays. True when no copy of the program's is left.
bool RemoveLeftover(clsDbManager& db, const QString& path);

} // namespace ErrorReportCopy
