/*
 * Builds the set of callbacks that start-up runs on, binding them to the real windows, database,
 * adapters and system calls. Startup mainly copies values and wires lambdas; the work happens when
 * start-up calls them. They share state through Link() and the modZubi globals: createDbManager
 * needs the database functions set before it is wrapped, and createMainWindow sets the gMainWindow
 * that showMainWindow shows. The main window in turn opens device windows through hooks stored in
 * its deviceWindows member.
 */
#include "ProductionServices.h"

#include "AppInfo.h"
#include "ErrorReportCopy.h"
#include "LinkContext.h"
#include "OsFacts.h"
#include "ProcessLauncher.h"
#include "ProgramFolder.h"
#include "StandardError.h"
#include "UtilsLibrary.h"
#include "WaitCursor.h"
#include "basAutomation.h"
#include "basAutomationRun.h"
#include "basUtils.h"
#include "basWinAPI.h"
#include "clsDbManager.h"
#include "clsNICpool.h"
#include "clsZub.h"
#include "clsZubPool.h"
#include "frmFirmwareWizard.h"
#include "frmIPWizard.h"
#include "frmMsg.h"
#include "frmProfiles.h"
#include "frmSplash.h"
#include "frmZubi.h"
#include "modZubi.h"

#include <QDir>
#include <QTemporaryFile>

namespace ProductionServices {

void ShowFirmwareWizard(frmZubi& owner, clsZub& zub) {
    QString mac = zub.MAC;
    // Holding the pool's shared_ptr keeps the device alive while the modal wizard runs, even if
    // the pool lets go of it meanwhile.
    std::shared_ptr<clsZub> device = Link().gZubPool().FindZub(mac);
    // The pointer made below has an empty owner: it points at zub but never deletes it.
    if (!device) {
        // Not one of the pool's devices: the wizard works on the caller's object, which outlives it.
        device = std::shared_ptr<clsZub>(std::shared_ptr<clsZub>(), &zub);
    }
    // A new wizard for every use, released when it has closed.
    frmFirmwareWizard wizard(&owner);
    // exec returns only when the wizard has closed, so a wizard on the stack lasts long enough. A
    // failed Init shows nothing.
    if (wizard.Init(device)) {
        wizard.exec();
    }
}

void ConnectDeviceWindows(frmZubi& window) {
    // The hooks are stored in the same window they capture by reference, so the window must stay
    // alive while one of them runs.
    window.deviceWindows.ShowFirmwareWizard = [&window](clsZub& zub) { ShowFirmwareWizard(window, zub); };
    window.deviceWindows.ShowIPWizard = [&window](clsZub& zub) { frmIPWizard::Init(zub, &window); };
}

modZubi::StartupServices Startup(const CommandLine::RebuiltCommandLine& rebuilt) {
    const QString& commandLine = rebuilt.text;
    modZubi::StartupServices s;
    s.applicationTitle = AppInfo::Title();
    s.programFolder = ProgramFolder::Path();
    s.commandLine = commandLine;
    s.commandLineAsksForOperation = rebuilt.asksForOperation;
    s.text = [](int id) { return basUtils::LoadResStringWrapper(id); };
    s.localLanguage = [] { return basWinAPI::GetLocalLanguage(); };
    s.fileExists = [](const QString& path) {
        QString searched = path;
        return basWinAPI::FileExists(searched);
    };
    s.currentFolder = [] { return basWinAPI::CurrentFolder(modZubi::gWhyNoStartDir); };
    // The folder has already been changed when the probe fails, so false can also mean that it was
    // entered but takes no new file. The probe file is removed when it goes out of scope.
    s.changeFolder = [](const QString& folder) {
        if (!QDir::setCurrent(folder)) {
            return false;
        }
        // Permission bits alone mislead (root, read-only mounts): a file must really be creatable.
        QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".zubi-write-probe-XXXXXX")));
        return probe.open();
    };
    // This must come before the next assignment, which wraps the createDbManager found in s.
    modZubi::UseRealDatabase(s);
    // The capture copies the old function before the new one replaces it. Calling
    // s.createDbManager from inside the lambda instead would make it call itself.
    s.createDbManager = [create = s.createDbManager] {
        create();
        // The mail client of an earlier run may not have said when it was done with its report.
        if (modZubi::gDbManager) {
            ErrorReportCopy::RemoveLeftover(*modZubi::gDbManager, ErrorReportCopy::Path());
        }
    };
    s.resetLinkState = [] {
        Link().gLabel = 1;
        Link().gModifiedSNAP = 0;
    };
    s.setAckTimeout = [](float seconds) { Link().gAckTimeout = seconds; };
    // Captured by copy, because commandLine refers to the caller's object, which may be gone when
    // the callback runs.
    s.automationInitialize = [commandLine] { return basAutomation::Initialize(commandLine); };
    s.standardError = StandardError::Write;
    s.processCommandLine = [refused = rebuilt.refused, asks = rebuilt.asksForOperation](
                               QString& text, QStringList& args, QStringList& errs) {
        return basAutomation::ProcessCommandLine(text, args, errs, refused, asks);
    };
    s.showSplash = [] { frmSplash::ShowSplash(); };
    s.closeSplash = [] { frmSplash::Unload(); };
    s.showMessage = [](int id) { frmMsg::ShowMessage(static_cast<int16_t>(id)); };
    s.osFacts = [] {
        const OsFacts::Facts facts = OsFacts::Query();
        return modZubi::OsFacts{facts.readable, facts.distribution, facts.kernelRelease};
    };
    s.checkLibraries = [] {
        UtilsLibrary::LeMakeWord(1, 2);
        Link().Adapters().GetVersion();
    };
    s.buildNicPool = [] {
        clsNICpool& pool = Link().gNicPool();
        modZubi::NicPoolSummary summary;
        // The pool has to be built first, since the flags, the SSID and the refusal code below are
        // read from it.
        summary.count = pool.BuildNicPool();
        summary.wirelessPresent = pool.bWNicPresent;
        summary.ipOnWireless = pool.bIpOnWNic;
        if (const auto wireless = pool.GetWNic()) {
            summary.wirelessSsid = wireless->SSID();
        }
        summary.wiredWithIp = pool.GetWiredNicCountWithIP();
        summary.accessRefusedCode = pool.lAccessRefusedCode;
        return summary;
    };
    // The WaitCursor object lasts until the caller drops the last copy of this pointer.
    s.waitCursor = [] { return std::make_shared<WaitCursor>(); };
    s.startProcess = [](const QString& program, const QStringList& arguments) {
        return ProcessLauncher::StartDetached(program, arguments);
    };
    s.createMainWindow = [] {
        auto* window = new frmZubi();
        // The pointer is captured by value because the local variable ends with this callback,
        // while the hook stays in use.
        window->deviceWindows.ShowProfileEditor = [window](clsZub& zub) {
            frmProfiles editor(window);
            editor.Init(zub);
        };
        window->deviceWindows.PerformAutomatedOperations = [] {
            return basAutomation::PerformAutomatedOperations();
        };
        // The global and all the device window hooks are set before Form_Load, so that loading can
        // already use them.
        modZubi::gMainWindow = window;
        ConnectDeviceWindows(*window);
        window->Form_Load();
    };
    s.showMainWindow = [] {
        if (modZubi::gMainWindow != nullptr) {
            modZubi::gMainWindow->show();
        }
    };
    return s;
}

} // namespace ProductionServices
