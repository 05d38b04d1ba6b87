#include "modZubiStartup.h"

#include "RawAccess.h"
#include "UserPrompt.h"
#include "ZubiError.h"
#include "basAutomation.h"
#include "basDebug.h"
#include "clsDbManager.h"
#include "modZubi.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

#include <sys/stat.h>

namespace modZubi {

bool gProfilesChanged = false;
frmZubi* gMainWindow = nullptr;

namespace {

const StatusDisplayer StatusDisplay{QStringLiteral("modZubi")};

StartupServices& Services() {
    static StartupServices services;
    return services;
}

QString Text(int id) {
    const StartupServices& s = Services();
    return s.text ? s.text(id) : QString();
}

void CloseSplash() {
    if (Services().closeSplash) {
        Services().closeSplash();
    }
}

QString QuedremPath() {
    return QDir(Services().programFolder).filePath(QStringLiteral("Quedrem"));
}

// Starts the driver-removal program when it is installed; the caller's log line says why.
void RunQuedrem(const QString& why) {
    const StartupServices& s = Services();
    const QString quedrem = QuedremPath();
    if (s.fileExists(quedrem)) {
        StatusDisplay(why, basDebug::USER);
        s.startProcess(quedrem, {});
    } else {
        StatusDisplay(
            QStringLiteral(
                "Missing '%1', which is required to removed an improperly installed driver service.")
                .arg(quedrem),
            basDebug::ERROR);
    }
}

// Adapters exist but raw access to them is refused: the user is told why and how to grant it.
void ShowRawAccessRefused(int32_t code) {
    const StartupServices& s = Services();
    const QString helper = QDir(s.programFolder).filePath(QStringLiteral("zubi-rawsock"));
    const RawAccess::Explanation explained = RawAccess::Explain(
        RawAccess::FromErrorCode(code), helper, RawAccess::FileGroup(helper), RawAccess::UserName(), Text);
    StatusDisplay(QStringLiteral("RefreshNicPool: ") + RawAccess::OneText(explained), basDebug::ERROR);
    UserPrompt::Show(explained.text, Text(1000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical,
                     QString::number(RawAccess::kRefusedTextId), explained.command);
}

// Said where a script reads it, and in a box when a user started the program without an operation.
void ReportNoWorkingFolder() {
    const StartupServices& s = Services();
    const QString folders =
        s.workingFolder == s.programFolder ? QStringLiteral("'%1'").arg(s.workingFolder)
        : s.workingFolder.isEmpty()
            ? QStringLiteral("the program folder '%1', and it has no user data folder: neither XDG_DATA_HOME "
                             "nor HOME is an absolute path")
                  .arg(s.programFolder)
            : QStringLiteral("the program folder '%1' or in '%2'").arg(s.programFolder, s.workingFolder);
    const QString text =
        s.applicationTitle +
        QStringLiteral(" cannot keep its files in %1 - it ends without writing anything.").arg(folders);
    if (s.standardError) {
        s.standardError(text);
    }
    if (!s.commandLineAsksForOperation) {
        UserPrompt::Show(text, s.applicationTitle, UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
    }
}

// Another instance holds the lock, or it cannot be taken: either way the start ends, since a guard
// that is off without a word lets two runs write one folder. A script that asked for an operation
// gets the answer on standard error, which no box may keep from it (history.log belongs to the
// instance that runs); a user gets a box.
void ReportLockNotTaken(const SingleInstanceLock& lock) {
    const StartupServices& s = Services();
    const bool refused = lock.State() == SingleInstanceLock::Outcome::Refused;
    const QString cannotTake =
        s.applicationTitle + QStringLiteral(" cannot take its single-instance lock: ") + lock.Reason();
    if (s.commandLineAsksForOperation) {
        if (s.standardError) {
            s.standardError((refused
                                 ? cannotTake
                                 : s.applicationTitle +
                                       QStringLiteral(" is already running in '%1'").arg(s.workingFolder)) +
                            QStringLiteral(" - the command line is not carried out."));
        }
        return;
    }
    UserPrompt::Show(refused ? cannotTake + QStringLiteral(".  Cannot start.")
                             : s.applicationTitle +
                                   QStringLiteral(" is already running.  Cannot start a second instance."),
                     QStringLiteral("Cannot Start"), UserPrompt::Buttons::Ok);
}

void LogFailure(const std::exception& e, const QString& procedure) {
    if (const auto* zubi = dynamic_cast<const ZubiError*>(&e)) {
        StatusDisplay(basDebug::ErrorText(zubi->Number(), zubi->Description(), procedure), basDebug::ERROR);
    } else {
        StatusDisplay(basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), procedure), basDebug::ERROR);
    }
}

// An error line of the check that comes before start-up sets the log up: no destination takes it
// yet, but a command line's history.log exists already and must say what the run stopped on.
void LogBeforeTheLog(const QString& line) {
    StatusDisplay(line, basDebug::ERROR);
    basAutomation::WriteStatusFile(line, basDebug::ERROR);
}

// Runs a step that blocks the windows under the wait cursor. The cursor is back when the step
// returns or throws, so no box that follows is shown with it.
template <class Step> auto WhileBusy(const Step& step) {
    const std::shared_ptr<void> busy = Services().waitCursor ? Services().waitCursor() : nullptr;
    return step();
}

// Each step runs on its own: a step that fails is skipped and start-up goes on.
template <class Step> void Try(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

} // namespace

void SetServicesForTesting(const StartupServices& services) {
    Services() = services;
}

void UseRealDatabase(StartupServices& s) {
    s.workingFolder = WorkingFolder();
    s.workingFolderNote = WorkingFolderNote();
    s.createDbManager = [working = s.workingFolder, program = s.programFolder] {
        gDbManager = std::make_unique<clsDbManager>(working, program);
    };
    s.reportUnavailableDatabase = [] {
        if (gDbManager) {
            gDbManager->ReportIfUnavailable();
        }
    };
    s.getSetting = [title = s.applicationTitle](const QString& section, const QString& key,
                                                const QString& defaultValue) {
        return gDbManager ? gDbManager->GetSetting(title, section, key, defaultValue) : defaultValue;
    };
}

namespace {

// The working folder's database as far as it says who may write it: its mode, and whom it belongs to.
struct DatabaseClasses {
    mode_t mode;
    std::optional<SingleInstanceLock::Owner> owner; // none before there is a database
};

DatabaseClasses Database(const QString& workingFolder, const QString& programFolder) {
    struct stat info {};
    if (::stat(QFile::encodeName(QDir(workingFolder).filePath(QStringLiteral("db1.mdb"))).constData(),
               &info) == 0 &&
        S_ISREG(info.st_mode)) {
        return {info.st_mode & 0777, SingleInstanceLock::Owner{info.st_uid, info.st_gid}};
    }
    // None yet: start-up restores it from the clean copy, with that file's mode as the umask leaves it
    // and always writable by its owner, who is then this account.
    const mode_t shipped =
        ::stat(QFile::encodeName(QDir(programFolder).filePath(QStringLiteral("db1_clean.mdb"))).constData(),
               &info) == 0
            ? (info.st_mode & 0777)
            : 0644;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return {(shipped | S_IRUSR | S_IWUSR) & ~mask, std::nullopt};
}

} // namespace

std::unique_ptr<SingleInstanceLock> LockSingleInstance(const QString& workingFolder,
                                                       const QString& programFolder) {
    const DatabaseClasses database = Database(workingFolder, programFolder);
    return SingleInstanceLock::Take(workingFolder, SingleInstanceLock::FileMode(database.mode),
                                    database.owner);
}

std::optional<float> AckTimeoutFromSetting(const QString& text) {
    bool ok = false;
    const double milliseconds = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(milliseconds)) {
        return std::nullopt;
    }
    const float seconds = static_cast<float>(milliseconds / 1000.0);
    if (!std::isfinite(seconds) || !(seconds > 0.0f)) {
        return std::nullopt;
    }
    return seconds;
}

bool KernelAccepted(const QString& release) {
    static const QRegularExpression version(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = version.match(release);
    if (!match.hasMatch()) {
        return false;
    }
    bool okMajor = false;
    bool okMinor = false;
    const int major = match.captured(1).toInt(&okMajor);
    match.captured(2).toInt(&okMinor);
    return okMajor && okMinor && major >= 3;
}

bool VerifySupportingFiles() {
    const StartupServices& s = Services();
    try {
        for (const char* name : {"LUMIDRV.SYS", "LUMIDRV.DLL", "LUMIDRV.VXD"}) {
            const QString path = QDir(s.programFolder).filePath(QString::fromLatin1(name));
            if (!s.fileExists(path)) {
                continue;
            }
            const QString prompt =
                QStringLiteral("%1.  %2 '%3' %4...").arg(Text(1107), Text(1108), path, Text(1109));
            LogBeforeTheLog(QStringLiteral("VerifySupportingFiles: ") + prompt);
            UserPrompt::Show(prompt, s.applicationTitle, UserPrompt::Buttons::Ok);
            RunQuedrem(
                QStringLiteral("VerifySupportingFiles: Improper driver installation: Performing corrective "
                               "action of Deleting Service...  You should restart the application"));
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        LogFailure(e, QStringLiteral("VerifySupportingFiles"));
        const QString prompt = QStringLiteral("%1.  %2...").arg(Text(1110), Text(1109));
        LogBeforeTheLog(QStringLiteral("VerifySupportingFiles: ") + prompt);
        UserPrompt::Show(prompt, s.applicationTitle, UserPrompt::Buttons::Ok);
        return true;
    }
}

bool CheckOS() {
    try {
        const OsFacts facts = WhileBusy(Services().osFacts);
        if (!facts.readable) {
            StatusDisplay(QStringLiteral("CheckOS Error: failed to get OS version.  uname failed in CheckOS"),
                          basDebug::ERROR);
            return false;
        }
        StatusDisplay(QStringLiteral("CheckOS: %1 detected.  Version=\"%2\"")
                          .arg(facts.distribution, facts.kernelRelease),
                      basDebug::USER);
        return KernelAccepted(facts.kernelRelease);
    } catch (const std::exception& e) {
        UserPrompt::Show(Text(1105), Text(1000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
        LogFailure(e, QStringLiteral("CheckOS"));
        return false;
    }
}

bool CheckDll() {
    try {
        WhileBusy(Services().checkLibraries);
        return true;
    } catch (const std::exception& e) {
        LogFailure(e, QStringLiteral("CheckDll"));
        return false;
    }
}

int32_t RefreshNicPool() {
    const StartupServices& s = Services();
    int32_t count = 0;
    try {
        const NicPoolSummary pool = WhileBusy(s.buildNicPool);
        count = pool.count;
        if (count != 0) {
            if (pool.wirelessPresent) {
                if (!pool.ipOnWireless) {
                    StatusDisplay(QStringLiteral("RefreshNicPool: ") + Text(1102), basDebug::WARNING);
                }
                if (!pool.wirelessSsid) {
                    throw ZubiError(91, QStringLiteral("Object variable or With block variable not set"));
                }
                if (pool.wirelessSsid->isEmpty()) {
                    StatusDisplay(Text(1103), basDebug::WARNING);
                    if (count == 1 &&
                        UserPrompt::Show(Text(1103), Text(1000), UserPrompt::Buttons::YesNo,
                                         UserPrompt::Icon::Exclamation) == UserPrompt::Answer::No) {
                        CloseSplash();
                    }
                }
            } else if (pool.wiredWithIp == 0) {
                StatusDisplay(QStringLiteral("RefreshNicPool: ") + Text(1104), basDebug::WARNING);
            }
        } else if (RawAccess::FromErrorCode(pool.accessRefusedCode) != RawAccess::Refusal::None) {
            ShowRawAccessRefused(pool.accessRefusedCode);
            CloseSplash();
        } else {
            s.showMessage(1101);
            CloseSplash();
            RunQuedrem(QStringLiteral(
                "RefreshNicPool: No NICs found: Performing corrective action of Deleting Service..."));
        }
        return count;
    } catch (const std::exception& e) {
        LogFailure(e, QStringLiteral("RefreshNicPool"));
        return count;
    }
}

StartupResult Main(const StartupServices& services) {
    Services() = services;
    const StartupServices& s = Services();
    StartupResult result;

    // 1. The working folder. From here on relative paths (the status file among them) lie in it.
    // Without one they would lie wherever the program was started, which is no place of the program's.
    Try([&] { gStartDir = s.currentFolder(); });
    bool inWorkingFolder = false;
    if (!s.workingFolder.isEmpty()) {
        Try([&] { inWorkingFolder = s.changeFolder(s.workingFolder); });
    }
    if (!inWorkingFolder) {
        ReportNoWorkingFolder();
        result.outcome = StartupResult::NoWorkingFolder;
        return result;
    }

    // 2. One instance only.
    std::unique_ptr<SingleInstanceLock> lock = LockSingleInstance(s.workingFolder, s.programFolder);
    if (lock->State() != SingleInstanceLock::Outcome::Held) {
        ReportLockNotTaken(*lock);
        result.outcome = StartupResult::SecondInstance;
        return result;
    }
    result.instanceLock = std::move(lock);

    gFirmwareDownloadActive = false;
    gEngineeringMode = false;
    Try([&] { gLanguage = s.localLanguage(); });

    // 3. A command line's record, history.log, made anew before any box can hold the run: a script
    // that ends the wait reads this run's record, not the last run's. Made once; a second creation
    // would wipe what the box wrote.
    const bool hasCommandLine = !s.commandLine.trimmed().isEmpty();
    int initialized = -1;
    if (hasCommandLine) {
        Try([&] { initialized = s.automationInitialize(); });
    }

    // Without its record the run ends at the command line below: the driver file box would only keep
    // it waiting.
    if ((!hasCommandLine || initialized == 0) && VerifySupportingFiles()) {
        result.outcome = StartupResult::Stopped;
        return result;
    }

    gStatusWindows.emplace();
    (*gStatusWindows)[0] = nullptr;
    Try([&] { s.resetLinkState(); });
    gProfilesChanged = true;

    basDebug::gLogThreshold = basDebug::TRACE;
    Try([&] { s.createDbManager(); });
    if (!s.workingFolderNote.isEmpty()) {
        StatusDisplay(s.workingFolderNote, basDebug::WARNING);
    }
    Try([] { basDebug::LogPerformanceFrequency(); });

    Try([&] {
        s.setAckTimeout(0.2f);
        const QString stored =
            s.getSetting(QStringLiteral("Settings"), QStringLiteral("AckTimeoutMs"), QStringLiteral("200"));
        if (const std::optional<float> seconds = AckTimeoutFromSetting(stored); seconds && *seconds != 0.2f) {
            s.setAckTimeout(*seconds);
        }
    });

    if (hasCommandLine) {
        bool endNow = false;
        Try([&] {
            StatusDisplay(QStringLiteral("Command Line = '%1'").arg(s.commandLine), basDebug::USER);
            if (initialized != 0) {
                // The record failed before the log had a destination: its reason is logged now.
                if (!basAutomation::gInitializeFailure.isEmpty()) {
                    StatusDisplay(basAutomation::gInitializeFailure, basDebug::ERROR);
                }
                StatusDisplay(QStringLiteral("Error initializing automation module!"), basDebug::ERROR);
                // Without its record the run would leave its caller nothing to read: it ends here.
                if (s.standardError) {
                    s.standardError(basAutomation::gInitializeFailure +
                                    QStringLiteral(" - the command line is not carried out."));
                }
                endNow = true;
                return;
            }
            QString commandLine = s.commandLine;
            QStringList args;
            QStringList errs;
            const int processed = s.processCommandLine(commandLine, args, errs);
            endNow = basAutomation::gEndBeforeWindows;
            if (processed != 0) {
                StatusDisplay(QStringLiteral("Error processing command line!  CommandLineErrs: "),
                              basDebug::ERROR);
                for (qsizetype i = 1; i < errs.size(); ++i) {
                    StatusDisplay(QStringLiteral("   err #%1: %2").arg(i).arg(errs.at(i)), basDebug::ERROR);
                }
                return;
            }
            if (basAutomation::gEngineeringMode) {
                gEngineeringMode = true;
            }
            if (basAutomation::gAutomationMode) {
                StatusDisplay(QStringLiteral("Automation mode requested."), basDebug::TRACE);
            }
        });
        if (endNow) {
            result.outcome = StartupResult::Stopped;
            return result;
        }
    }
    // The program's end answered the database's box (a script's timeout ended the wait): nothing more
    // is started, and the run's record already names its command line.
    if (UserPrompt::QuestionsEnded()) {
        result.outcome = StartupResult::Stopped;
        return result;
    }

    if (s.reportUnavailableDatabase) {
        Try([&] { s.reportUnavailableDatabase(); });
    }

    Try([&] { s.showSplash(); });

    if (!CheckOS()) {
        Try([&] { s.showMessage(1100); });
        CloseSplash();
        result.outcome = StartupResult::Stopped;
        return result;
    }
    if (!CheckDll()) {
        CloseSplash();
        Try([&] { s.showMessage(1111); });
        result.outcome = StartupResult::Stopped;
        return result;
    }

    RefreshNicPool();

    Try([&] { s.createMainWindow(); });
    CloseSplash();
    Try([&] { s.showMainWindow(); });
    result.outcome = StartupResult::Running;
    return result;
}

} // namespace modZubi
