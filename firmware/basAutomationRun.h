#pragma once

#include "AutomationWizard.h"
#include "CommandLine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The automated run of a command-line start: the main window's scheduler calls
// PerformAutomatedOperations after each discovery in automated mode. It picks the target device,
// uploads the /D file through the firmware wizard (shown, or unattended with /U), shows the status
// file with /S and ends the program with an exit code that says whether what the command line asked
// for was carried out. The settings and the status file are those of the core's basAutomation.
namespace basAutomation {

// The run's target when the user must choose among several devices.
inline const QString kPromptTarget = QStringLiteral("<prompt>");
// PerformAutomatedOperations' result when the program waits for the user's choice.
constexpr int32_t kWaitForChoice = 3;

// What the run reaches outside itself. The program installs the real ones at start-up.
struct RunServices {
    // A new firmware wizard for one upload; null counts as a wizard that cannot open the adapter.
    std::function<std::unique_ptr<AutomationWizard>()> newWizard;
    // Opens the closed status file in the desktop's viewer for text files; false when it cannot.
    std::function<bool(const QString& path)> showStatusFile;
    // The pause after an unattended transfer.
    std::function<void(int milliseconds)> sleep;
    // Ends the process at once with this exit code: no window closes, nothing of the normal
    // shutdown runs. The status file is closed before it is called.
    std::function<void(int exitCode)> endProgram;
};
void SetRunServices(RunServices services);
RunServices& Services();

// True while the last upload's transfer succeeded (the wizard's upload result after the transfer
// or, attended, after the user closed it).
extern bool gImageUploaded;

// One run over the current device pool and settings. Returns kWaitForChoice when the user must
// pick the device; every other outcome ends the program, and the result is then what the ended
// program would have returned (-1 or 0) for callers whose end returns (tests).
int32_t PerformAutomatedOperations();
// The target's MAC as the pool stores it, kPromptTarget, or "" (after an ERROR line).
QString GetTargetDevice(QString& wantedMac);
// 0 when the wizard ran (unattended: whatever the transfer's outcome, see gImageUploaded); -1 when
// the upload could not start.
int32_t DownloadImage(QString& mac, QString& fileName);
// The bootloader upload is not available: a box, then -1.
int32_t DownloadBootloader(QString& mac, QString& fileName);
// Closes the status file and ends the program with this exit code (see ProgramExitCode).
void EndProgram(int exitCode);
// The exit code of a program that ends any other way (its main window closed, start-up stopped,
// another instance running): 1 when its command line asked for an operation (/D, /B or /I), which
// then was never carried out, or was refused (nothing of it was carried out); else 0.
int ExitCodeWithoutRun(const CommandLine::RebuiltCommandLine& commandLine);

} // namespace basAutomation
