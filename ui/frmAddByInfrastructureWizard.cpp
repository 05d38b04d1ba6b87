/*
 * Leads the user through adding a wireless device in ten steps: note the access point's settings,
 * put it on factory settings, find the device, send its settings, restore the access point and
 * check that the device answers. Init opens the link, runs the dialog and hands out the device.
 * GotoStep shows one of four pages and runs the step's Enter method; cmdNext_Click first stores
 * what the step being left has settled. The steps share the link, the found device and three sets
 * of settings. m_boApChanged sends Cancel through a restore step, and m_boDone decides whether a
 * device is handed out.
 */
#include "frmAddByInfrastructureWizard.h"

#include "AddDeviceSettings.h"
#include "CaughtError.h"
#include "DesignControl.h"
#include "LinkContext.h"
#include "LocalizeForm.h"
#include "SnapFrame.h"
#include "UserPrompt.h"
#include "WidgetSeams.h"
#include "basUtils.h"
#include "clsDiscover.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"
#include "clsZub.h"
#include "frmFirmwareWizard.h"
#include "frmHelp.h"
#include "modNdis.h"
#include "modWLAN.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {
constexpr int kCaption = 3100;
// Given to both searches: the one for a new device and the one that checks it at the end.
constexpr int32_t kSearchPasses = 10;

QString Text(int id) {
    return basUtils::LoadResStringWrapper(id);
}

// The label belongs to parent, so a caller that has no later use for it can drop the returned
// pointer.
QLabel* Label(QWidget* parent, const char* name, const QRect& twips, int tag = 0) {
    auto* label = new QLabel(parent);
    DesignControl(label, name, twips, tag);
    label->setWordWrap(true);
    return label;
}

void MakeRed(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(palette);
}

UserPrompt::Answer Ask(int text, UserPrompt::Buttons buttons, UserPrompt::Icon icon) {
    return UserPrompt::Show(Text(text), Text(kCaption), buttons, icon);
}
} // namespace

frmAddByInfrastructureWizard::frmAddByInfrastructureWizard(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmAddByInfrastructureWizard"));
    setModal(true);
    setProperty("Tag", QString::number(kCaption));
    setWindowTitle(QStringLiteral("Add Wireless Audio Adapter"));
    BuildControls();
    // A replaceable function, so the search step does not depend on the real window. Its result
    // decides how that step goes on: true repeats the search, false ends the step as failed.
    firmwareWizard = [this](std::shared_ptr<clsZub> device, int32_t hPakwire) {
        frmFirmwareWizard wizard(this);
        return wizard.InitEx(std::move(device), hPakwire);
    };
}

frmAddByInfrastructureWizard::~frmAddByInfrastructureWizard() {
    Form_Unload();
}

