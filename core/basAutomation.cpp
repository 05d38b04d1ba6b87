/*
 * Holds what the command line asked of this run and writes the status file that records it.
 * Initialize clears the state, creates the file and loads the option table; ProcessCommandLine
 * then tokenizes the text, replaces friendly names from that table and lets SetAutomationParams
 * fill gSettings and decide on automation mode. So Initialize has to run first: before it the
 * table is empty and no file is open. The parsing steps catch their own exceptions, log them and
 * return -1 or false, while OpenStatusOutputFile throws to Initialize.
 */
#include "basAutomation.h"

#include "AppInfo.h"
#include "KpfHeader.h"
#include "ProgramFolder.h"
#include "StandardError.h"
#include "ZubiError.h"
#include "basUtils.h"
#include "basWinAPI.h"
#include "modZubi.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace basAutomation {

bool gAutomationMode = false;
AutomationSettings gSettings;
// References into gSettings, not copies: filling that struct sets them, and the one assignment of
// a fresh AutomationSettings in Initialize resets them all.
bool& gEngineeringMode = gSettings.EngineeringMode;
bool& gUnattendedMode = gSettings.UnattendedMode;
bool& gDownloadImageRequested = gSettings.DownloadImageRequested;
QString& gImageFileName = gSettings.ImageFileName;
int32_t& gImageHardwareID = gSettings.ImageHardwareID;
int32_t& gImageHardwareVersion = gSettings.ImageHardwareVersion;
QString& gTargetMac = gSettings.TargetMac;
bool& gDownloadBootloaderRequested = gSettings.DownloadBootloaderRequested;
QString& gBootloaderFileName = gSettings.BootloaderFileName;
bool& gForceCneDownload = gSettings.ForceCneDownload;
bool& gForceNoCneDownload = gSettings.ForceNoCneDownload;
bool& gShowStatus = gSettings.ShowStatus;
bool& gPromptForMultipleZubs = gSettings.PromptForMultipleZubs;
QStringList gCommandLineArgs;
QStringList CommandLineErrs;
std::vector<CommandLineOption> gCommandLineOptions;

QString gStatusFileName;
// -1 before any attempt, 1 from the start of an opening, 0 after a failed one. CloseStatusFile
// leaves it at 1, so a value above 0 alone does not prove that a file is open; WriteStatusFile
// tests the QFile too.
int16_t gStatusFileNumber = -1;
bool gStatusFileOpen = false;
bool gCommandLineRefused = false;
bool gEndBeforeWindows = false;
QString gInitializeFailure;

namespace {

const QString kStars = QString(67, QLatin1Char('*'));

QString gCommandLineText;

// Whether standard error was told that the status file cannot be written.
bool gWriteFailureSaid = false;

std::function<void()> gCreationHook;

// Writes all of `bytes`; 0, or the errno of the write that failed (a full disk: ENOSPC).
int WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take only part: of 100 bytes with 60 written, the next round sends the 40 from
        // offset 60.
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of 0 sets no errno, so EIO is returned for it; a leftover errno of 0 would
            // read as success.
            return written < 0 ? errno : EIO;
        }
        done += written;
    }
    return 0;
}

std::unique_ptr<QFile>& StatusFile() {
    static std::unique_ptr<QFile> file;
    return file;
}

QString ExecutableName() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).fileName();
}

// The number and description of a caught failure, as the error lines show them.
std::pair<int, QString> Failure(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to learn the type behind the pointer, which must not be null.
        // bad_alloc and filesystem_error derive from std::exception, so their handlers have to
        // stand before its own.
        std::rethrow_exception(error);
    } catch (const ZubiError& e) {
        return {e.Number(), e.Description()};
    } catch (const std::bad_alloc&) {
        return {7, QStringLiteral("Out of memory")};
    } catch (const std::filesystem::filesystem_error& e) {
        return {75, QString::fromLocal8Bit(e.what())};
    } catch (const std::exception& e) {
        return {51, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        return {51, QStringLiteral("Internal error")};
    }
}

