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

// Deletes the program's own copy at path, whatever its age, so that a new report can take its
// place; a file the program did not make stays. True when no copy of the program's is left.
bool RemoveOwn(clsDbManager& db, const QString& path);

// At start-up: deletes the copy that an earlier run left at path once it is more than a day old. A
// mail client says nothing when it is done with an attachment, and one that is still open may read
// a younger copy any time. A file the program did not make stays. True when no copy of the
// program's is left.
bool RemoveLeftover(clsDbManager& db, const QString& path);

} // namespace ErrorReportCopy