void frmAddByInfrastructureWizard::BuildControls() {
    Picture1_ = new QLabel(this);
    Picture1_->setObjectName(QStringLiteral("Picture1"));
    fraStep1_ = WizardControls::Page(*this, "fraStep1");
    fraStep2_ = WizardControls::Page(*this, "fraStep2");
    fraStep3_ = WizardControls::Page(*this, "fraStep3");
    fraStep4_ = WizardControls::Page(*this, "fraStep4");
    buttons_ = WizardControls::BuildButtons(*this, 1582, 1583, 1581, 1580, 1584);

    MakeRed(Label(fraStep1_, "Label1", {240, 360, 6135, 1200}, 3101));
    Label(fraStep1_, "Label6", {240, 1800, 6135, 600}, 3110);

    lbInstructions_ = Label(fraStep2_, "lbInstructions", {120, 60, 6375, 1020});
    cbEditFrm_ = new QCheckBox(fraStep2_);
    DesignControl(cbEditFrm_, "cbEditFrm", {240, 1080, 6000, 300}, 3103, 3180);
    frmWLAN_ = new QGroupBox(fraStep2_);
    DesignControl(frmWLAN_, "frmWLAN", {120, 1440, 6375, 3000});
    lbFrmText_ = Label(frmWLAN_, "lbFrmText", {120, 0, 6000, 300});
    lbFrmText_->setWordWrap(false);
    Label(frmWLAN_, "lbSSID", {240, 360, 2000, 300}, 3104);
    ebSSID_ = new QLineEdit(frmWLAN_);
    DesignControl(ebSSID_, "ebSSID", {2400, 360, 3700, 300}, 0, 3181);
    ebSSID_->setMaxLength(AddDeviceSettings::kMaxNameLength);
    Label(frmWLAN_, "Label3", {240, 780, 2000, 300}, 3118);
    // Lies on the same spot as the two WEP option buttons. EnableEditMode shows the buttons and
    // hides this box, DisableEditMode does the reverse, so the mode is either chosen or merely
    // read.
    ebWEPMode_ = new QLineEdit(frmWLAN_);
    DesignControl(ebWEPMode_, "ebWEPMode", {2400, 780, 3700, 300}, 0, 3181);
    ebWEPMode_->setMaxLength(32);
    btWEPDisabled_ = new QRadioButton(frmWLAN_);
    WizardControls::DesignOptionButton(btWEPDisabled_, "btWEPDisabled", {2400, 780, 1600, 300}, 3105, 3182);
    btWEPenabled_ = new QRadioButton(frmWLAN_);
    WizardControls::DesignOptionButton(btWEPenabled_, "btWEPenabled", {3840, 780, 2400, 300}, 3106, 3183);
    // Chosen before the signals are connected below, so no handler runs while the window is still
    // being built.
    btWEPDisabled_->setChecked(true);
    lbWEPKey_ = Label(frmWLAN_, "lbWEPKey", {240, 1200, 2000, 300}, 3107);
    ebWEPKey_ = new QLineEdit(frmWLAN_);
    DesignControl(ebWEPKey_, "ebWEPKey", {2400, 1200, 3700, 300}, 0, 3184);
    ebWEPKey_->setMaxLength(26);
    // A secret: never shown, also not to someone watching the screen.
    ebWEPKey_->setEchoMode(QLineEdit::Password);
    lbWepKeyIndex_ = Label(frmWLAN_, "lbWepKeyIndex", {240, 1620, 2000, 300}, 3169);
    cbWepKeyIndex_ = new QComboBox(frmWLAN_);
    DesignControl(cbWepKeyIndex_, "cbWepKeyIndex", {2400, 1620, 1800, 300}, 0, 3185);
    lbACL_ = Label(frmWLAN_, "lbACL", {240, 2040, 6000, 900}, 3108);
    MakeRed(lbACL_);
    lblProfile_ = Label(fraStep2_, "lblProfile", {240, 4500, 2600, 300}, 3172);
    lblProfile_->hide();
    cbProfile_ = new QComboBox(fraStep2_);
    DesignControl(cbProfile_, "cbProfile", {2880, 4500, 3500, 300}, 0, 3186);
    cbProfile_->setEditable(true);
    // The name is kept as typed: nothing completes it to another entry's name (which would also
    // choose that entry, and so the profile written), and Enter adds no entry.
    cbProfile_->setCompleter(nullptr);
    cbProfile_->setInsertPolicy(QComboBox::NoInsert);
    lbNext_ = Label(fraStep2_, "lbNext", {240, 5040, 6135, 300});

    lbActivity_ = Label(fraStep3_, "lbActivity", {240, 600, 6135, 600});
    lbActivity_->setTextFormat(Qt::PlainText);
    StatusBar_ = new QProgressBar(fraStep3_);
    DesignControl(StatusBar_, "StatusBar", {240, 1440, 6135, 300});
    StatusBar_->setTextVisible(false);
    lbResult_ = Label(fraStep3_, "lbResult", {240, 2040, 6135, 900});
    lbResult_->setTextFormat(Qt::PlainText);
    lbNext2_ = Label(fraStep3_, "lbNext2", {240, 3120, 6135, 300});
    lbNext2_->hide();

    Label(fraStep4_, "Label4", {240, 360, 6135, 600}, 3120);
    Label(fraStep4_, "Label2", {240, 1200, 6135, 900}, 3123);
    step4WwwSharing_ = new QPushButton(fraStep4_);
    DesignControl(step4WwwSharing_, "step4WwwSharing", {240, 2400, 1215, 375}, 3122, 3199);
    step4WwwSharing_->setAutoDefault(false);
    step4WwwSharing_->hide();
    step4LabelWwwSharing_ = Label(fraStep4_, "step4LabelWwwSharing", {1560, 2400, 4800, 900}, 3121);
    MakeRed(step4LabelWwwSharing_);
    step4LabelWwwSharing_->hide();

    // Device texts (SSID, profile names, keys) are plain text everywhere they are shown.
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }

    // Wraps a handler for use as a slot. An exception must not leave a slot and travel through
    // Qt's event loop, so it is logged under the given name and Recover makes the window usable
    // again. The button handlers connected directly further down do their own catching where they
    // need it.
    const auto guarded = [this](void (frmAddByInfrastructureWizard::*handler)(), const char* name) {
        return [this, handler, name] {
            try {
                (this->*handler)();
            } catch (...) {
                LogCaughtError(StatusDisplay, QString::fromLatin1(name));
                Recover();
            }
        };
    };
    connect(ebSSID_, &QLineEdit::textChanged, this,
            guarded(&frmAddByInfrastructureWizard::Revalidate, "ebSSID_Change"));
    connect(ebWEPKey_, &QLineEdit::textChanged, this,
            guarded(&frmAddByInfrastructureWizard::Revalidate, "ebWEPKey_Change"));
    connect(cbProfile_, &QComboBox::editTextChanged, this,
            guarded(&frmAddByInfrastructureWizard::Revalidate, "cbProfile_Change"));
    connect(cbProfile_, &QComboBox::currentIndexChanged, this,
            guarded(&frmAddByInfrastructureWizard::cbProfile_Click, "cbProfile_Click"));
    // The two options exclude each other, so one click toggles both and WepOption_Click runs
    // twice. That does no harm, because it reads the state of the buttons and not what changed.
    connect(btWEPDisabled_, &QRadioButton::toggled, this,
            guarded(&frmAddByInfrastructureWizard::WepOption_Click, "btWEPDisabled_Click"));
    connect(btWEPenabled_, &QRadioButton::toggled, this,
            guarded(&frmAddByInfrastructureWizard::WepOption_Click, "btWEPenabled_Click"));
    connect(cbEditFrm_, &QCheckBox::toggled, this,
            guarded(&frmAddByInfrastructureWizard::cbEditFrm_Click, "cbEditFrm_Click"));
    connect(buttons_.cmdNext, &QPushButton::clicked, this, &frmAddByInfrastructureWizard::cmdNext_Click);
    connect(buttons_.cmdPrevious, &QPushButton::clicked, this,
            &frmAddByInfrastructureWizard::cmdPrevious_Click);
    connect(buttons_.cmdCancel, &QPushButton::clicked, this, &frmAddByInfrastructureWizard::cmdCancel_Click);
    connect(buttons_.cmdFinish, &QPushButton::clicked, this, &frmAddByInfrastructureWizard::cmdFinish_Click);
    connect(buttons_.cmdHelp, &QPushButton::clicked, this, &frmAddByInfrastructureWizard::cmdHelp_Click);
    connect(step4WwwSharing_, &QPushButton::clicked, this,
            &frmAddByInfrastructureWizard::step4WwwSharing_Click);
    // Has to come last: controls created after this call would not pass their F1 key to
    // eventFilter.
    WizardControls::InstallKeyPreview(*this);
}

