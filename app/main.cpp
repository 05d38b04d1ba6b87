#include "CommandLine.h"
#include "MessageBoxPrompts.h"
#include "Pictures.h"
#include "ProductionServices.h"
#include "TerminationSignal.h"
#include "frmZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zubi"));
    InstallMessageBoxPrompts();
    // Every window of the program, boxes and dialogs included, carries the program's icon.
    QApplication::setWindowIcon(QIcon(basUtils::LoadResPictureWrapper(100, basUtils::vbResIcon)));
    // A terminated session closes the main window, which shuts the program down in order. Before
    // the main window exists the signal ends whatever box start-up shows, and start-up's end
    // closes the window it made.
    static bool terminationRequested = false;
    TerminationSignal::Install([] {
        terminationRequested = true;
        if (modZubi::gMainWindow != nullptr) {
            modZubi::gMainWindow->close();
        } else {
            QCoreApplication::exit(0);
        }
    });
    const modZubi::StartupResult started = modZubi::Main(
        ProductionServices::Startup(CommandLine::RebuildCommandLine(QApplication::arguments().mid(1))));
    if (started.outcome != modZubi::StartupResult::Running) {
        return 0;
    }
    if (terminationRequested) {
        if (modZubi::gMainWindow != nullptr) {
            modZubi::gMainWindow->close();
        }
        return 0;
    }
    return QApplication::exec();
}
