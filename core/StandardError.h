#pragma once

#include <QString>

// The program's own lines on standard error. Each begins with "zubi: " and is one line, however
// many lines its text has, so that a script's log tells them from Qt's warnings and from the
// helpers' lines, and a filter on the prefix misses no part of one.
namespace StandardError {

// The line as it is written, without its line end.
QString Line(const QString& text);

// Writes the line at once (standard error may be a log file that a script reads while it waits).
void Write(const QString& text);

} // namespace StandardError