// AddedZub is emptied first, so the caller gets null when the link does not open, the user cancels
// or something throws. exec blocks until the dialog is over; only then is the result taken from
// m_boDone and m_NewZub. The steps work on m_hLink, so the link has to be open before the window
// is loaded.
void frmAddByInfrastructureWizard::Init(const QString& sNicName, std::shared_ptr<clsZub>& AddedZub,
                                        int16_t NewProtocolVersion) {
    AddedZub.reset();
    try {
        if (!OpenLink(sNicName, NewProtocolVersion)) {
            return;
        }
        Form_Load();
        exec();
        AddedZub = this->AddedZub();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Init"));
        Form_Unload();
    }
}

// Puts the flags and the profile number back to their starting values and then opens the adapter
// described by sNicName. On failure the user has already been told when false is returned, so the
// caller adds no message.
bool frmAddByInfrastructureWizard::OpenLink(const QString& sNicName, int16_t NewProtocolVersion) {
    m_iProtocolVersion = NewProtocolVersion;
    WaitCursor cursor;
    m_boDone = false;
    m_boApChanged = false;
    m_sNicName = sNicName;
    m_iProfile = 1;
    m_hLink = modNdis::OpenPakwire();
    if (modNdis::OpenNdisDeviceByDesc(m_hLink, m_sNicName)) {
        return true;
    }
    // The failed open has left the handle at -1: there is nothing to close.
    m_hLink = -1;
    cursor.Restore();
    Ask(3170, UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
    return false;
}

// A device that was found but has not passed the check in step 8, or whose wizard was cancelled
// afterwards, is not handed out.
std::shared_ptr<clsZub> frmAddByInfrastructureWizard::AddedZub() const {
    return m_boDone ? m_NewZub : nullptr;
}

void frmAddByInfrastructureWizard::Form_Load() {
    try {
        ArrangeFrames();
        modZubi::LocalizeForm(*this);
        GotoStep(1);
        cbWepKeyIndex_->clear();
        // The position in the list is used directly as wepIndex, so the four texts have to stay in
        // this order: 3240 is index 0 and 3243 is index 3.
        for (int id = 3240; id <= 3243; ++id) {
            cbWepKeyIndex_->addItem(Text(id));
        }
        cbWepKeyIndex_->setCurrentIndex(0);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Load"));
        Recover();
    }
}

// Reached from done, from the destructor and from the error path of Init, so it has to cope with a
// window that holds no link: -1 stands for that. Dropping waitCursor_ also ends a wait pointer
// that a failed step left behind.
void frmAddByInfrastructureWizard::Form_Unload() {
    if (m_hLink != -1) {
        modNdis::ClosePakwire(m_hLink);
    }
    waitCursor_.reset();
}

// Finish and a confirmed Cancel both end here, so the link is closed before exec returns to Init.
// m_NewZub stays, because Init reads it afterwards.
void frmAddByInfrastructureWizard::done(int result) {
    Form_Unload();
    QDialog::done(result);
}

void frmAddByInfrastructureWizard::ArrangeFrames() {
    WizardControls::ArrangeFrames(*this, Picture1_, {fraStep1_, fraStep2_, fraStep3_, fraStep4_},
                                  buttons_.frame);
}

// The pages cover each other, so exactly one is made visible and brought to the front.
void frmAddByInfrastructureWizard::ShowPage(QFrame* page) {
    for (QFrame* each : {fraStep1_, fraStep2_, fraStep3_, fraStep4_}) {
        each->setVisible(each == page);
    }
    page->raise();
}

// Asks isHidden and not isVisible, because a page counts as not visible as long as the window
// itself is not shown.
QFrame* frmAddByInfrastructureWizard::CurrentPage() const {
    for (QFrame* each : {fraStep1_, fraStep2_, fraStep3_, fraStep4_}) {
        if (!each->isHidden()) {
            return each;
        }
    }
    return nullptr;
}

void frmAddByInfrastructureWizard::SetButtons(bool help, bool cancel, bool previous, bool next, bool finish) {
    buttons_.cmdHelp->setEnabled(help);
    buttons_.cmdCancel->setEnabled(cancel);
    buttons_.cmdPrevious->setEnabled(previous);
    buttons_.cmdNext->setEnabled(next);
    buttons_.cmdFinish->setEnabled(finish);
}

// Shows the picture and page first and then runs the step's Enter method, since steps 4, 6 and 8
// do their whole work inside that call and the user has to see their progress. Until it returns,
// m_iStep still names the step being left. Step 6, for example, takes picture 206 and steps[5],
// which is EnterStepSend on page 3, so pages[2] is shown.
void frmAddByInfrastructureWizard::GotoStep(int16_t iStep) {
    WizardControls::SetPicture(Picture1_, 200 + iStep);
    static const std::pair<void (frmAddByInfrastructureWizard::*)(), int> steps[] = {
        {&frmAddByInfrastructureWizard::EnterStepStart, 1},
        {&frmAddByInfrastructureWizard::EnterStepApSettings, 2},
        {&frmAddByInfrastructureWizard::EnterStepApFactory, 2},
        {&frmAddByInfrastructureWizard::EnterStepFindNew, 3},
        {&frmAddByInfrastructureWizard::EnterStepZubSettings, 2},
        {&frmAddByInfrastructureWizard::EnterStepSend, 3},
        {&frmAddByInfrastructureWizard::EnterStepRestoreAp, 2},
        {&frmAddByInfrastructureWizard::EnterStepVerify, 3},
        {&frmAddByInfrastructureWizard::EnterStepFinished, 4},
        {&frmAddByInfrastructureWizard::EnterStepCancelRestoreAp, 2},
    };
    if (iStep < 1 || iStep > 10) {
        return;
    }
    const auto& [enter, page] = steps[iStep - 1];
    QFrame* const pages[] = {fraStep1_, fraStep2_, fraStep3_, fraStep4_};
    ShowPage(pages[page - 1]);
    try {
        (this->*enter)();
    } catch (...) {
        // The step's page is in front: Previous goes back from the step shown, and nothing goes
        // forward from a step that was not fully entered.
        m_iStep = iStep;
        buttons_.cmdNext->setEnabled(false);
        buttons_.cmdFinish->setEnabled(false);
        throw;
    }
    m_iStep = iStep;
}

// ---- The settings page -------------------------------------------------------------------------

void frmAddByInfrastructureWizard::SetTextBoxEditable(QLineEdit* box, bool editable) {
    box->setReadOnly(!editable);
    if (editable) {
        WizardControls::MarkBox(box, true);
    } else {
        WizardControls::MarkLocked(box);
    }
}

// Call this before ShowWlanSettings: IsInputValid checks the SSID and key only while m_boEditMode
// is set, and filling the boxes already triggers it.
void frmAddByInfrastructureWizard::EnableEditMode() {
    frmWLAN_->setEnabled(true);
    cbWepKeyIndex_->setEnabled(true);
    SetTextBoxEditable(ebSSID_, true);
    SetTextBoxEditable(ebWEPKey_, true);
    ebWEPMode_->hide();
    btWEPDisabled_->show();
    btWEPenabled_->show();
    m_boEditMode = true;
}

// The boxes become read-only and take the locked colour, but keep their text, so ReadWlanSettings
// can still read them.
void frmAddByInfrastructureWizard::DisableEditMode() {
    cbWepKeyIndex_->setEnabled(false);
    SetTextBoxEditable(ebSSID_, false);
    SetTextBoxEditable(ebWEPKey_, false);
    SetTextBoxEditable(ebWEPMode_, false);
    ebWEPMode_->show();
    btWEPDisabled_->hide();
    btWEPenabled_->hide();
    m_boEditMode = false;
}

bool frmAddByInfrastructureWizard::IsInputValid() {
    // The profile box can be typed into whether or not the settings are being edited: its name is
    // checked whenever it is shown.
    const bool profile = cbProfile_->isHidden() || AddDeviceSettings::IsDeviceName(cbProfile_->currentText());
    WizardControls::MarkBox(cbProfile_, profile);
    if (!m_boEditMode) {
        return profile;
    }
    const bool ssid = AddDeviceSettings::IsDeviceName(ebSSID_->text());
    int32_t keyLength = 0;
    std::vector<uint8_t> key;
    // The key counts only while WEP is on; with WEP off whatever is in the box passes. keyLength
    // and key are needed for the call alone, since only its verdict is used here.
    const bool wepKey =
        !btWEPenabled_->isChecked() || modWLAN::WEPKeyAsVar(ebWEPKey_->text(), keyLength, key);
    WizardControls::MarkBox(ebSSID_, ssid);
    WizardControls::MarkBox(ebWEPKey_, wepKey);
    return ssid && wepKey && profile;
}

// Sets Next from the boxes as they are now. A step that calls SetButtons and wants the check to
// decide must therefore run this afterwards; a step that wants a fixed state calls SetButtons
// last.
void frmAddByInfrastructureWizard::Revalidate() {
    const bool valid = IsInputValid();
    buttons_.cmdNext->setEnabled(valid);
    lbNext_->setVisible(valid);
}

void frmAddByInfrastructureWizard::ShowKeyControls(bool shown) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{ebWEPKey_, lbWEPKey_, cbWepKeyIndex_, lbWepKeyIndex_}) {
        control->setVisible(shown);
    }
}

