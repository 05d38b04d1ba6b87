#pragma once

#include "CommandLine.h"
#include "basDebug.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// The automation module: the command-line options, the automation settings they leave, and the
// status file of a command-line run. Routines return 0 on success and -1 on failure unless noted.
namespace basAutomation {

// Automation settings: off, empty or 0 until the command line sets them.
extern bool gAutomationMode;
// The settings the options leave, in one place; the names below refer into it.
extern AutomationSettings gSettings;
extern bool& gEngineeringMode;
extern bool& gUnattendedMode;
extern bool& gDownloadImageRequested;
extern QString& gImageFileName;
extern int32_t& gImageHardwareID;      // the /D file's hardware identifier, sign-extended
extern int32_t& gImageHardwareVersion; // the /D file's hardware version, sign-extended
extern QString& gTargetMac;            // hex digits in the case typed, or empty: choose automatically
extern bool& gDownloadBootloaderRequested;
extern QString& gBootloaderFileName;
extern bool& gForceCneDownload;
extern bool& gForceNoCneDownload;
extern bool& gShowStatus;
extern bool& gPromptForMultipleZubs;
// The tokens after alias substitution and the command-line errors: element 0 empty in both.
extern QStringList gCommandLineArgs;
extern QStringList CommandLineErrs;
extern std::vector<CommandLineOption> gCommandLineOptions;

// The status file: "./history.log" in the working folder. Lines are written only while the file
// number is above 0 (-1 before the open, 0 after a failed one).
extern QString gStatusFileName;
extern int16_t gStatusFileNumber;
extern bool gStatusFileOpen;
// Set when start-up must end the program before any window opens (see ProcessCommandLine).
extern bool gEndBeforeWindows;
// The failure line of the last Initialize that failed (in practice: the status file could not be
// created), empty after one that succeeded. The program then ends with it on standard error.
extern QString gInitializeFailure;
// Set when a refused argument left nothing of the command line applied; Initialize clears it.
extern bool gCommandLineRefused;

// Clears the automation state, creates the status file anew with its banner (which repeats
// `commandLine`, the text as the program received it, see CommandLine::RebuildCommandLine) and
// fills the option table. -1 when the status file cannot be created (see gInitializeFailure).
int Initialize(const QString& commandLine);
// Splits the command line into tokens, applies them and decides automated mode. `text` comes back
// trimmed, `args` with the tokens and `errs` with the command-line errors (element 0 empty in
// both). Command-line errors are logged and do not fail the call; -1 only on a run-time failure.
// `refused` holds the errors of arguments the command line could not carry or would not apply (see
// CommandLine::RebuildCommandLine): with any, nothing of the line is applied, so no transfer starts
// on a changed value or without an option it was given; the errors also go to the status file, which
// is then closed, and to standard error. When such a line asked for an operation
// (`refusedAsksForOperation`), gEndBeforeWindows is set: a script waits for the answer, and no window
// may keep it waiting. A line whose /D or /B names a file relative to a start folder that cannot be
// known (modZubi::gStartDir empty) is refused the same way.
int ProcessCommandLine(QString& text, QStringList& args, QStringList& errs, const QStringList& refused = {},
                       bool refusedAsksForOperation = false);
int InitializeCommandLineOptions();
int SubstituteFriendlyArgNames(QStringList& args);
int SetAutomationParams(QStringList& args);
bool IsAutomationModeRequest();
void AddCommandLineError(const QString& text);

// Creates the status file and writes the banner; throws ZubiError when it cannot.
void OpenStatusOutputFile();
// Runs `hook` between the old status file's removal and the new one's creation (empty: nothing), so
// that a test can plant a file there.
void SetStatusFileCreationHookForTesting(std::function<void()> hook);
void WriteStatusFileHeader();
// Writes one line, ended by CR LF, to the status file while it is open. `level` is the log level of
// a log line (0 for the banner and the trailers). The first line that cannot be written (a full
// disk) is reported on standard error, once a run; the run goes on. Always returns 0.
int WriteStatusFile(const QString& text, int32_t level = 0);
// The program's exit code for an end whose own outcome is `code` (0: the operation the command line
// asked for was carried out, or none was asked for): 1 also when Initialize failed or the command
// line was refused, since then nothing of it was carried out. An ERROR line in the status file
// decides nothing: it may be about something else (the database, a step that worked on its retry).
// Every way the program ends goes through here.
int ProgramExitCode(int code);
// Opens a status file at `path` for writing, created empty, without banner (for callers that need
// the log routine's status-file destination without a command line). False when it cannot.
bool OpenStatusFile(const QString& path);
// Closes the status file; later lines are lost.
void CloseStatusFile();
// The ending of a run that shows the file (/S): a line of asterisks, then the file is closed. False
// when no status file was open.
bool CloseStatusFileForShowing();
bool StatusFileIsOpen();

// The module's log wrapper: while a firmware transfer runs it drops lines at WARNING or lower.
void StatusDisplay(const QString& text, const basDebug::LevelArg& level = {});

} // namespace basAutomation
