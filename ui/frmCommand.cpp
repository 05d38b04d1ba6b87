#include "frmCommand.h"

#include "ActivationHook.h"
#include "CaughtError.h"
#include "DesignControl.h"
#include "DialogFrame.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "Twips.h"
#include "WidgetSeams.h"
#include "clsPayload.h"
#include "clsZub.h"
#include "modNdis.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {
constexpr int64_t kPauseAfterSendMs = 1000;
constexpr float kRebootWaitSeconds = 15.0f;
} // namespace

frmCommand::frmCommand(QWidget* parent) : QDialog(parent) {
    DialogFrame::Apply(this);
    setObjectName(QStringLiteral("frmCommand"));
    setModal(true);
    // The dialog is not localised: its texts are fixed, and the caller's title replaces this one.
    setWindowTitle(QStringLiteral("Command"));
    setFixedSize(Twips::ToPixelsX(5820), Twips::ToPixelsY(1170));

    Label1_ = DesignControl(new QLabel(QStringLiteral("Please wait..."), this), "Label1", {45, 0, 5775, 495});
    Label1_->setTextFormat(Qt::PlainText);

    ProgressBar_ = DesignControl(new QProgressBar(this), "ProgressBar", {45, 480, 5730, 300});
    ProgressBar_->setTextVisible(false);

    btCancel_ =
        DesignControl(new QPushButton(QStringLiteral("Cancel"), this), "btCancel", {2280, 840, 1200, 300});
    btCancel_->setAutoDefault(false);
    connect(btCancel_, &QPushButton::clicked, this, &frmCommand::btCancel_Click);
    new ActivationHook(*this, [this] { Form_Activate(); });
}

frmCommand::~frmCommand() {
    Form_Unload();
}

clsSnapCommand& frmCommand::Command() {
    if (!command_) {
        command_ = std::make_unique<clsSnapCommand>();
    }
    return *command_;
}

bool frmCommand::InitSend(clsZub& Zub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                          const QString& title, bool WaitForReboot) {
    try {
        Command().ProtocolVersion = Zub.ProtocolVersion;
        return InitSendCustom(Zub, Payload, typ, cResponse, title, 0, WaitForReboot,
                              WaitForReboot ? kRebootWaitSeconds : 0.0f);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("InitSend"));
        return false;
    }
}

bool frmCommand::InitSendCustom(clsZub& Zub, const clsPayload& Payload, uint8_t typ,
                                clsSnapResponse& cResponse, const QString& title, int32_t Retries,
                                bool WaitForReboot, float Timeout) {
    try {
        device_ = &Zub;
        payload_ = Payload.GetPayload();
        payloadLength_ = Payload.GetLength();
        typ_ = typ;
        Retries_ = Retries;
        WaitForReboot_ = WaitForReboot;
        Timeout_ = Timeout;
        result_ = false;
        modNdis::OpenPakwire();
        if (!modNdis::OpenNdisDeviceByDesc(hNIC_, Zub.NICName)) {
            StatusDisplay(
                QStringLiteral("InitSendCustom: OpenNdisDeviceByDesc failed for NIC '%1'.").arg(Zub.NICName),
                basDebug::ERROR);
            return false;
        }
        setWindowTitle(title);
        Form_Load();
        exec();
        // A dialog closed before its exchange ran still gives its adapter back.
        Form_Unload();
        cResponse = answer_;
        return result_;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("InitSendCustom"));
        Form_Unload();
        return false;
    }
}

void frmCommand::Form_Load() {
    activatedOnce_ = false;
}

void frmCommand::Form_Activate() {
    // Later activations (the user switching windows during the exchange) change nothing: clearing the
    // device's cancel flag there would forget a Cancel the user already gave.
    if (activatedOnce_) {
        return;
    }
    activatedOnce_ = true;
    try {
        Exchange();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Activate"));
        result_ = false;
    }
    // The callers rely on the adapter being closed and the entry operation returning, whatever failed.
    Form_Unload();
    done(QDialog::Accepted);
}

void frmCommand::Exchange() {
    clsZub& zub = *device_;
    zub.CancelWait = false;
    clsSnapCommand& command = Command();
    command.ProtocolVersion = zub.ProtocolVersion;
    QtProgressBar bar(ProgressBar_);
    if (Retries_ != 0) {
        result_ = command.SendExCustom(hNIC_, zub.MAC, typ_, payloadLength_, payload_, answer_, &bar,
                                       Retries_, Timeout_);
    } else {
        result_ = command.SendEx(hNIC_, zub.MAC, typ_, payloadLength_, payload_, answer_, &bar);
    }
    // A plain pause: the device needs it before it is asked anything again. The program's end cuts
    // it, and then nothing follows it: no discovery looks for the restarted device.
    const bool paused = Link().Sleeper().SleepMs(kPauseAfterSendMs);
    if (WaitForReboot_) {
        const auto timeoutMs = static_cast<int32_t>(std::lround(static_cast<double>(Timeout_) * 1000.0));
        if (!paused || zub.WaitForZubReboot(timeoutMs, &bar) != 0) {
            if (ProgramEnding()) {
                // The write itself was answered (or its failure logged by the send): only the wait ended.
                if (result_) {
                    StatusDisplay(QStringLiteral("Form_Activate: the program ended while waiting for device "
                                                 "'%1' to come back after it acknowledged the write.")
                                      .arg(zub.MAC),
                                  basDebug::WARNING);
                }
            } else {
                StatusDisplay(QStringLiteral(
                                  "Form_Activate: ZUB.WaitForZubReboot returned failure with %1 second wait.")
                                  .arg(QString::number(static_cast<double>(Timeout_))),
                              basDebug::WARNING);
            }
            result_ = false;
        }
    }
    modNdis::ClosePakwire(hNIC_);
}

void frmCommand::btCancel_Click() {
    try {
        Command().bCancel = true;
        if (device_ != nullptr) {
            device_->CancelWait = true;
        }
    } catch (...) {
    }
}

void frmCommand::reject() {
    btCancel_Click();
}

void frmCommand::Form_Unload() {
    try {
        if (hNIC_ != -1) {
            modNdis::ClosePakwire(hNIC_);
        }
    } catch (...) {
    }
}