void frmAddByInfrastructureWizard::WepOption_Click() {
    Revalidate();
    ShowKeyControls(btWEPenabled_->isChecked());
}

// Typing a new name leaves the chosen entry alone, so the profile number stays and the typed text
// becomes that profile's name. With no entry chosen the data is invalid and m_iProfile keeps its
// value.
void frmAddByInfrastructureWizard::cbProfile_Click() {
    Revalidate();
    const QVariant number = cbProfile_->currentData();
    if (number.isValid()) {
        m_iProfile = static_cast<int16_t>(number.toInt());
    }
}

// Ticking the box opens the values already shown for editing. Clearing it drops what was typed,
// because the boxes are filled again from m_ZubSettings, which changes only when the user leaves a
// step with Next. While the box is hidden, another step owns the page and nothing may happen.
void frmAddByInfrastructureWizard::cbEditFrm_Click() {
    if (cbEditFrm_->isHidden()) {
        return;
    }
    const bool wepOn = m_ZubSettings.Encryption == 0;
    (wepOn ? btWEPenabled_ : btWEPDisabled_)->setChecked(true);
    ShowKeyControls(wepOn);
    if (cbEditFrm_->isChecked()) {
        EnableEditMode();
        Revalidate();
    } else {
        DisableEditMode();
        ShowWlanSettings(m_ZubSettings);
    }
}

