/*
 * Fills the callbacks an automated run works through, binding them to the real wizard, desktop,
 * pause and process exit.
 */
#include "AutomationServices.h"

#include "FirmwareWizardDriver.h"
#include "LinkSeams.h"
#include "frmZubi.h"
#include "modZubiStartup.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace AutomationServices {

basAutomation::RunServices Production(std::function<void()> beforeEnd) {
    basAutomation::RunServices s;
    s.newWizard = [] {
        return std::unique_ptr<AutomationWizard>(
            std::make_unique<FirmwareWizardDriver>(modZubi::gMainWindow));
    };
    s.showStatusFile = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    // The transfer is over by then: a termination signal ends this pause too.
    s.sleep = [](int milliseconds) { ThreadSleeper().SleepMs(milliseconds); };
    // beforeEnd may be empty, and calling an empty std::function would throw. The flush must come
    // before _Exit, which skips exit handlers and static destructors and need not write out
    // buffered output.
    s.endProgram = [beforeEnd = std::move(beforeEnd)](int exitCode) {
        if (beforeEnd) {
            beforeEnd();
        }
        std::fflush(nullptr);
        std::_Exit(exitCode);
    };
    return s;
}

} // namespace AutomationServices