// "ERROR #<n>: <description> in <procedure>." - the form this module's parser routines use.
void LogParserFailure(const std::exception_ptr& error, const char* procedure) {
    const auto [number, description] = Failure(error);
    // The two strings go in by one call, so a "%3" inside the description stays text and does not
    // swallow the procedure's name.
    StatusDisplay(
        QStringLiteral("ERROR #%1: %2 in %3.").arg(number).arg(description, QLatin1String(procedure)),
        basDebug::ERROR);
}

QString LogFailure(const std::exception_ptr& error, const char* procedure) {
    const auto [number, description] = Failure(error);
    const QString line = basDebug::ErrorText(number, description, QLatin1String(procedure));
    StatusDisplay(line, basDebug::ERROR);
    return line;
}

// The /D file's hardware fields, when the file exists and can be read. One that exists but cannot be
// read (no permission, a folder, a pipe) is refused by the run's file check, which names the reason
// in the status file; the rest of the command line still applies.
std::optional<std::pair<int32_t, int32_t>> ReadImageHardware(QString& path) {
    if (!basWinAPI::FileExists(path)) {
        return std::nullopt;
    }
    try {
        const KpfHeader header = Kpf::ReadHeaderFile(path);
        return std::make_pair(static_cast<int32_t>(header.HardwareID),
                              static_cast<int32_t>(header.HardwareVersion));
    } catch (const ZubiError&) {
        LogParserFailure(std::current_exception(), "SetAutomationParams");
        return std::nullopt;
    }
}

// The status file's closing lines of a run that stays interactive.
void CloseStatusFileWithoutAutomation() {
    if (gStatusFileNumber > 0) {
        WriteStatusFile(QStringLiteral(" - automation mode is not requested - "));
        WriteStatusFile(kStars);
        CloseStatusFile();
    }
}

// Nothing of a refused line is applied. Whoever started the program learns why on standard error
// too: a line that asked for an operation ends before any window.
void RefuseCommandLine(const QStringList& errors, bool asksForOperation) {
    gCommandLineRefused = true;
    for (const QString& error : errors) {
        AddCommandLineError(error);
        WriteStatusFile(error, basDebug::ERROR);
        StandardError::Write(error);
    }
    if (asksForOperation) {
        // Not an interactive run either: the file ends with the refusal.
        gEndBeforeWindows = true;
        CloseStatusFile();
    } else {
        CloseStatusFileWithoutAutomation();
    }
}

} // namespace

int Initialize(const QString& commandLine) {
    CloseStatusFile();
    // Kept before the file is opened, because its header quotes the command line.
    gCommandLineText = commandLine;
    gCommandLineRefused = false;
    gWriteFailureSaid = false;
    gEndBeforeWindows = false;
    gInitializeFailure.clear();
    gAutomationMode = false;
    gSettings = AutomationSettings{};
    gStatusFileName = QStringLiteral("./history.log");
    gStatusFileNumber = -1;
    gStatusFileOpen = false;
    gCommandLineArgs = QStringList{QString()};
    // The empty entry holds index 0: the first error gets index 1, and a size of 1 means there are
    // none.
    CommandLineErrs = QStringList{QString()};
    gCommandLineOptions.clear();
    try {
        OpenStatusOutputFile();
        return InitializeCommandLineOptions() == 0 ? 0 : -1;
    } catch (...) {
        if (!gStatusFileOpen) {
            // OpenStatusOutputFile sets 1 before it tries, so a failure before the file was open
            // has to take that back. When a later step failed, the open file stays in use.
            gStatusFileNumber = 0;
        }
        gInitializeFailure = LogFailure(std::current_exception(), "Initialize");
        return -1;
    }
}

