#pragma once

#include <QString>

namespace ProgramFolder {
// The folder of the running executable: the libraries, helpers and read-only assets live there.
QString Path();
// Absolute path of a file in the program folder.
QString File(const QString& name);
// Tests point the program folder elsewhere; an empty path restores the real one.
void OverrideForTesting(const QString& path);
} // namespace ProgramFolder
