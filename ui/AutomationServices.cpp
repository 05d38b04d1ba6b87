#include "AutomationServices.h"

#include "FirmwareWizardDriver.h"
#include "frmZubi.h"
#include "modZubiStartup.h"

#include <QDesktopServices>
#include <QThread>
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
    s.sleep = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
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
