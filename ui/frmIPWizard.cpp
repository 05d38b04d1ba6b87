/*
 * Drives a two-page modal wizard that reads one device's IP and proxy settings, lets the user edit
 * them, writes them back and checks the outcome. Form_Load opens the settings page through
 * ShowStep1, which reads the device; from then on each edit runs ValidateInput, whose verdict
 * opens or closes Next. Next runs SendIPSettings on the busy page, and an accepted write leads
 * straight into VerifyIPSettings; Previous returns to ShowStep1 and so reads the device again. The
 * widgets themselves hold the settings, and PageSettings and ShowSettings convert between them and
 * IPSettings::Settings. The read, the ping and the PC's addresses go through replaceable function
 * members.
 */
#include "frmIPWizard.h"

#include "CaughtError.h"
#include "DesignControl.h"
#include "DialogFrame.h"
#include "LinkContext.h"
#include "LocalizeForm.h"
#include "RidFields.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "WaitCursor.h"
#include "WidgetSeams.h"
#include "WizardControls.h"
#include "basUtils.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"
#include "clsZub.h"
#include "frmCommand.h"
#include "frmHelp.h"
#include "modNdis.h"
#include "modPing.h"
#include "modSNAP.h"
#include "modWLAN.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <optional>

namespace {
constexpr int kCaption = 3300;
// Also the maximum of the progress bar during the verification, so one step of the bar is one
// second.
constexpr int kVerifySeconds = 60;
// Verification polls follow one another this far apart at the closest, answered or not: a device
// that answers "busy" at once is not polled back to back.
constexpr int64_t kPollIntervalMs = 200;
constexpr int kAddressMaxTyped = 15;
constexpr int kServerMaxTyped = 32;
// Five digits hold the highest port, 65535, but also let 99999 be typed, so the length alone does
// not keep the range.
constexpr int kPortMaxTyped = 5;

QString Text(int id) {
    return basUtils::LoadResStringWrapper(id);
}

// Builds a label and its edit box as one row and returns the box; the label is reachable only
// through the parent, which owns both. The text goes in before setMaxLength, which would cut a
// longer one.
QLineEdit* AddressRow(QWidget* parent, const char* labelName, int labelId, const char* boxName, int tipId,
                      int top, int maxTyped, const QString& text) {
    auto* label = new QLabel(parent);
    DesignControl(label, labelName, {240, top, 2200, 300}, labelId);
    auto* box = new QLineEdit(text, parent);
    DesignControl(box, boxName, {2520, top, 2400, 300}, 0, tipId);
    box->setMaxLength(maxTyped);
    return box;
}
} // namespace

frmIPWizard::frmIPWizard(clsZub& aZub, QWidget* parent) : QDialog(parent), zub_(aZub) {
    DialogFrame::Apply(this);
    setObjectName(QStringLiteral("frmIPWizard"));
    setModal(true);
    setProperty("Tag", QString::number(kCaption));
    setWindowTitle(QStringLiteral("Wireless Audio Adapter - IP Configuration Wizard"));
    BuildControls();
    // The command dialog lives for one read only, with the wizard as its parent. The lambda holds
    // this, so a copy of it must not be called after the wizard is gone.
    readCommand = [this](clsZub& zub, clsPayload& payload, clsSnapResponse& answer, const QString& title) {
        frmCommand command(this);
        return command.InitSend(zub, payload, FRAME_READ, answer, title, false);
    };
    pingDevice = [](const QString& address) { return modSNAP::PingDevice(address); };
    pcAddresses = [] { return modPing::LocalAddresses(); };
}

frmIPWizard::~frmIPWizard() = default;

// The first read of the device happens in Form_Load, before exec puts the wizard on screen. The
// wizard keeps a reference to aZub, which must stay alive until this returns. Whether the user
// finished or cancelled is not passed on.
void frmIPWizard::Init(clsZub& aZub, QWidget* owner) {
    frmIPWizard wizard(aZub, owner);
    wizard.Form_Load();
    wizard.exec();
}

