#pragma once

#include "IPSettings.h"
#include "basDebug.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class clsPayload;
class clsSnapResponse;
class clsZub;

// The IP configuration wizard: one device's address and proxy settings on one page, checked as the
// user types, written in one command, then verified: it waits up to 60 s for the device to obtain
// its address and pings the address the device reports.
class frmIPWizard : public QDialog {
    Q_OBJECT
public:
    // The read of the current settings: sends the read payload and fills the answer (through the
    // command dialog unless a test replaces it).
    using ReadCommand =
        std::function<bool(clsZub& zub, clsPayload& payload, clsSnapResponse& answer, const QString& title)>;
    using Ping = std::function<bool(const QString& address)>;
    // The PC's own addresses, which the verification never pings.
    using PcAddresses = std::function<std::vector<int32_t>()>;

    explicit frmIPWizard(clsZub& aZub, QWidget* parent = nullptr);
    ~frmIPWizard() override;

    // Shows the wizard modally for one device, centred on its owner; returns when it has closed.
    static void Init(clsZub& aZub, QWidget* owner = nullptr);

    ReadCommand readCommand;
    Ping pingDevice;
    PcAddresses pcAddresses;

    // Opening: layout, localisation, Automatic chosen, the settings page (reads the device).
    void Form_Load();
    void ShowStep1();
    void ReadIPSettings();
    void ValidateInput();
    void SendIPSettings();
    void VerifyIPSettings();
    void cmdHelp_Click();
    void cmdCancel_Click();
    void cmdFinish_Click();

    // The page as it stands, and the page set from settings.
    IPSettings::Settings PageSettings() const;
    void ShowSettings(const IPSettings::Settings& s);

    QPushButton* cmdHelp() const { return cmdHelp_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QPushButton* cmdPrevious() const { return cmdPrevious_; }
    QPushButton* cmdNext() const { return cmdNext_; }
    QPushButton* cmdFinish() const { return cmdFinish_; }
    QRadioButton* btAuto() const { return btAuto_; }
    QRadioButton* btManual() const { return btManual_; }
    QCheckBox* cbDHCP() const { return cbDHCP_; }
    QCheckBox* cbUseProxy() const { return cbUseProxy_; }
    QLineEdit* ebIPAddress() const { return ebIPAddress_; }
    QLineEdit* ebNetmask() const { return ebNetmask_; }
    QLineEdit* ebGateway() const { return ebGateway_; }
    QLineEdit* ebDNS1() const { return ebDNS1_; }
    QLineEdit* ebDNS2() const { return ebDNS2_; }
    QLineEdit* ebProxyServer() const { return ebProxyServer_; }
    QLineEdit* ebProxyPort() const { return ebProxyPort_; }
    QGroupBox* frmNoDHCP() const { return frmNoDHCP_; }
    QFrame* fraStep1() const { return fraStep1_; }
    QFrame* fraBusy() const { return fraBusy_; }
    QLabel* lbBusy() const { return lbBusy_; }
    QLabel* lbResult() const { return lbResult_; }
    QProgressBar* ProgressBar() const { return ProgressBar_; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    // The window sees every key before its controls: F1 released anywhere opens the help page.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc answers Cancel only while Cancel is enabled; the window has no close box.
    void reject() override;

private:
    void BuildControls();
    void ArrangeFrames();
    void ShowPage(QFrame* page, int picture);
    // After a failure inside a handler: normal pointer, and the buttons that let the user go on.
    void Recover();

    clsZub& zub_;
    QLabel* Picture1_ = nullptr;
    QFrame* fraStep1_ = nullptr;
    QFrame* fraBusy_ = nullptr;
    QFrame* fraButtons_ = nullptr;
    QPushButton* cmdHelp_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QPushButton* cmdPrevious_ = nullptr;
    QPushButton* cmdNext_ = nullptr;
    QPushButton* cmdFinish_ = nullptr;
    QLabel* lbActivity_ = nullptr;
    QRadioButton* btAuto_ = nullptr;
    QRadioButton* btManual_ = nullptr;
    QGroupBox* frmProxy_ = nullptr;
    QCheckBox* cbUseProxy_ = nullptr;
    QLineEdit* ebProxyServer_ = nullptr;
    QLineEdit* ebProxyPort_ = nullptr;
    QGroupBox* frmNoDHCP_ = nullptr;
    QCheckBox* cbDHCP_ = nullptr;
    QLineEdit* ebIPAddress_ = nullptr;
    QLineEdit* ebNetmask_ = nullptr;
    QLineEdit* ebGateway_ = nullptr;
    QLineEdit* ebDNS1_ = nullptr;
    QLineEdit* ebDNS2_ = nullptr;
    QLabel* lbBusy_ = nullptr;
    QProgressBar* ProgressBar_ = nullptr;
    QLabel* lbResult_ = nullptr;
    StatusDisplayer StatusDisplay{QStringLiteral("frmIPWizard")};
};
