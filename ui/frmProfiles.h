#pragma once

#include "ProfileSettings.h"
#include "basDebug.h"

#include <QDialog>
#include <QFont>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class clsPayload;
class clsSnapResponse;
class clsZub;

// The profile editor: one tab per profile of a device, the shown profile's settings, the device's
// name and which profile is active. Each profile is read from the device when its tab is chosen,
// every edit is checked at once, and Apply writes the profile, the name's Apply renames the device
// and Make Active makes the shown profile the active one; each write waits for the device's reboot.
class frmProfiles : public QDialog {
    Q_OBJECT
public:
    explicit frmProfiles(QWidget* parent = nullptr);
    ~frmProfiles() override;

    // Loads the window (which reads the first profile) and shows it modally while that read
    // succeeded; returns when the window has closed.
    void Init(clsZub& ZubToEdit);
    // Makes profile NewActiveProfile the device's active one and reads it.
    void SetNewActiveProfile(int16_t NewActiveProfile);

    // Event handlers, public so that tests can run them as the window does.
    void Form_Load();
    void tbsProfiles_Click(int index);
    void cmdRefresh_Click();
    void cbActive_Click();
    void cmdApplyName_Click();
    void cmdApply_Click();
    void cmdClose_Click();
    void cmdHelp_Click();
    void cbDHCP_Click();
    void cbKeyIndex_Click();
    void ebZubName_Change();
    void SettingChanged();

    // Device transactions and checks.
    bool ActivateProfile(int16_t profile);
    bool SaveChanges();
    void SaveName();
    bool ValidateSettings();
    bool ValidateName();

    // What the window shows, for its owner and the tests.
    ProfileSettings::Values ShownValues() const;
    bool SettingsChanged() const { return m_boSettingsChanged; }
    bool NameChanged() const { return m_boNameChanged; }
    bool ValidProfile() const { return m_boValidProfile; }
    bool LoadedOnce() const { return m_boLoadedOnce; }
    int16_t ShownProfile() const { return m_iShownProfile; }
    int16_t ActiveProfile() const { return m_iActiveProfile; }
    // The tab that carries the active profile's marker, -1 when none does.
    int MarkedTab() const;
    // Whether a box shows the refusal colour.
    static bool IsRed(const QWidget* box);

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    // Makes room for every caption and every tab in the fonts this system has.
    void FitLayout();
    void UpdateControlStates();
    void ApplyPresentation(int16_t profile);
    void MarkActiveTab(int activeProfile);
    void FillFromAnswer(const clsSnapResponse& answer);
    void ShowAddresses();
    // Puts the text of the settings' or the device name's refusal into lblEditWarning, or hides it.
    void ShowRefusal();
    // lblEditWarning while no profile could be read: the device name's refusal, else that nothing
    // was read.
    void ShowNoCommunication();
    // A typed device name that cannot be written.
    bool NameRefused() const;
    void SetWindowEnabled(bool enabled);
    void SetText(QLineEdit* box, const QString& text);
    bool ActivateProfileOfTab(int index);
    // One command through a new command dialog over this window.
    bool SendCommand(const clsPayload& payload, uint8_t type, clsSnapResponse& answer, int titleId,
                     bool reading);
    void ShowUnknownErrorAndClose();

    clsZub* m_Zub = nullptr;
    bool m_boLoadedOnce = false;
    bool m_boValidProfile = false;
    bool m_boSettingsChanged = false;
    bool m_boNameChanged = false;
    bool m_boWepChanged = false;
    int16_t m_iShownProfile = 0;
    int16_t m_iActiveProfile = 0;
    QFont m_BoldFont;
    bool m_boBusy = false;
    // m_strStaticIPAddress .. m_strStaticDNS2 and m_strCurrentIPAddress .. m_strCurrentDNS2, in the
    // order of the five address boxes.
    ProfileSettings::Addresses m_strStatic;
    ProfileSettings::Addresses m_strCurrent;
    bool keyIndexLocked_ = false;
    // The text of the last check of the settings that refused them; empty while they pass.
    QString settingsRefusal_;
    // The name's Apply was enabled when a refused name, typed while no profile could be read,
    // disabled it: a name that can be written gets it back.
    bool nameApplyWithheld_ = false;
    int markedTab_ = -1;
    // Set once the window is to close: a later read or question must not show it again.
    bool closing_ = false;

public:
    // The controls, by the names they carry as objectName.
    QWidget* body = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ebZubName = nullptr;
    QPushButton* cmdApplyName = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblActivePicture = nullptr;
    QTabBar* tbsProfiles = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* ebName = nullptr;
    QGroupBox* fraSettings = nullptr;
    QLineEdit* ebZubSsid = nullptr;
    QCheckBox* ckZubAdHoc = nullptr;
    QGroupBox* fraWEP = nullptr;
    QCheckBox* ckZubWep = nullptr;
    QLineEdit* ebZubWep = nullptr;
    QComboBox* cbKeyIndex = nullptr;
    QGroupBox* fraProxy = nullptr;
    QCheckBox* cbUseProxy = nullptr;
    QLineEdit* ebProxyServer = nullptr;
    QLineEdit* ebProxyPort = nullptr;
    QGroupBox* fraDHCP = nullptr;
    QCheckBox* cbDHCP = nullptr;
    QLineEdit* ebIPAddress = nullptr;
    QLineEdit* ebNetmask = nullptr;
    QLineEdit* ebGateway = nullptr;
    QLineEdit* ebDNS1 = nullptr;
    QLineEdit* ebDNS2 = nullptr;
    QGroupBox* fraInfo = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* lbWarning = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cbActive = nullptr;
    QLabel* lblEditWarning = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    StatusDisplayer StatusDisplay{QStringLiteral("frmProfiles")};
};