void frmIPWizard::BuildControls() {
    Picture1_ = new QLabel(this);
    Picture1_->setObjectName(QStringLiteral("Picture1"));
    fraStep1_ = WizardControls::Page(*this, "fraStep1");
    fraBusy_ = WizardControls::Page(*this, "fraBusy");
    const WizardControls::ButtonStrip strip =
        WizardControls::BuildButtons(*this, 3387, 3388, 3389, 3390, 3391);
    fraButtons_ = strip.frame;
    cmdHelp_ = strip.cmdHelp;
    cmdCancel_ = strip.cmdCancel;
    cmdPrevious_ = strip.cmdPrevious;
    cmdNext_ = strip.cmdNext;
    cmdFinish_ = strip.cmdFinish;

    lbActivity_ = new QLabel(fraStep1_);
    DesignControl(lbActivity_, "lbActivity", {120, 120, 6300, 420}, 3301);
    lbActivity_->setWordWrap(true);
    btAuto_ = new QRadioButton(fraStep1_);
    WizardControls::DesignOptionButton(btAuto_, "btAuto", {240, 600, 6000, 300}, 3302, 3392);
    btManual_ = new QRadioButton(fraStep1_);
    WizardControls::DesignOptionButton(btManual_, "btManual", {240, 960, 6000, 300}, 3303, 3393);

    frmNoDHCP_ = new QGroupBox(fraStep1_);
    DesignControl(frmNoDHCP_, "frmNoDHCP", {240, 1320, 6135, 2460});
    cbDHCP_ = new QCheckBox(frmNoDHCP_);
    DesignControl(cbDHCP_, "cbDHCP", {240, 240, 4000, 300}, 3307, 3395);
    cbDHCP_->setChecked(true);
    // These texts stay on the page when the device cannot be read, since ReadIPSettings then
    // changes nothing.
    const QString none = QStringLiteral("0.0.0.0");
    ebIPAddress_ =
        AddressRow(frmNoDHCP_, "lbIPAddress", 3308, "ebIPAddress", 3382, 660, kAddressMaxTyped, none);
    ebNetmask_ = AddressRow(frmNoDHCP_, "lbNetmask", 3309, "ebNetmask", 3383, 1020, kAddressMaxTyped, none);
    ebGateway_ = AddressRow(frmNoDHCP_, "lbGateway", 3310, "ebGateway", 3384, 1380, kAddressMaxTyped, none);
    ebDNS1_ = AddressRow(frmNoDHCP_, "lbDNS1", 3311, "ebDNS1", 3385, 1740, kAddressMaxTyped, none);
    ebDNS2_ = AddressRow(frmNoDHCP_, "lbDNS2", 3312, "ebDNS2", 3386, 2100, kAddressMaxTyped, none);

    frmProxy_ = new QGroupBox(fraStep1_);
    DesignControl(frmProxy_, "frmProxy", {240, 3900, 6135, 1560});
    cbUseProxy_ = new QCheckBox(frmProxy_);
    DesignControl(cbUseProxy_, "cbUseProxy", {240, 240, 4000, 300}, 3304, 3394);
    ebProxyServer_ =
        AddressRow(frmProxy_, "lbProxyServer", 3305, "ebProxyServer", 3380, 660, kServerMaxTyped, none);
    // AddressRow makes each box 2400 wide; the server name gets 3400 at the same place.
    ebProxyServer_->setGeometry(Twips::ToPixels(2520, 660, 3400, 300));
    ebProxyPort_ = AddressRow(frmProxy_, "lbProxyPort", 3306, "ebProxyPort", 3381, 1020, kPortMaxTyped,
                              QStringLiteral("80"));

    lbBusy_ = new QLabel(fraBusy_);
    DesignControl(lbBusy_, "lbBusy", {120, 600, 6300, 600}, 3330);
    lbBusy_->setWordWrap(true);
    ProgressBar_ = new QProgressBar(fraBusy_);
    DesignControl(ProgressBar_, "ProgressBar", {120, 1400, 6300, 300});
    ProgressBar_->setTextVisible(false);
    lbResult_ = new QLabel(fraBusy_);
    DesignControl(lbResult_, "lbResult", {120, 2000, 6300, 900}, 3321);
    lbResult_->setWordWrap(true);
    lbResult_->setTextFormat(Qt::PlainText);
    lbResult_->hide();

    // Connected only after the controls exist and have their first values: toggled and textChanged
    // also fire on changes made by code, and the setChecked on cbDHCP_ above would otherwise run
    // ValidateInput while later boxes are still null.
    const auto validate = [this] { ValidateInput(); };
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(btAuto_), static_cast<QAbstractButton*>(btManual_),
          static_cast<QAbstractButton*>(cbDHCP_), static_cast<QAbstractButton*>(cbUseProxy_)}) {
        connect(button, &QAbstractButton::toggled, this, validate);
    }
    for (QLineEdit* box :
         {ebIPAddress_, ebNetmask_, ebGateway_, ebDNS1_, ebDNS2_, ebProxyServer_, ebProxyPort_}) {
        connect(box, &QLineEdit::textChanged, this, validate);
    }
    // A longer name read from the device stays whole, but what the user types never makes the name
    // longer than that, nor longer than the box's own room once the user has shortened it.
    connect(ebProxyServer_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // With a name of 40 characters from the device, deleting one gives a limit of 39, and so
        // on down; from 32 characters on the limit stays at 32. Text set by ShowSettings does not
        // come here, as textEdited reports the user's edits only.
        ebProxyServer_->setMaxLength(std::max<int>(kServerMaxTyped, static_cast<int>(text.size())));
    });
    connect(cmdNext_, &QPushButton::clicked, this, &frmIPWizard::SendIPSettings);
    connect(cmdPrevious_, &QPushButton::clicked, this, &frmIPWizard::ShowStep1);
    connect(cmdCancel_, &QPushButton::clicked, this, &frmIPWizard::cmdCancel_Click);
    connect(cmdFinish_, &QPushButton::clicked, this, &frmIPWizard::cmdFinish_Click);
    connect(cmdHelp_, &QPushButton::clicked, this, &frmIPWizard::cmdHelp_Click);
    WizardControls::InstallKeyPreview(*this);
}

