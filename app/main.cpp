#include "AutomationServices.h"
#include "CommandLine.h"
#include "DisplayChoice.h"
#include "MessageBoxPrompts.h"
#include "Pictures.h"
#include "ProductionServices.h"
#include "ProgramEnd.h"
#include "StandardError.h"
#include "TerminationSignal.h"
#include "UserPrompt.h"
#include "clsDbManager.h"
#include "frmZubi.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QIcon>

#include <vector>

int main(int argc, char* argv[]) {
    // Building the application object takes a while; a session that ends meanwhile must not kill
    // the program before it could record or end anything in order.
    TerminationSignal::Catch();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Prepared before the application object, which alone would abort the process without a display.
    // A platform or display named on the line is the caller's choice as the environment's is; the
    // application object must not see it, or it would put it in place of the list prepared.
    const DisplayChoice::LineChoice line = DisplayChoice::TakeFromArguments(arguments);
    if (!line.refused.isEmpty()) {
        // What the caller meant cannot be known, and nothing starts on a guess.
        StandardError::Write(line.refused);
        return 1;
    }
    const DisplayChoice::Choice display = DisplayChoice::Prepare(line);
    std::vector<char*> applicationArgv{argv[0]};
    for (const qsizetype kept : line.kept) {
        applicationArgv.push_back(argv[kept + 1]);
    }
    applicationArgv.push_back(nullptr);
    int applicationArgc = static_cast<int>(applicationArgv.size()) - 1;
    QApplication app(applicationArgc, applicationArgv.data());
    const CommandLine::RebuiltCommandLine commandLine =
        CommandLine::RebuildCommandLine(QApplication::arguments().mid(1));
    const DisplayChoice::Outcome reached =
        DisplayChoice::Reached(display, QApplication::platformName(), CommandLine::NeedsNoOne(commandLine));
    if (reached == DisplayChoice::Outcome::Refused) {
        StandardError::Write(DisplayChoice::RefusalText(display));
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("zubi"));
    InstallMessageBoxPrompts();
    UserPrompt::SetUnseen(reached == DisplayChoice::Outcome::Offscreen);
    // Every window of the program, boxes and dialogs included, carries the program's icon.
    QApplication::setWindowIcon(QIcon(basUtils::LoadResPictureWrapper(100, basUtils::vbResIcon)));
    // A terminated session shuts the program down in order, after a running firmware transfer. Before
    // the main window exists the signal ends whatever box start-up shows, and start-up's end closes
    // the window it made.
    TerminationSignal::Install(ProgramEnd::OnTerminationSignal);
    if (ProgramEnd::Requested()) {
        // The session ended before start-up began: nothing was started, so nothing is left to end.
        return basAutomation::ExitCodeWithoutRun(commandLine);
    }
    // An automated run ends the process from inside the event loop; the lock is given up first.
    static std::unique_ptr<SingleInstanceLock> instanceLock;
    basAutomation::SetRunServices(AutomationServices::Production([] {
        if (modZubi::gDbManager) {
            modZubi::gDbManager->WritePendingAtExit();
        }
        if (instanceLock) {
            instanceLock->Unlock();
        }
    }));
    modZubi::StartupResult started = modZubi::Main(ProductionServices::Startup(commandLine));
    instanceLock = std::move(started.instanceLock);
    if (started.outcome == modZubi::StartupResult::SecondInstance && commandLine.asksForOperation) {
        // Said on standard error by start-up: the operation is left to no one.
        return 1;
    }
    if (started.outcome == modZubi::StartupResult::NoWorkingFolder) {
        // Said by start-up; nothing was written, and nothing asked for was carried out.
        return 1;
    }
    if (started.outcome != modZubi::StartupResult::Running) {
        return basAutomation::ExitCodeWithoutRun(commandLine);
    }
    if (ProgramEnd::Requested()) {
        ProgramEnd::CloseMainWindow();
        return basAutomation::ExitCodeWithoutRun(commandLine);
    }
    // A finished automated run ends the process itself; reaching the end here means it never did.
    const int code = QApplication::exec();
    // A termination ends the loop with the main window still open; every window's code has returned.
    ProgramEnd::CloseMainWindow();
    return code != 0 ? code : basAutomation::ExitCodeWithoutRun(commandLine);
}
