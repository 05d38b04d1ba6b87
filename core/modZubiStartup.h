#pragma once

#include "SingleInstanceLock.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class frmZubi;

// The start-up sequence of the program and its installation checks. Everything outside this module
// (windows, libraries, adapters, processes, the database) reaches it through StartupServices, so
// that a test runs the whole sequence over fakes.
namespace modZubi {

// What start-up needs to know about the adapter pool after it has been built.
struct NicPoolSummary {
    int32_t count = 0; // usable adapters
    bool wirelessPresent = false;
    bool ipOnWireless = false;
    // Network name of the pool's wireless adapter; nullopt when the pool reports a wireless adapter
    // that it did not keep.
    std::optional<QString> wirelessSsid;
    int32_t wiredWithIp = 0;
    // The error code of an adapter open that raw network access refused (0: none was refused).
    int32_t accessRefusedCode = 0;
};

// The operating system as uname and os-release describe it.
struct OsFacts {
    bool readable = false;
    QString distribution;  // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString kernelRelease; // e.g. "6.1.0-18-amd64"
};

struct StartupServices {
    QString applicationTitle;
    QString programFolder;
    // Empty when the program folder cannot be written and there is no user data folder.
    QString workingFolder;
    // Why the working folder is not the program folder, when a reason other than the folder's own
    // writability decided it; logged once the database can take it.
    QString workingFolderNote;
    // What followed the program's name on its command line, as one text.
    QString commandLine;
    // The command line asks for an operation (/D, /B or /I): a second instance then ends on standard
    // error instead of a box.
    bool commandLineAsksForOperation = false;

    std::function<QString(int)> text;
    std::function<QString()> localLanguage;
    std::function<bool(const QString&)> fileExists;
    std::function<QString()> currentFolder;
    // Makes the folder the current one; false when it cannot, or when no file can be created there.
    std::function<bool(const QString&)> changeFolder;
    // Creates the database manager (and makes it the log's status-log destination).
    std::function<void()> createDbManager;
    // Says once, when the database could not be opened, that the run goes on without it. Called after
    // the command line, so that an automated run's status file has the line too.
    std::function<void()> reportUnavailableDatabase;
    std::function<QString(const QString& section, const QString& key, const QString& defaultValue)>
        getSetting;
    // The link layer's program-wide state: label back to 1, modified-frame flag off, time-out.
    std::function<void()> resetLinkState;
    std::function<void(float seconds)> setAckTimeout;
    std::function<int()> automationInitialize;
    // Writes one line to standard error, for whoever started the program from a command line.
    std::function<void(const QString&)> standardError;
    std::function<int(QString& text, QStringList& args, QStringList& errs)> processCommandLine;
    std::function<void()> showSplash;
    std::function<void()> closeSplash;
    // The modal message dialog for a text id.
    std::function<void(int textId)> showMessage;
    std::function<OsFacts()> osFacts;
    // Calls one function of each run-time library; throws (ZubiError) when one cannot be reached.
    std::function<void()> checkLibraries;
    // Builds the adapter pool; throws on failure.
    std::function<NicPoolSummary()> buildNicPool;
    // Shows the wait cursor until the returned handle is released, while a check or the adapter
    // scan blocks the windows. Empty: the cursor stays as it is.
    std::function<std::shared_ptr<void>()> waitCursor;
    // Starts a program with an argument list, without a shell and without waiting.
    std::function<bool(const QString& program, const QStringList& args)> startProcess;
    // Creates the main window and loads it (which shows it and runs the first discovery).
    std::function<void()> createMainWindow;
    std::function<void()> showMainWindow;
};

struct StartupResult {
    enum Outcome {
        // Another instance holds the lock, or the lock cannot be taken (what lies at its name, or the
        // system, refuses it): the process ends at once.
        SecondInstance,
        Stopped, // start-up ended early; no window is open
        Running, // the main window is up; run the event loop
        // Neither the program folder nor the user's data folder (when there is one) can hold the
        // program's files: the process ends with exit code 1, having written nothing.
        NoWorkingFolder,
    };
    Outcome outcome = Stopped;
    // Held for the life of the process.
    std::unique_ptr<SingleInstanceLock> instanceLock;
};

// A device was changed in the profile editor: the main window discovers again.
extern bool gProfilesChanged;
// The one main window.
extern frmZubi* gMainWindow;

// The start-up sequence. The services are kept for RefreshNicPool.
StartupResult Main(const StartupServices& services);

// The single-instance guard of the working folder, held or not (its State says which, and why it was
// refused). Its file opens only to the accounts that may write the folder's database (or, before
// there is one, the database start-up will restore from the program folder's clean copy).
std::unique_ptr<SingleInstanceLock> LockSingleInstance(const QString& workingFolder,
                                                       const QString& programFolder);

bool VerifySupportingFiles();
bool CheckOS();
bool CheckDll();
// Rebuilds the adapter pool with its warnings; the number of usable adapters.
int32_t RefreshNicPool();

// The acknowledge time-out in seconds that a stored "AckTimeoutMs" text gives; nullopt keeps the
// current one.
std::optional<float> AckTimeoutFromSetting(const QString& text);
// Whether a kernel release (uname -r) is one the program runs on.
bool KernelAccepted(const QString& release);

// Points the services that reach the working folder and the database at the real ones: the working
// folder (and why it was chosen), the database manager, its settings and its notice. Uses the
// services' application title and program folder, which are set first.
void UseRealDatabase(StartupServices& services);

// The services start-up keeps (tests replace them without running Main).
void SetServicesForTesting(const StartupServices& services);

} // namespace modZubi