void frmIPWizard::Form_Load() {
    try {
        ArrangeFrames();
        modZubi::LocalizeForm(*this);
        btManual_->setChecked(false);
        // Automatic is the choice that remains if the following read fails.
        btAuto_->setChecked(true);
        ShowStep1();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Load"));
        Recover();
    }
}

void frmIPWizard::ArrangeFrames() {
    WizardControls::ArrangeFrames(*this, Picture1_, {fraStep1_, fraBusy_}, fraButtons_);
}

// The page must be one of the two frames, otherwise both end up hidden. Recover later tells from
// fraBusy_ which page is up.
void frmIPWizard::ShowPage(QFrame* page, int picture) {
    fraStep1_->setVisible(page == fraStep1_);
    fraBusy_->setVisible(page == fraBusy_);
    page->raise();
    WizardControls::SetPicture(Picture1_, picture);
}

// Serves both the opening and the Previous button. A successful read replaces what the user had
// typed before going back.
void frmIPWizard::ShowStep1() {
    try {
        ShowPage(fraStep1_, 501);
        cmdFinish_->setEnabled(false);
        cmdPrevious_->setEnabled(false);
        // Provisional: ValidateInput below closes Next again if the values do not pass.
        cmdNext_->setEnabled(true);
        cmdCancel_->setEnabled(true);
        cmdHelp_->setEnabled(true);
        ReadIPSettings();
        // Needed although ShowSettings already causes validations: the signals fire only on a real
        // change, and after a failed read nothing changes at all.
        ValidateInput();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ShowStep1"));
        Recover();
    }
}

void frmIPWizard::ReadIPSettings() {
    try {
        clsPayload payload = IPSettings::ReadRequest(zub_.ProtocolVersion);
        clsSnapResponse answer;
        // A failed read, or an empty readCommand, leaves the page as it is and the user can fill
        // it in by hand.
        if (!readCommand || !readCommand(zub_, payload, answer, Text(3327))) {
            return;
        }
        // The answer is laid over the page's present values, so a field that ApplyAnswer leaves
        // alone keeps what its box shows.
        IPSettings::Settings settings = PageSettings();
        IPSettings::ApplyAnswer(answer.Payload(), settings);
        ShowSettings(settings);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ReadIPSettings"));
    }
}

IPSettings::Settings frmIPWizard::PageSettings() const {
    IPSettings::Settings s;
    s.manual = btManual_->isChecked();
    s.dhcp = cbDHCP_->isChecked();
    s.ip = ebIPAddress_->text();
    s.netmask = ebNetmask_->text();
    s.gateway = ebGateway_->text();
    s.dns1 = ebDNS1_->text();
    s.dns2 = ebDNS2_->text();
    s.useProxy = cbUseProxy_->isChecked();
    s.proxyServer = ebProxyServer_->text();
    s.proxyPort = ebProxyPort_->text();
    return s;
}

// Each control that changes triggers ValidateInput, so it runs on half-filled pages in between;
// the run after the last change sees the final state.
void frmIPWizard::ShowSettings(const IPSettings::Settings& s) {
    (s.manual ? btManual_ : btAuto_)->setChecked(true);
    cbDHCP_->setChecked(s.dhcp);
    cbUseProxy_->setChecked(s.useProxy);
    // A device may hold a longer server name than the user can type; it is shown (and sent back) whole.
    ebProxyServer_->setMaxLength(std::max<int>(kServerMaxTyped, static_cast<int>(s.proxyServer.size())));
    // Must follow setMaxLength, as setText cuts the text to the limit in force.
    ebProxyServer_->setText(s.proxyServer);
    ebProxyPort_->setText(s.proxyPort);
    ebIPAddress_->setText(s.ip);
    ebNetmask_->setText(s.netmask);
    ebGateway_->setText(s.gateway);
    ebDNS1_->setText(s.dns1);
    ebDNS2_->setText(s.dns2);
}

