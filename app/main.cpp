#include "CommandLine.h"
#include "MessageBoxPrompts.h"
#include "ProductionServices.h"
#include "TerminationSignal.h"
#include "frmZubi.h"
#include "modZubiStartup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zubi"));
    InstallMessageBoxPrompts();
    // A terminated session closes the main window, which shuts the program down in order.
    TerminationSignal::Install([] {
        if (modZubi::gMainWindow != nullptr) {
            modZubi::gMainWindow->close();
        } else {
            QCoreApplication::exit(0);
        }
    });
    const QString commandLine = CommandLine::RebuildCommandLine(QApplication::arguments().mid(1));
    const modZubi::StartupResult started = modZubi::Main(ProductionServices::Startup(commandLine));
    if (started.outcome != modZubi::StartupResult::Running) {
        return 0;
    }
    return QApplication::exec();
}
