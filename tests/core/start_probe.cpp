// A test tool: runs the real start-up sequence (working folder, single-instance lock, database
// manager, the notice of a database that cannot be opened) with every window, library and adapter
// replaced by a stand-in, so that tests can start it as other accounts, hold it, or kill it.
// Usage: zubi_start_probe PROGRAM_FOLDER [--hold | --for MS | --copy-loop | --setting KEY]
//   prints "working=<folder>" and "ready" once started, "second instance" (exit code 3) when another
//   process holds the folder; --hold runs until killed, --copy-loop makes error-report copies until
//   killed, --setting first prints "setting=<value>" of KEY in the Settings section, otherwise it runs
//   MS milliseconds (default 300) and shuts the database down in order.
#include "AppInfo.h"
#include "ProgramFolder.h"
#include "basDebug.h"
#include "clsDbManager.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <cstdio>

namespace {

modZubi::StartupServices Services() {
    modZubi::StartupServices s;
    s.applicationTitle = AppInfo::Title();
    s.programFolder = ProgramFolder::Path();
    s.text = [](int) { return QString(); };
    s.localLanguage = [] { return QStringLiteral("English"); };
    s.fileExists = [](const QString&) { return false; };
    s.currentFolder = [] { return QDir::currentPath(); };
    s.changeFolder = [](const QString& folder) { return QDir::setCurrent(folder); };
    modZubi::UseRealDatabase(s);
    s.resetLinkState = [] {};
    s.setAckTimeout = [](float) {};
    s.automationInitialize = [] { return 0; };
    s.processCommandLine = [](QString&, QStringList&, QStringList&) { return 0; };
    s.showSplash = [] {};
    s.closeSplash = [] {};
    s.showMessage = [](int) {};
    s.osFacts = [] { return modZubi::OsFacts{true, QStringLiteral("probe"), QStringLiteral("6.1.0")}; };
    s.checkLibraries = [] {};
    s.buildNicPool = [] {
        modZubi::NicPoolSummary pool;
        pool.count = 1;
        pool.wiredWithIp = 1;
        return pool;
    };
    s.startProcess = [](const QString&, const QStringList&) { return false; };
    s.createMainWindow = [] {};
    s.showMainWindow = [] {};
    return s;
}

// The program folder given holds no utility library: the log's time comes from here instead.
class SteadyLogClock : public basDebug::LogClock {
public:
    int64_t Now() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t ElapsedMs(const int64_t& start) override { return Now() - start; }
};

void Pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (milliseconds < 0 || timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: zubi_start_probe PROGRAM_FOLDER [--hold | --for MS | --copy-loop]\n");
        return 2;
    }
    ProgramFolder::OverrideForTesting(arguments.at(1));
    SteadyLogClock clock;
    basDebug::SetClockForTesting(&clock);
    const modZubi::StartupResult started = modZubi::Main(Services());
    if (started.outcome == modZubi::StartupResult::SecondInstance) {
        std::printf("second instance\n");
        return 3;
    }
    std::printf("working=%s\n", qPrintable(modZubi::WorkingFolder()));
    basDebug::DebugMessage(QStringLiteral("probe started"), basDebug::USER, QStringLiteral("probe"));
    std::printf("ready\n");
    std::fflush(stdout);
    const QString option = arguments.value(2);
    if (option == QLatin1String("--setting")) {
        const QString value =
            modZubi::gDbManager
                ? modZubi::gDbManager->GetSetting(AppInfo::Title(), QStringLiteral("Settings"),
                                                  arguments.value(3), QString())
                : QString();
        std::printf("setting=%s\n", qPrintable(value));
        std::fflush(stdout);
    }
    if (option == QLatin1String("--hold")) {
        Pump(-1);
    } else if (option == QLatin1String("--copy-loop")) {
        const QString copy = modZubi::WorkingFile(QStringLiteral("debug_log.mdb"));
        for (;;) {
            QFile::remove(copy);
            QString target = copy;
            modZubi::gDbManager->MakeCopy(target);
        }
    } else {
        Pump(option == QLatin1String("--for") ? arguments.value(3).toInt() : 300);
    }
    basDebug::DebugMessage(QStringLiteral("probe ended"), basDebug::USER, QStringLiteral("probe"));
    modZubi::gDbManager.reset();
    return 0;
}
