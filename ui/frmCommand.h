#pragma once

#include "basDebug.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class clsPayload;
class clsZub;

// The small modal dialog through which a window exchanges one command with one device: it opens the
// adapter the device answered through, sends the command with its acknowledge and response waits,
// pauses a second, optionally waits until the device has rebooted and answers again, closes the
// adapter and closes itself. The user can cancel the send and the reboot wait.
class frmCommand : public QDialog {
    Q_OBJECT
public:
    explicit frmCommand(QWidget* parent = nullptr);
    ~frmCommand() override;

    // Retries 0: the standard send; otherwise up to Retries sends, each acknowledge awaited Timeout
    // seconds. With WaitForReboot the device must answer again within Timeout seconds. True when the
    // answer arrived (and the reboot wait succeeded); cResponse then holds the answer. An adapter that
    // does not open gives false without showing the dialog and leaves cResponse untouched.
    bool InitSendCustom(clsZub& Zub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                        const QString& title, int32_t Retries, bool WaitForReboot, float Timeout);
    // The standard send; with WaitForReboot a reboot wait of 15 s.
    bool InitSend(clsZub& Zub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                  const QString& title, bool WaitForReboot);

    // Each showing loads the dialog again, so that its first activation runs the exchange.
    void Form_Load();
    void Form_Activate();
    void btCancel_Click();
    void Form_Unload();

    QLabel* Label1() const { return Label1_; }
    QProgressBar* ProgressBar() const { return ProgressBar_; }
    QPushButton* btCancel() const { return btCancel_; }

protected:
    // Esc (the only way to reject a dialog without a close box) cancels like the button.
    void reject() override;

private:
    clsSnapCommand& Command();
    void Exchange();

    QLabel* Label1_ = nullptr;
    QProgressBar* ProgressBar_ = nullptr;
    QPushButton* btCancel_ = nullptr;

    clsZub* device_ = nullptr;
    std::vector<uint8_t> payload_;
    int16_t payloadLength_ = 0;
    uint8_t typ_ = 0;
    clsSnapResponse answer_;
    int32_t hNIC_ = -1;
    bool result_ = false;
    std::unique_ptr<clsSnapCommand> command_;
    int32_t Retries_ = 0;
    float Timeout_ = 0.0f;
    bool activatedOnce_ = false;
    bool WaitForReboot_ = false;
    StatusDisplayer StatusDisplay{QStringLiteral("frmCommand")};
};