// Encryption 1 means WEP off. Setting the texts and options fires their change signals, so
// Revalidate may run on a half-filled page; the call at the end gives the result that counts.
void frmAddByInfrastructureWizard::ShowWlanSettings(const clsWLAN& s) {
    ebSSID_->setText(s.SSID);
    ebWEPMode_->setText(s.GetWEPModeTxt());
    const bool wepOn = s.Encryption != 1;
    (wepOn ? btWEPenabled_ : btWEPDisabled_)->setChecked(true);
    ShowKeyControls(wepOn);
    ebWEPKey_->setText(s.WEP);
    cbWepKeyIndex_->setCurrentIndex(s.wepIndex);
    Revalidate();
}

// Writes Encryption 0 for WEP on and 1 for off, the values ShowWlanSettings reads back. With WEP
// off, key and index are cleared, so an old key left in the hidden box does not get into the
// settings.
void frmAddByInfrastructureWizard::ReadWlanSettings(clsWLAN& s) {
    s.SSID = ebSSID_->text();
    s.Infrastructure = 1;
    if (btWEPenabled_->isChecked()) {
        s.Encryption = 0;
        s.WEP = ebWEPKey_->text();
        // With no entry chosen the list reports -1, which becomes index 0.
        s.wepIndex = static_cast<int16_t>(std::max(0, cbWepKeyIndex_->currentIndex()));
    } else {
        s.Encryption = 1;
        s.WEP.clear();
        s.wepIndex = 0;
    }
}

void frmAddByInfrastructureWizard::ShowProfileControls(bool shown) {
    cbProfile_->setVisible(shown);
    lblProfile_->setVisible(shown);
}

// ---- The activity page -------------------------------------------------------------------------

