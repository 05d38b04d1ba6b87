#pragma once

#include "UserPrompt.h"
#include "WaitCursor.h"
#include "WizardControls.h"
#include "basDebug.h"
#include "clsWLAN.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class clsZub;

// The ten-step add-device wizard: brings a device in its factory settings onto the user's wireless
// network through the access point. The user types the access point's settings, puts the device's
// factory settings on the access point for a while, the wizard finds the new device (a device not in
// the device pool), writes the user's settings into the profile chosen, and finds the device again
// once the access point has its own settings back. One raw link, opened by Init, serves every step
// and the firmware wizard, and is closed when the window closes.
class frmAddByInfrastructureWizard : public QDialog {
    Q_OBJECT
public:
    // Hands a device that runs its loader to the firmware wizard over the wizard's open link; true
    // when an upload completed.
    using FirmwareWizard = std::function<bool(std::shared_ptr<clsZub> device, int32_t hPakwire)>;

    explicit frmAddByInfrastructureWizard(QWidget* parent = nullptr);
    ~frmAddByInfrastructureWizard() override;

    // Opens the link through the adapter sNicName and shows the wizard modally. AddedZub receives the
    // new device when step 8 found it again and the wizard was finished from there, else nothing.
    void Init(const QString& sNicName, std::shared_ptr<clsZub>& AddedZub, int16_t NewProtocolVersion);
    // Init's first half: the state reset and the link; false (message 3170, no window) when the
    // adapter cannot be opened.
    bool OpenLink(const QString& sNicName, int16_t NewProtocolVersion);
    // The device Init hands back now: the new device when the done flag is set.
    std::shared_ptr<clsZub> AddedZub() const;

    FirmwareWizard firmwareWizard;

    void Form_Load();
    void Form_Unload();
    void GotoStep(int16_t iStep);
    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdCancel_Click();
    void cmdFinish_Click();
    void cmdHelp_Click();
    void step4WwwSharing_Click();

    int16_t CurrentStep() const { return m_iStep; }
    int16_t ProfileNumber() const { return m_iProfile; }
    int32_t LinkHandle() const { return m_hLink; }
    bool AccessPointChanged() const { return m_boApChanged; }
    std::shared_ptr<clsZub> NewZub() const { return m_NewZub; }
    const clsWLAN& DeviceSettings() const { return m_ZubSettings; }

    QPushButton* cmdHelp() const { return buttons_.cmdHelp; }
    QPushButton* cmdCancel() const { return buttons_.cmdCancel; }
    QPushButton* cmdPrevious() const { return buttons_.cmdPrevious; }
    QPushButton* cmdNext() const { return buttons_.cmdNext; }
    QPushButton* cmdFinish() const { return buttons_.cmdFinish; }
    QCheckBox* cbEditFrm() const { return cbEditFrm_; }
    QLineEdit* ebSSID() const { return ebSSID_; }
    QLineEdit* ebWEPMode() const { return ebWEPMode_; }
    QLineEdit* ebWEPKey() const { return ebWEPKey_; }
    QRadioButton* btWEPDisabled() const { return btWEPDisabled_; }
    QRadioButton* btWEPenabled() const { return btWEPenabled_; }
    QComboBox* cbWepKeyIndex() const { return cbWepKeyIndex_; }
    QComboBox* cbProfile() const { return cbProfile_; }
    QLabel* lbNext() const { return lbNext_; }
    QLabel* lbACL() const { return lbACL_; }
    QLabel* lbActivity() const { return lbActivity_; }
    QLabel* lbResult() const { return lbResult_; }
    QLabel* lbNext2() const { return lbNext2_; }
    QProgressBar* StatusBar() const { return StatusBar_; }
    // The page in front.
    QFrame* CurrentPage() const;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    // The window sees every key before its controls: F1 released anywhere opens the help page.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc answers Cancel only while Cancel is enabled; the window has no close box.
    void reject() override;
    void done(int result) override;

private:
    void BuildControls();
    void ArrangeFrames();
    void ShowPage(QFrame* page);
    void SetButtons(bool help, bool cancel, bool previous, bool next, bool finish);

    void SetTextBoxEditable(QLineEdit* box, bool editable);
    void EnableEditMode();
    void DisableEditMode();
    bool IsInputValid();
    void Revalidate();
    void ShowKeyControls(bool shown);
    void ShowWlanSettings(const clsWLAN& s);
    void ReadWlanSettings(clsWLAN& s);
    void ShowProfileControls(bool shown);
    void BeginStepActivity(int activityText, int nextText);
    void ShowStepSuccess(int resultText);
    void ShowStepFailure(int resultText);
    // A question in the middle of a step: the normal pointer while the user answers, the hourglass
    // again when a Yes lets the step go on.
    UserPrompt::Answer AskDuringStep(int text, UserPrompt::Buttons buttons);
    // After a failure inside a handler: normal pointer, and the buttons that let the user go on.
    void Recover();

    void EnterStepStart();
    void EnterStepApSettings();
    void EnterStepApFactory();
    void EnterStepFindNew();
    void EnterStepZubSettings();
    void EnterStepSend();
    void EnterStepRestoreAp();
    void EnterStepVerify();
    void EnterStepFinished();
    void EnterStepCancelRestoreAp();

    void cbEditFrm_Click();
    void WepOption_Click();
    void cbProfile_Click();

    // The wizard's state.
    int16_t m_iStep = 0;
    bool m_boDone = false;
    bool m_boApChanged = false;
    QString m_sNicName;
    int32_t m_hLink = -1;
    clsWLAN m_ApSettings;
    clsWLAN m_FactorySettings;
    clsWLAN m_ZubSettings;
    std::shared_ptr<clsZub> m_NewZub;
    bool m_boEditMode = false;
    int16_t m_iProfile = 1;
    int16_t m_iProtocolVersion = 0;

    std::optional<WaitCursor> waitCursor_;
    QLabel* Picture1_ = nullptr;
    QFrame* fraStep1_ = nullptr;
    QFrame* fraStep2_ = nullptr;
    QFrame* fraStep3_ = nullptr;
    QFrame* fraStep4_ = nullptr;
    WizardControls::ButtonStrip buttons_;
    QLabel* lbInstructions_ = nullptr;
    QCheckBox* cbEditFrm_ = nullptr;
    QGroupBox* frmWLAN_ = nullptr;
    QLabel* lbFrmText_ = nullptr;
    QLineEdit* ebSSID_ = nullptr;
    QLineEdit* ebWEPMode_ = nullptr;
    QRadioButton* btWEPDisabled_ = nullptr;
    QRadioButton* btWEPenabled_ = nullptr;
    QLabel* lbWEPKey_ = nullptr;
    QLineEdit* ebWEPKey_ = nullptr;
    QLabel* lbWepKeyIndex_ = nullptr;
    QComboBox* cbWepKeyIndex_ = nullptr;
    QLabel* lbACL_ = nullptr;
    QLabel* lblProfile_ = nullptr;
    QComboBox* cbProfile_ = nullptr;
    QLabel* lbNext_ = nullptr;
    QLabel* lbActivity_ = nullptr;
    QProgressBar* StatusBar_ = nullptr;
    QLabel* lbResult_ = nullptr;
    QLabel* lbNext2_ = nullptr;
    QPushButton* step4WwwSharing_ = nullptr;
    QLabel* step4LabelWwwSharing_ = nullptr;
    StatusDisplayer StatusDisplay{QStringLiteral("frmAddByInfrastructureWizard")};
};
