#include "basAutomationRun.h"

#include "AppInfo.h"
#include "CaughtError.h"
#include "CommandLine.h"
#include "FirmwareTransfer.h"
#include "KpfHeader.h"
#include "KpfImage.h"
#include "LinkContext.h"
#include "UserPrompt.h"
#include "ZubiError.h"
#include "basAutomation.h"
#include "basUtils.h"
#include "basWinAPI.h"
#include "clsZubPool.h"

#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace basAutomation {

bool gImageUploaded = false;

namespace {

constexpr int16_t kConfirmationStep = 2;
constexpr int kPauseAfterTransferMs = 300;
// The number of the failure when the status file cannot be shown.
constexpr int kCannotShow = 53;

const StatusDisplayer& Display() {
    static const StatusDisplayer display(QStringLiteral("basAutomation"));
    return display;
}

// "<r>(0x<hex>)": the hex digits are the 32-bit pattern, upper case, without leading zeros.
QString Code(int32_t r) {
    return QStringLiteral("%1(0x%2)").arg(r).arg(QString::number(static_cast<uint32_t>(r), 16).toUpper());
}

QString Adapters(std::size_t n) {
    return QStringLiteral("There are %1 Wireless Audio Adapters that are compatible with firmware "
                          "downloading from this application.")
        .arg(n);
}

// Reads the firmware file, the upload's one reading, into `file`, and says why it must not reach the
// wizard's confirmation step: the checks the wizard's file choice makes (magic, then every entry's
// CRC), whose findings are logged on the way, and whether the upload the run will make has anything to
// send. Empty when the file passed.
QString FileRefusal(const QString& path, Kpf::FileReading& file) {
    try {
        file = Kpf::ReadOnce(path);
    } catch (const ZubiError& e) {
        return e.Description();
    }
    const KpfHeader header = file.Header();
    if (!Kpf::HasMagic(header)) {
        return basUtils::LoadResStringWrapper(4027);
    }
    if (Kpf::VerifyKpfIntegrity(path, file.Bytes(), Display())) {
        return basUtils::LoadResStringWrapper(4042);
    }
    // An unattended upload sends the main image alone (or is refused); without one, the transfer's
    // box that says so would wait for a user who is not there.
    if (gUnattendedMode && FirmwareTransfer::NothingToSend(header, true)) {
        return QStringLiteral("the file holds no main image, and an unattended upload sends nothing else");
    }
    return QString();
}

// 0 when the run was carried out: its device chosen (whose information /I asks for) and every
// requested operation done, an upload only when the device was seen running what was sent.
int ExitCode(const QString& target, int32_t r) {
    if (target.isEmpty() || r != 0) {
        return 1;
    }
    return !gDownloadImageRequested || gImageUploaded ? 0 : 1;
}

} // namespace

void SetRunServices(RunServices services) {
    Services() = std::move(services);
}

RunServices& Services() {
    static RunServices services;
    return services;
}

int32_t PerformAutomatedOperations() {
    int32_t result = -1;
    int32_t r = 0;
    gImageUploaded = false;
    try {
        const QString target = GetTargetDevice(gTargetMac);
        if (target == kPromptTarget) {
            r = kWaitForChoice;
        } else if (!target.isEmpty()) {
            // All that /I asks for, and the device every other operation of the run is done to.
            StatusDisplay(QStringLiteral("Target device: %1").arg(target), basDebug::USER);
        }
        QString mac = target;
        if (r == 0 && gDownloadImageRequested) {
            r = DownloadImage(mac, gImageFileName);
            if (r != 0) {
                StatusDisplay(QStringLiteral(
                                  "DownloadImage failed, code %1 in basAutomation.PerformAutomatedOperations")
                                  .arg(Code(r)),
                              basDebug::WARNING);
            }
        }
        if (r == 0 && gDownloadBootloaderRequested) {
            r = DownloadBootloader(mac, gBootloaderFileName);
            if (r != 0) {
                StatusDisplay(QStringLiteral("ERROR: DownloadBootloader failed, code %1 in "
                                             "basAutomation.PerformAutomatedOperations")
                                  .arg(Code(r)),
                              basDebug::ERROR);
            }
        }
        result = r;
        if (r == kWaitForChoice) {
            return r;
        }
        const int exitCode = ExitCode(target, r);
        if (gShowStatus) {
            const QString path = QFileInfo(gStatusFileName).absoluteFilePath();
            if (CloseStatusFileForShowing()) {
                try {
                    if (!Services().showStatusFile || !Services().showStatusFile(path)) {
                        throw ZubiError(kCannotShow,
                                        QStringLiteral("cannot show '%1' in a viewer").arg(path));
                    }
                } catch (...) {
                    // The run is over and its record closed: a script waiting for the program must
                    // not wait for a viewer that never came.
                    LogCaughtError(Display(), QStringLiteral("PerformAutomatedOperations"));
                }
            }
        }
        EndProgram(exitCode);
    } catch (...) {
        LogCaughtError(Display(), QStringLiteral("PerformAutomatedOperations"));
    }
    return result;
}