void frmAddByInfrastructureWizard::BeginStepActivity(int activityText, int nextText) {
    // The pointer lives in a member and not in this method, because it has to last until
    // ShowStepSuccess, ShowStepFailure, a question or Recover ends it.
    if (!waitCursor_) {
        waitCursor_.emplace();
    }
    StatusBar_->setValue(StatusBar_->minimum());
    lbResult_->clear();
    lbNext2_->hide();
    lbNext2_->setText(Text(nextText));
    lbActivity_->setText(Text(activityText));
    // Everything is locked while the step works. As Cancel is disabled too, reject ignores Escape
    // and the closing of the window.
    SetButtons(false, false, false, false, false);
}

// Unlike ShowStepFailure, this fills the bar and opens Next, so a working step can be left
// forwards only after it succeeded. A caller that wants Previous locked does so after this call.
void frmAddByInfrastructureWizard::ShowStepSuccess(int resultText) {
    waitCursor_.reset();
    StatusBar_->setValue(StatusBar_->maximum());
    lbResult_->setText(Text(resultText));
    lbNext2_->show();
    SetButtons(true, true, true, true, false);
}

void frmAddByInfrastructureWizard::ShowStepFailure(int resultText) {
    waitCursor_.reset();
    lbResult_->setText(Text(resultText));
    lbNext2_->hide();
    SetButtons(true, true, true, false, false);
}

// The question appears under the normal pointer. Yes means that the step tries again, so only then
// does the wait pointer return; after Ok or No the pointer stays normal.
UserPrompt::Answer frmAddByInfrastructureWizard::AskDuringStep(int text, UserPrompt::Buttons buttons) {
    waitCursor_.reset();
    const UserPrompt::Answer answer = Ask(text, buttons, UserPrompt::Icon::Exclamation);
    if (answer == UserPrompt::Answer::Yes) {
        waitCursor_.emplace();
    }
    return answer;
}

// A step that throws after BeginStepActivity leaves all buttons disabled, and with Cancel disabled
// the window could not even be closed. This gives back Help, Cancel and, after the first step,
// Previous. Next and Finish stay as they are, since nothing shows that the step was completed.
void frmAddByInfrastructureWizard::Recover() {
    waitCursor_.reset();
    buttons_.cmdHelp->setEnabled(true);
    buttons_.cmdCancel->setEnabled(true);
    buttons_.cmdPrevious->setEnabled(m_iStep > 1);
}

// ---- The steps ---------------------------------------------------------------------------------

void frmAddByInfrastructureWizard::EnterStepStart() {
    m_boDone = false;
    SetButtons(true, true, false, true, false);
}

void frmAddByInfrastructureWizard::EnterStepApSettings() {
    ShowProfileControls(false);
    EnableEditMode();
    ShowWlanSettings(m_ApSettings);
    lbInstructions_->setText(Text(3141));
    lbNext_->setText(Text(3142));
    lbFrmText_->setText(Text(3143));
    cbEditFrm_->hide();
    lbACL_->hide();
    // Next starts disabled and the WepOption_Click below enables it if the boxes pass; the other
    // way round, a valid page would stay locked.
    SetButtons(true, true, true, false, false);
    WepOption_Click();
}

void frmAddByInfrastructureWizard::EnterStepApFactory() {
    ShowProfileControls(false);
    DisableEditMode();
    lbFrmText_->setText(Text(3144));
    // Hidden before the tick is cleared: cbEditFrm_Click returns at once for a hidden box, so it
    // does not put m_ZubSettings on this page.
    cbEditFrm_->hide();
    cbEditFrm_->setChecked(false);
    lbACL_->show();
    ShowWlanSettings(m_FactorySettings);
    lbInstructions_->setText(Text(3145));
    lbNext_->setText(Text(3146));
    SetButtons(true, true, true, true, false);
}

// Searches until a device is found or the user gives up. A device in normal mode ends the step
// with success. One in download mode first goes to the firmware wizard, and only if that succeeds
// is the search started afresh.
void frmAddByInfrastructureWizard::EnterStepFindNew() {
    BeginStepActivity(3147, 3146);
    clsDiscover discover;
    QtProgressBar bar(StatusBar_);
    for (;;) {
        std::shared_ptr<clsZub> found;
        if (discover.FindNewZub(m_hLink, Link().gZubPool(), found, &bar, kSearchPasses, m_sNicName,
                                m_iProtocolVersion) &&
            found) {
            m_NewZub = found;
            if (!found->IsInDownloadMode) {
                // The search's answer carries no profile names; read them as discovery does.
                discover.GetProfileData(*found);
                ShowStepSuccess(3149);
                // ShowStepSuccess has just enabled Previous, so it is locked again here. Cancel
                // stays open and leads through step 10, because m_boApChanged was set on leaving
                // step 3.
                buttons_.cmdPrevious->setEnabled(false);
                return;
            }
            // The firmware wizard has pages of its own to be used: it runs under the normal pointer.
            AskDuringStep(3174, UserPrompt::Buttons::Ok);
            if (firmwareWizard && firmwareWizard(found, m_hLink)) {
                // Enters the same step again from within itself, which also resets the page and
                // its pointer. Both calls leave m_iStep at 4.
                GotoStep(4);
                return;
            }
            ShowStepFailure(3173);
            return;
        }
        // Anything but Yes ends the loop, also the No or Cancel given when the program is told to
        // end, so the search cannot go on for ever.
        if (AskDuringStep(3148, UserPrompt::Buttons::YesNo) != UserPrompt::Answer::Yes) {
            ShowStepFailure(3150);
            buttons_.cmdPrevious->setEnabled(false);
            return;
        }
    }
}

