#pragma once

#include "basDebug.h"

#include <QString>

// The automation module: the command-line options, the automated-mode flags and the status file.
namespace basAutomation {

extern bool gAutomationMode;
extern bool gEngineeringMode;

// Writes one line, ended by CR LF, to the status file when it is open. Always returns 0.
int WriteStatusFile(const QString& text);
// Opens the status file for writing (created anew) / closes it. Open returns false on failure.
bool OpenStatusFile(const QString& path);
void CloseStatusFile();
bool StatusFileIsOpen();

// The module's log wrapper: while a firmware transfer runs it drops lines at WARNING or lower.
void StatusDisplay(const QString& text, const basDebug::LevelArg& level = {});

} // namespace basAutomation