QString GetTargetDevice(QString& wantedMac) {
    QString target;
    try {
        const auto& devices = Link().gZubPool().colZub;
        if (!wantedMac.isEmpty()) {
            for (const auto& zub : devices) {
                if (wantedMac.contains(QLatin1Char('*'))) {
                    StatusDisplay(
                        QStringLiteral("GetTargetDevice: wildcard characters (*) are not yet supported: "
                                       "'%1'.  Exiting without performing operations!")
                            .arg(wantedMac),
                        basDebug::ERROR);
                    return QString();
                }
                if (zub->MAC.toUpper() == wantedMac.toUpper()) {
                    target = zub->MAC;
                    return target;
                }
            }
            StatusDisplay(
                QStringLiteral("GetTargetDevice: failed to find a match for device '%1' on the bus.  "
                               "Exiting without performing operations!")
                    .arg(wantedMac),
                basDebug::ERROR);
            return QString();
        }
        const std::size_t n = devices.size();
        if (n == 1) {
            target = devices.front()->MAC;
        } else if (n == 0) {
            StatusDisplay(
                QStringLiteral("There are no Wireless Audio Adapters that are compatible with firmware "
                               "downloading from this application."),
                basDebug::ERROR);
        } else if (gPromptForMultipleZubs) {
            StatusDisplay(Adapters(n) + QStringLiteral("  Prompting for device."), basDebug::WATCH);
            target = kPromptTarget;
        } else {
            StatusDisplay(Adapters(n) + QStringLiteral("  Cannot proceed."), basDebug::ERROR);
        }
    } catch (...) {
        LogCaughtError(Display(), QStringLiteral("GetTargetDevice"));
    }
    return target;
}

int32_t DownloadImage(QString& mac, QString& fileName) {
    gImageUploaded = false;
    try {
        // A file that cannot be looked up (a folder on the way it may not enter, a loop of links) is
        // left to the file check, which opens it and names the system's reason.
        if (!basWinAPI::FileExists(fileName) && basWinAPI::LookupFailure(fileName).isEmpty()) {
            StatusDisplay(
                QStringLiteral("ERROR: \"%1\" does not exist.  Can't perform operation!").arg(fileName),
                basDebug::ERROR);
            return -1;
        }
        // The file's checks come before the wizard sees it, as they do when a user picks it. The bytes
        // they read are the ones the wizard shows, decides from and sends: the file is not read again.
        Kpf::FileReading file;
        if (const QString refusal = FileRefusal(fileName, file); !refusal.isEmpty()) {
            StatusDisplay(QStringLiteral("DownloadImage ERROR: '%1': %2").arg(fileName, refusal),
                          basDebug::ERROR);
            return -1;
        }
        const std::shared_ptr<clsZub> zub = Link().gZubPool().FindZub(mac);
        if (!zub) {
            StatusDisplay(
                QStringLiteral(
                    "DownloadImage PROGRAM ERROR: no ZUB object in DownloadImage.  Can't perform operation!"),
                basDebug::ERROR);
            return -1;
        }
        const std::unique_ptr<AutomationWizard> wizard =
            Services().newWizard ? Services().newWizard() : nullptr;
        if (!wizard || !wizard->Init(zub)) {
            StatusDisplay(
                QStringLiteral(
                    "DownloadImage ERROR: frmFirmwareWizard.Init failed.  Can't perform operation!"),
                basDebug::ERROR);
            return -1;
        }
        // Handed over, not kept: a user who picks another file in the wizard frees this one.
        wizard->SetFile(std::move(file));
        wizard->GotoStep(kConfirmationStep);
        if (!gUnattendedMode) {
            wizard->ShowModal();
            gImageUploaded = wizard->UploadOK();
            return 0;
        }
        // A wizard that refused the file is back on its first step, where Next would ask the user
        // for another file.
        if (wizard->Step() != kConfirmationStep) {
            StatusDisplay(
                QStringLiteral("DownloadImage ERROR: the firmware wizard did not accept '%1'.  Can't "
                               "perform operation!")
                    .arg(fileName),
                basDebug::ERROR);
            return -1;
        }
        if (gForceCneDownload) {
            wizard->SetUploadImageOnly(false);
        }
        if (gForceNoCneDownload) {
            wizard->SetUploadImageOnly(true);
        }
        if (!wizard->UploadImageOnly()) {
            StatusDisplay(QStringLiteral("ERROR: Cannot upgrade a CNE in unattended mode!"), basDebug::ERROR);
            return -1;
        }
        wizard->SetUnattended();
        wizard->ShowModeless();
        wizard->Advance();
        if (Services().sleep) {
            Services().sleep(kPauseAfterTransferMs);
        } else {
            QThread::msleep(kPauseAfterTransferMs);
        }
        gImageUploaded = wizard->UploadOK();
        return 0;
    } catch (...) {
        LogCaughtError(Display(), QStringLiteral("DownloadImage"));
        return -1;
    }
}

int32_t DownloadBootloader(QString&, QString&) {
    UserPrompt::Show(QStringLiteral("The DownloadBootloader functionality is not yet implemented."),
                     AppInfo::Title() + QStringLiteral(" Automation Error"), UserPrompt::Buttons::Ok,
                     UserPrompt::Icon::None);
    return -1;
}

void EndProgram(int exitCode) {
    CloseStatusFile();
    const int code = ProgramExitCode(exitCode);
    if (Services().endProgram) {
        Services().endProgram(code);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

int ExitCodeWithoutRun(const CommandLine::RebuiltCommandLine& commandLine) {
    return ProgramExitCode(
        !commandLine.refused.isEmpty() || CommandLine::RequestsOperation(commandLine.text) ? 1 : 0);
}

} // namespace basAutomation