void frmAddByInfrastructureWizard::EnterStepZubSettings() {
    ShowProfileControls(true);
    DisableEditMode();
    lbFrmText_->setText(Text(3151));
    cbEditFrm_->show();
    // Shown before the tick is cleared, so a tick left from an earlier visit runs cbEditFrm_Click.
    // If there was none, no signal comes, which is why the handler is also called at the end.
    cbEditFrm_->setChecked(false);
    lbACL_->show();
    ShowWlanSettings(m_ZubSettings);
    lbInstructions_->setText(Text(3152));
    lbNext_->setText(Text(3153));
    // Profile numbers start at 1 and list positions at 0: profile 1 is entry 0. A number beyond
    // the list, such as 3 with two entries, falls back to entry 0 below.
    const int wanted = m_iProfile - 1;
    {
        // Filling the list chooses nothing: the entry of the profile number is selected below.
        const QSignalBlocker quiet(cbProfile_);
        cbProfile_->clear();
        if (m_NewZub) {
            for (const AddDeviceSettings::ProfileEntry& entry :
                 AddDeviceSettings::ProfileEntries(*m_NewZub)) {
                cbProfile_->addItem(entry.name, QVariant(static_cast<int>(entry.number)));
            }
        }
    }
    if (cbProfile_->count() > 0) {
        cbProfile_->setCurrentIndex(wanted >= 0 && wanted < cbProfile_->count() ? wanted : 0);
        // Called directly because choosing the entry that is already current sends no signal, and
        // m_iProfile would then keep a number that does not belong to the entry shown.
        cbProfile_Click();
    }
    SetButtons(true, true, true, true, false);
    // Comes after SetButtons, so the check of the profile name has the last word on Next.
    cbEditFrm_Click();
}

// The profile box is on a page that is hidden by now but keeps its text, so the name is read from
// there. The payload is built once before the loop, and each retry sends the same data.
void frmAddByInfrastructureWizard::EnterStepSend() {
    const QString profileName = cbProfile_->currentText();
    BeginStepActivity(3154, 3153);
    if (!m_NewZub) {
        ShowStepFailure(3158);
        return;
    }
    const clsPayload payload =
        AddDeviceSettings::SettingsPayload(m_iProfile, profileName, m_ZubSettings, m_NewZub->ProtocolVersion);
    clsSnapCommand command;
    command.ProtocolVersion = m_NewZub->ProtocolVersion;
    QtProgressBar bar(StatusBar_);
    for (;;) {
        clsSnapResponse answer;
        if (command.SendEx(m_hLink, m_NewZub->MAC, FRAME_WRITE, payload.GetLength(), payload.GetPayload(),
                           answer, &bar)) {
            ShowStepSuccess(3157);
            return;
        }
        lbActivity_->setText(Text(3155));
        if (AskDuringStep(3156, UserPrompt::Buttons::YesNo) != UserPrompt::Answer::Yes) {
            ShowStepFailure(3158);
            return;
        }
    }
}

void frmAddByInfrastructureWizard::EnterStepRestoreAp() {
    ShowProfileControls(false);
    DisableEditMode();
    lbFrmText_->setText(Text(3159));
    cbEditFrm_->hide();
    cbEditFrm_->setChecked(false);
    lbACL_->show();
    ShowWlanSettings(m_ApSettings);
    lbInstructions_->setText(Text(3160));
    lbNext_->setText(Text(3161));
    SetButtons(true, true, true, true, false);
}

// Repeats the search for the known device until it answers or the user declines. Without a device
// the search is skipped and the question comes at once.
void frmAddByInfrastructureWizard::EnterStepVerify() {
    BeginStepActivity(3162, 3161);
    clsDiscover discover;
    QtProgressBar bar(StatusBar_);
    for (;;) {
        // Taken anew from the device in each pass, so a retry does not depend on what the previous
        // search did with the variable.
        QString mac = m_NewZub ? m_NewZub->MAC : QString();
        clsSnapResponse answer;
        if (m_NewZub &&
            discover.FindZub(m_hLink, mac, &bar, kSearchPasses, m_sNicName, m_iProtocolVersion, answer)) {
            // The only place that sets the flag. Going back to step 1 or confirming Cancel clears
            // it again, and the device is then not handed out.
            m_boDone = true;
            ShowStepSuccess(3164);
            return;
        }
        if (AskDuringStep(3163, UserPrompt::Buttons::YesNo) != UserPrompt::Answer::Yes) {
            ShowStepFailure(3165);
            return;
        }
    }
}