// text comes back trimmed, and what args and errs held is dropped. A refused line returns 0 as a
// blank one does, with gCommandLineRefused set; -1 means an exception.
int ProcessCommandLine(QString& text, QStringList& args, QStringList& errs, const QStringList& refused,
                       bool refusedAsksForOperation) {
    try {
        args = QStringList{QString()};
        errs = QStringList{QString()};
        text = basUtils::TrimBlanks(text);
        if (text.isEmpty()) {
            return 0;
        }
        if (!refused.isEmpty()) {
            RefuseCommandLine(refused, refusedAsksForOperation);
            errs = CommandLineErrs;
            return 0;
        }
        const CommandLine::Tokens tokens = CommandLine::Tokenize(text);
        // These errors do not stop the line: they are listed, and the tokens that were read still
        // go on to the steps below.
        for (const QString& error : tokens.errors) {
            AddCommandLineError(error);
        }
        args = tokens.args;
        SubstituteFriendlyArgNames(args);
        // A relative /D or /B name that no start folder can complete (both options ask for an
        // operation).
        if (const QStringList unknown =
                CommandLine::UnknownStartFolderRefusals(args, modZubi::gStartDir, modZubi::gWhyNoStartDir);
            !unknown.isEmpty()) {
            RefuseCommandLine(unknown, true);
            errs = CommandLineErrs;
            return 0;
        }
        // SetAutomationParams judges automation mode by this global list, not by its parameter, so
        // the list has to be set before the call.
        gCommandLineArgs = args;
        errs = CommandLineErrs;
        SetAutomationParams(gCommandLineArgs);
        return 0;
    } catch (...) {
        LogParserFailure(std::current_exception(), "ProcessCommandLine");
        return -1;
    }
}

int InitializeCommandLineOptions() {
    try {
        gCommandLineOptions.clear();
        for (const CommandLineOption& option : CommandLine::StandardOptions()) {
            gCommandLineOptions.push_back(option);
        }
        return 0;
    } catch (...) {
        LogFailure(std::current_exception(), "InitializeCommandLineOptions");
        return -1;
    }
}

int SubstituteFriendlyArgNames(QStringList& args) {
    try {
        CommandLine::SubstituteFriendlyArgNames(args, gCommandLineOptions);
        return 0;
    } catch (...) {
        LogParserFailure(std::current_exception(), "SubstituteFriendlyArgNames");
        return -1;
    }
}

int SetAutomationParams(QStringList& args) {
    try {
        // What the tokens before a failure set stays.
        CommandLine::ApplyTokens(args, modZubi::gStartDir, gSettings, ReadImageHardware,
                                 [](const QString& line) { StatusDisplay(line, basDebug::USER); });
        if (IsAutomationModeRequest()) {
            gAutomationMode = true;
        } else {
            CloseStatusFileWithoutAutomation();
        }
        return 0;
    } catch (...) {
        LogParserFailure(std::current_exception(), "SetAutomationParams");
        return -1;
    }
}

bool IsAutomationModeRequest() {
    try {
        return CommandLine::IsAutomationModeRequest(gCommandLineArgs, gCommandLineOptions);
    } catch (...) {
        LogParserFailure(std::current_exception(), "IsAutomationModeRequest");
        // When the question cannot be settled, the run counts as interactive.
        return false;
    }
}

void AddCommandLineError(const QString& text) {
    CommandLineErrs << text;
    StatusDisplay(text, basDebug::ERROR);
}

void OpenStatusOutputFile() {
    gStatusFileNumber = 1;
    const QString name = gStatusFileName;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // "./history.log" has its last slash at 1: the first 2 characters, "./", lose the slash and
    // leave ".", a folder that exists. A bare name, or one directly under "/", leaves nothing, and
    // the folder step is skipped.
    QString folder = basUtils::TrimBlanks(slash < 0 ? QString() : name.left(slash + 1));
    if (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    const std::filesystem::path folderPath(folder.toStdString());
    if (!folder.isEmpty() && !std::filesystem::is_directory(folderPath)) {
        std::filesystem::create_directories(folderPath);
    }
    const std::filesystem::path filePath(name.toStdString());
    // symlink_status looks at the link itself, so a link to nothing counts as present too; remove
    // then takes away the link, not its target. A folder with content makes remove throw.
    if (std::filesystem::exists(std::filesystem::symlink_status(filePath))) {
        std::filesystem::remove(filePath);
    }
    // Runs in the gap between removal and creation, so a test can put something at the name there.
    if (gCreationHook) {
        gCreationHook();
    }
    // Created now, or not at all: a link or a file that took the name since the removal is never
    // followed or written (it could point anywhere the user may write).
    const int fd = ::open(QFile::encodeName(name).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Saved at once: building the message below may change errno.
    const int openError = errno;
    const QString cannotCreate =
        QStringLiteral("cannot create '%1': ").arg(QFileInfo(name).absoluteFilePath());
    if (fd < 0) {
        throw ZubiError(75, cannotCreate + QString::fromLocal8Bit(std::strerror(openError)));
    }
    auto file = std::make_unique<QFile>(name);
    // Once this succeeds the QFile closes fd; after a failure fd still belongs to this function,
    // which closes it before it throws.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ZubiError(75, cannotCreate + file->errorString());
    }
    // In place before the header, since WriteStatusFile writes through this pointer.
    StatusFile() = std::move(file);
    gStatusFileOpen = true;
    WriteStatusFileHeader();
    StatusDisplay(
        QStringLiteral("Opened status output file '%1' on %2")
            .arg(name, QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)),
        basDebug::USER);
}