// Works from one snapshot of the page and sets visibility, greying, marks and Next afresh from it,
// so it can be called at any time and in any number.
void frmIPWizard::ValidateInput() {
    try {
        const IPSettings::Settings s = PageSettings();
        const IPSettings::Validation v = IPSettings::Validate(s);
        frmNoDHCP_->setVisible(s.manual);
        // With DHCP on, the boxes are greyed but keep their text, and PageSettings still reports
        // it.
        for (QLineEdit* box : {ebIPAddress_, ebNetmask_, ebGateway_, ebDNS1_, ebDNS2_}) {
            box->setEnabled(!s.dhcp);
        }
        ebProxyServer_->setEnabled(s.useProxy);
        ebProxyPort_->setEnabled(s.useProxy);
        WizardControls::MarkBox(ebIPAddress_, v.ip);
        WizardControls::MarkBox(ebNetmask_, v.netmask);
        WizardControls::MarkBox(ebGateway_, v.gateway);
        WizardControls::MarkBox(ebDNS1_, v.dns1);
        WizardControls::MarkBox(ebDNS2_, v.dns2);
        WizardControls::MarkBox(ebProxyServer_, v.proxyServer);
        WizardControls::MarkBox(ebProxyPort_, v.proxyPort);
        // The same test that SendIPSettings repeats before it builds the payload.
        cmdNext_->setEnabled(v.AllValid());
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ValidateInput"));
    }
}

// Writes the page to the device, again and again as long as the user answers Retry. It ends either
// in VerifyIPSettings after an accepted write, or in Recover, which leaves the busy page up with
// Previous enabled.
void frmIPWizard::SendIPSettings() {
    try {
        // Not a plain guard: the Retry/Cancel question gets the normal pointer, a Retry the hourglass again.
        std::optional<WaitCursor> cursor(std::in_place);
        ShowPage(fraBusy_, 502);
        // No click can start a second write meanwhile, and with Cancel disabled reject() ignores
        // Esc too.
        for (QPushButton* button : {cmdHelp_, cmdNext_, cmdFinish_, cmdCancel_, cmdPrevious_}) {
            button->setEnabled(false);
        }
        lbBusy_->setText(Text(3324));
        lbResult_->hide();
        clsPayload payload;
        // If the values do not pass or no payload can be built, nothing is sent and no question is
        // asked; the code goes straight to Recover.
        if (IPSettings::Validate(PageSettings()).AllValid() &&
            IPSettings::BuildWrite(PageSettings(), zub_.ProtocolVersion, payload)) {
            clsSnapCommand command;
            command.ProtocolVersion = zub_.ProtocolVersion;
            QtProgressBar bar(ProgressBar_);
            for (;;) {
                // A new answer for each attempt, so that WriteRefused or a response code from the
                // last one cannot colour this one.
                clsSnapResponse answer;
                const bool sent = command.SendEx2(zub_, payload, FRAME_WRITE, answer, &bar);
                // Two things are needed: the exchange worked and the device answered with code 0.
                if (sent && answer.ResponseCode == 0) {
                    cursor.reset();
                    VerifyIPSettings();
                    return;
                }
                // An answer with a code other than 0, or a refusal noted in the answer although
                // SendEx2 returned false, brings text 3325; a failure without either brings 3326.
                const bool refused = sent || answer.WriteRefused;
                cursor.reset();
                if (UserPrompt::Show(Text(refused ? 3325 : 3326), Text(kCaption),
                                     UserPrompt::Buttons::RetryCancel,
                                     UserPrompt::Icon::Exclamation) != UserPrompt::Answer::Retry) {
                    break;
                }
                cursor.emplace();
            }
        }
        cursor.reset();
        Recover();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendIPSettings"));
        Recover();
    }
}