// Only Finish and Help are left, so the device found by the check can no longer be dropped by
// Cancel or Escape.
void frmAddByInfrastructureWizard::EnterStepFinished() {
    SetButtons(true, false, false, false, true);
}

// Outside the normal order: step 9 disables Next, so this one is reached through cmdCancel_Click.
// It shows the access point's noted settings so that the user can enter them there again.
void frmAddByInfrastructureWizard::EnterStepCancelRestoreAp() {
    DisableEditMode();
    lbFrmText_->setText(Text(3166));
    cbEditFrm_->hide();
    cbEditFrm_->setChecked(false);
    lbACL_->show();
    ShowProfileControls(false);
    ShowWlanSettings(m_ApSettings);
    lbInstructions_->setText(Text(3167));
    lbNext_->setText(Text(3168));
    // Has to follow ShowWlanSettings, whose Revalidate enables Next; step 10 has no successor.
    // Finish closes the window, and as Cancel cleared m_boDone, no device is handed out.
    SetButtons(true, false, false, false, true);
}

// ---- The buttons -------------------------------------------------------------------------------

void frmAddByInfrastructureWizard::cmdNext_Click() {
    try {
        switch (m_iStep) {
        case 2:
            // Prepares the settings that steps 3 and 5 will show, so both have to be ready before
            // GotoStep runs.
            ReadWlanSettings(m_ApSettings);
            m_ApSettings.Clone(m_ZubSettings);
            m_FactorySettings.InitFactoryDefaults();
            break;
        case 3:
            // Set before the search begins, so a Cancel after a failed or aborted search still
            // leads to the restore step. Only leaving step 7 clears it again.
            m_boApChanged = true;
            break;
        case 5:
            ReadWlanSettings(m_ZubSettings);
            break;
        case 7:
            m_boApChanged = false;
            break;
        default:
            break;
        }
        GotoStep(static_cast<int16_t>(m_iStep + 1));
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdNext_Click"));
        Recover();
    }
}

void frmAddByInfrastructureWizard::cmdPrevious_Click() {
    try {
        // Steps 7 and 8 go back to the start, as the device already has its settings by then.
        // Elsewhere it is one step back: from a failed send in step 6 to step 5, where the values
        // can be changed.
        GotoStep(m_iStep == 7 || m_iStep == 8 ? 1 : static_cast<int16_t>(m_iStep - 1));
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdPrevious_Click"));
        Recover();
    }
}

void frmAddByInfrastructureWizard::cmdCancel_Click() {
    try {
        if (Ask(3140, UserPrompt::Buttons::YesNo, UserPrompt::Icon::None) != UserPrompt::Answer::Yes) {
            return;
        }
        m_boDone = false;
        // While the access point still has factory settings the window stays open and step 10
        // shows what to restore; its Finish button then closes it. Otherwise the wizard ends here.
        if (m_boApChanged) {
            GotoStep(10);
        } else {
            done(QDialog::Rejected);
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdCancel_Click"));
        Recover();
    }
}

void frmAddByInfrastructureWizard::cmdFinish_Click() {
    done(QDialog::Accepted);
}

void frmAddByInfrastructureWizard::cmdHelp_Click() {
    try {
        // The help topic is the caption's text id, "3100". A failure is only logged and needs no
        // Recover, because showing help leaves the step and its buttons untouched.
        frmHelp::ShowHelp(QString::number(kCaption));
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdHelp_Click"));
    }
}

void frmAddByInfrastructureWizard::step4WwwSharing_Click() {
    try {
        frmHelp::ShowHelp(QStringLiteral("5000"));
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("step4WwwSharing_Click"));
    }
}

void frmAddByInfrastructureWizard::keyReleaseEvent(QKeyEvent* event) {
    // Covers F1 when the window itself has the focus; for its controls eventFilter handles the
    // key.
    if (event->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

bool frmAddByInfrastructureWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        cmdHelp_Click();
        // Ends the event here. Passed on, it could travel from the control up to the window, and
        // keyReleaseEvent would open the help a second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmAddByInfrastructureWizard::reject() {
    // Qt calls this for Escape and for closing the window. Both act like the Cancel button, with
    // its question and restore step, and do nothing while that button is disabled. cmdCancel_Click
    // ends the dialog through done, so it does not come back here.
    if (buttons_.cmdCancel->isEnabled()) {
        cmdCancel_Click();
    }
}