void SetStatusFileCreationHookForTesting(std::function<void()> hook) {
    gCreationHook = std::move(hook);
}

void WriteStatusFileHeader() {
    const QString exe = ExecutableName();
    WriteStatusFile(kStars);
    WriteStatusFile(QStringLiteral("   Started %1 ver %2, EXE=%3/%4")
                        .arg(AppInfo::Title(), AppInfo::Version(), ProgramFolder::Path(), exe));
    WriteStatusFile(QStringLiteral("   Command Line = '%1 %2'").arg(exe, gCommandLineText));
    WriteStatusFile(QStringLiteral("   User default language = '%1'.").arg(modZubi::gLanguage));
    WriteStatusFile(kStars);
}

int WriteStatusFile(const QString& text, int32_t) {
    if (gStatusFileNumber > 0 && StatusFile() && StatusFile()->isOpen()) {
        // Text and line end go to the descriptor together, past QFile, so the line has left the
        // program when the call returns and a failed write gives its errno.
        const int error = WriteAll(StatusFile()->handle(), text.toUtf8() + "\r\n");
        // Reported once: later failures are silent until Initialize or OpenStatusFile clears the
        // flag, but each later line is still tried. The result stays 0.
        if (error != 0 && !gWriteFailureSaid) {
            // The record a script would read is lost; only standard error can still say so.
            gWriteFailureSaid = true;
            StandardError::Write(QStringLiteral("cannot write '%1': %2 - the run goes on without its record.")
                                     .arg(QFileInfo(gStatusFileName).absoluteFilePath(),
                                          QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    return 0;
}

int ProgramExitCode(int code) {
    // The conditional takes in the whole || chain: 3 and -1 both give 1, and so does 0 after a
    // refused line or a failure that Initialize recorded.
    return code != 0 || gCommandLineRefused || !gInitializeFailure.isEmpty() ? 1 : 0;
}

// Unlike OpenStatusOutputFile it empties a file already there, writes no header and reports
// failure by false. The earlier file is closed first, so after a failure none is open;
// gStatusFileName then still has the earlier name.
bool OpenStatusFile(const QString& path) {
    CloseStatusFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        gStatusFileNumber = 0;
        return false;
    }
    StatusFile() = std::move(file);
    gWriteFailureSaid = false;
    gStatusFileName = path;
    gStatusFileNumber = 1;
    gStatusFileOpen = true;
    return true;
}

void CloseStatusFile() {
    StatusFile().reset();
}

// True only for the call that closed the file itself, so a second one returns false.
bool CloseStatusFileForShowing() {
    if (gStatusFileNumber <= 0 || !StatusFileIsOpen()) {
        return false;
    }
    WriteStatusFile(kStars);
    CloseStatusFile();
    return true;
}

bool StatusFileIsOpen() {
    return StatusFile() && StatusFile()->isOpen();
}

void StatusDisplay(const QString& text, const basDebug::LevelArg& level) {
    // Called from catch blocks, where a new exception would hide the failure being logged, so none
    // gets out of here.
    try {
        if (modZubi::gFirmwareDownloadActive) {
            const std::optional<int32_t> parsed = basDebug::LevelFromVariant(level);
            // During a firmware download a message passes only with a level that can be read and
            // is above WARNING.
            if (!parsed || *parsed <= basDebug::WARNING) {
                return;
            }
        }
        basDebug::DebugMessage(text, level, QStringLiteral("basAutomation"));
    } catch (...) {
    }
}

} // namespace basAutomation