// Polls the device until it reports that it is no longer busy, the 60 seconds are over or a sleep
// is cut short, then pings the reported address if that makes sense. Whatever the result, the page
// ends with Finish and Previous enabled.
void frmIPWizard::VerifyIPSettings() {
    try {
        lbBusy_->setText(Text(3320));
        lbResult_->hide();
        ProgressBar_->setMinimum(0);
        ProgressBar_->setMaximum(kVerifySeconds);
        ProgressBar_->setValue(0);
        const clsPayload payload = IPSettings::VerifyRequest(zub_.ProtocolVersion);
        clsSnapCommand command;
        command.ProtocolVersion = zub_.ProtocolVersion;
        const int64_t startSeconds = Link().Clock().NowMs() / 1000;
        int64_t elapsed = 0;
        // Starts at non-zero so that the loop is entered, and so that a device that never answers
        // counts as still busy.
        int16_t busy = 1;
        std::optional<IPSettings::PollAnswer> last;
        {
            // One adapter open for all the polls that are answered: a poll then costs no line of its
            // own. A poll that fails gives it up, and the next one opens it again.
            modNdis::AdapterLease adapter;
            RepeatedPollLog repeats;
            while (elapsed < kVerifySeconds && busy != 0) {
                const int64_t pollStart = Link().Clock().NowMs();
                clsSnapResponse answer;
                const bool answered = command.SendEx2(zub_, payload, FRAME_READ, answer, nullptr, adapter);
                if (answered) {
                    // Holds the newest answered poll; a later poll that fails changes neither this
                    // nor busy.
                    last = IPSettings::ReadPoll(answer.Payload());
                    busy = last->busy;
                } else {
                    adapter = modNdis::AdapterLease();
                }
                repeats.PollEnded();
                // Lets the window paint and F1 reach it between polls.
                Link().Pump().ProcessEvents();
                const int64_t pollMs = Link().Clock().NowMs() - pollStart;
                // Only the rest of the interval is slept: after a poll of 150 ms it is 50 ms,
                // after one of 300 ms nothing. A sleep that returns false ends the polling, and as
                // busy is still non-zero no ping follows.
                if (busy != 0 && pollMs < kPollIntervalMs &&
                    !Link().Sleeper().SleepMs(kPollIntervalMs - pollMs)) {
                    break;
                }
                // Both times are cut to whole seconds before the subtraction, so the count can run
                // ahead by almost a second: started at 10900 ms, it already gives 11 - 10 = 1 at
                // 11000 ms.
                elapsed = Link().Clock().NowMs() / 1000 - startSeconds;
                // A slow poll can carry the count past the end, say from 58 to 63, and
                // QProgressBar ignores a value outside its range; capped at 60 the bar fills up.
                ProgressBar_->setValue(
                    basUtils::MinLong(static_cast<int32_t>(elapsed), ProgressBar_->maximum()));
            }
        }
        // Stays when the device is still busy, gave no address or gave one that is not to be
        // pinged.
        int result = 3321;
        // Only an address that only the device can answer for is pinged.
        if (last && busy == 0 && last->address &&
            IPSettings::IsDeviceAddressToPing(*last->address,
                                              pcAddresses ? pcAddresses() : std::vector<int32_t>())) {
            // An answered ping gives 3322, an unanswered one 3323; an empty pingDevice counts as
            // unanswered.
            result = pingDevice && pingDevice(modWLAN::IPAddressToString(*last->address)) ? 3322 : 3323;
        }
        ProgressBar_->setValue(ProgressBar_->maximum());
        lbResult_->setText(Text(result));
        lbResult_->show();
        cmdFinish_->setEnabled(true);
        cmdPrevious_->setEnabled(true);
        cmdHelp_->setEnabled(true);
        // The settings are already written, so there is nothing left to cancel; Esc does nothing
        // from here on either.
        cmdCancel_->setEnabled(false);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("VerifyIPSettings"));
        Recover();
    }
}

void frmIPWizard::Recover() {
    cmdHelp_->setEnabled(true);
    cmdCancel_->setEnabled(true);
    // isHidden reflects the setVisible calls of ShowPage even while the wizard is not yet on
    // screen, as in a failing Form_Load; isVisible would be false for both pages then. From the
    // settings page there is nothing to go back to.
    cmdPrevious_->setEnabled(!fraBusy_->isHidden());
}

void frmIPWizard::cmdHelp_Click() {
    try {
        frmHelp::ShowHelp(QString::number(kCaption));
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdHelp_Click"));
    }
}

void frmIPWizard::cmdCancel_Click() {
    done(QDialog::Rejected);
}

void frmIPWizard::cmdFinish_Click() {
    done(QDialog::Accepted);
}

void frmIPWizard::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

// Returning true ends the key here; passed on, it could reach keyReleaseEvent and open the help a
// second time. The cast is valid because the event type is tested first.
bool frmIPWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// During a write and a verification Cancel is disabled, so Esc cannot close the wizard in the
// middle of them.
void frmIPWizard::reject() {
    if (cmdCancel_->isEnabled()) {
        cmdCancel_Click();
    }
}
