/*
 * Edits the stored profiles of one device, with a tab for each and one set of boxes for the
 * profile shown. ActivateProfile is the core: it empties the boxes, reads the profile, lets
 * FillFromAnswer fill them and then validates; a successful write of settings or change of the
 * active profile ends in the same read. User edits pass through SettingChanged, which marks them
 * unsaved, updates the controls and validates. The flags for busy, valid, settings changed and
 * name changed are shared by the handlers and decide what is offered. The device name goes its own
 * way, with its own flag, check and Apply button.
 */
#include "frmProfiles.h"

#include "AppInfo.h"
#include "BuiltinStrings.h"
#include "CaughtError.h"
#include "DesignControl.h"
#include "DialogFrame.h"
#include "LinkSeams.h"
#include "LocalizeForm.h"
#include "Pictures.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "WaitCursor.h"
#include "ZubiError.h"
#include "basUtils.h"
#include "clsPayload.h"
#include "clsSnapResponse.h"
#include "clsZub.h"
#include "frmCommand.h"
#include "frmHelp.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>
#include <exception>

namespace {
constexpr int kMarkerPicture = 109;
constexpr int kTitleProfiles = 3200;
constexpr int kTitleWriting = 3222;
constexpr int kTextFailedAccess = 3223;
constexpr int kTitleReading = 3227;
constexpr int kTextCouldNotAccess = 3234;
constexpr int kTextUnknownFormError = 3260;
constexpr int kTextUnsavedMakeActive = 3264;
constexpr int kTextFactoryOnlyButton = 3298;
constexpr int kTextConfirmMakeActive = 3299;
constexpr int kTextUnsavedClose = 3314;
constexpr int kTitleUnsavedClose = 3315;
constexpr int kTextUnsavedSwitch = 3477;
constexpr int kTitleUnsavedSwitch = 3478;
constexpr int kTextUnavailable = 3479;
constexpr int kTextNotAvailable = 3496;
constexpr int kTextHiddenKey = 9009;
// Goes with kReadAckTimeout into profile reads only; SendCommand gives writes neither of them.
constexpr int kReadRetries = 15;
constexpr float kReadAckTimeout = 1.0f;

enum class Colour { Window, Red, ButtonFace };

// The two normal colours come from the application's palette and not from the box, whose own Base
// colour may still be the red of the last check.
void Paint(QWidget* box, Colour colour) {
    QPalette palette = box->palette();
    const QPalette system = QApplication::palette();
    const QColor value = colour == Colour::Red          ? QColor(255, 0, 0)
                         : colour == Colour::ButtonFace ? system.color(QPalette::Button)
                                                        : system.color(QPalette::Base);
    palette.setColor(QPalette::Base, value);
    box->setPalette(palette);
}

// A locked box keeps the button-face colour when a check passes it.
void PaintChecked(QWidget* box, bool refused) {
    // The cast gives null for the key index combo box, which therefore falls to the window colour
    // when it is not refused.
    const auto* edit = qobject_cast<const QLineEdit*>(box);
    Paint(box, refused ? Colour::Red : edit && edit->isReadOnly() ? Colour::ButtonFace : Colour::Window);
}

// The texts of the profile boxes' checks. 3440 and 3477 come from the program's own table, so they
// are never translated.
QString OwnText(int id) {
    // A null from the table becomes an empty string.
    const char* text = BuiltinStrings::Find(id);
    return text ? QString::fromUtf8(text) : QString();
}

QString LabelText(int id) {
    // Handed to Validate as its source of texts, so the invalid proxy text alone comes from the
    // program's own table and the others from the language resources.
    return id == ProfileSettings::kTextInvalidProxy ? OwnText(id) : basUtils::LoadResStringWrapper(id);
}

QString Text(int id) {
    return basUtils::LoadResStringWrapper(id);
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  int captionId) {
    auto* label = DesignControl(new QLabel(parent), name, {left, top, width, height}, captionId);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* MakeBox(QWidget* parent, const char* name, int left, int top, int width, int height, int tipId,
                   int maxLength, const QString& text = QString()) {
    auto* box = DesignControl(new QLineEdit(parent), name, {left, top, width, height}, 0, tipId);
    // The limit is set first, so a starting text longer than it would be cut.
    box->setMaxLength(maxLength);
    box->setText(text);
    return box;
}

QGroupBox* MakeFrame(QWidget* parent, const char* name, int left, int top, int width, int height,
                     int captionId) {
    auto* frame = DesignControl(new QGroupBox(parent), name, {left, top, width, height}, captionId);
    // A frame without a caption is drawn flat. In fraWEP, fraProxy and fraDHCP a check box at 0,0
    // takes the place of the caption.
    if (captionId == 0) {
        frame->setFlat(true);
    }
    return frame;
}

// A caption needs its whole text: the control grows to it, away from the side its text keeps to, and
// stays centred on its row when it grows in height. Wrapped text grows downwards.
void FitCaption(QWidget* control) {
    QRect at = control->geometry();
    const auto* label = qobject_cast<QLabel*>(control);
    if (label != nullptr && label->wordWrap()) {
        // Only ever grows: a text that needs less than the design height leaves the label as it
        // is.
        at.setHeight(std::max(at.height(), label->heightForWidth(at.width())));
        control->setGeometry(at);
        return;
    }
    const QSize need = control->sizeHint();
    if (need.width() > at.width()) {
        if (label != nullptr && (label->alignment() & Qt::AlignRight)) {
            // QRect::right() is one less than the real edge. A label at x 100 with width 50 has
            // right() 149; if it needs 80, its left becomes 149 + 1 - 80 = 70 and its right edge
            // stays.
            at.setLeft(at.right() + 1 - need.width());
        } else {
            at.setWidth(need.width());
        }
    }
    if (need.height() > at.height()) {
        // Half of the growth goes upwards: from height 20 to 26 the control moves up by 3, so its
        // middle stays on the row.
        at.translate(0, -(need.height() - at.height()) / 2);
        at.setHeight(need.height());
    }
    control->setGeometry(at);
}

// Call it only while an exception is being handled: the bare throw raises that exception again to
// learn its type, and without one it would end the program. A ZubiError is reported with its own
// number, anything else as 51.
QString ErrorDetails() {
    try {
        throw;
    } catch (const ZubiError& e) {
        return QStringLiteral("Nr %1: %2").arg(e.Number()).arg(e.Description());
    } catch (const std::exception& e) {
        return QStringLiteral("Nr 51: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("Nr 51: Internal error");
    }
}
} // namespace

frmProfiles::frmProfiles(QWidget* parent) : QDialog(parent) {
    DialogFrame::Apply(this);
    setObjectName(QStringLiteral("frmProfiles"));
    setModal(true);
    setProperty("Tag", QString::number(kTitleProfiles));
    setWindowTitle(QStringLiteral("Wireless Audio Adapter Profiles"));
    setFixedSize(Twips::ToPixelsX(9660), Twips::ToPixelsY(6270));
    BuildControls();
}

frmProfiles::~frmProfiles() = default;

// Positions and sizes are design values in twips, relative to the parent given. The signals are
// connected at the end, when the controls that the handlers touch exist.
void frmProfiles::BuildControls() {
    // Everything sits on one body, so that a write can disable the window's controls while the
    // command dialog, a child of this window, stays usable.
    body = DesignControl(new QWidget(this), "body", {0, 0, 9660, 6270});

    Label1 = MakeLabel(body, "Label1", 120, 195, 2310, 300, 3201);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ebZubName = MakeBox(body, "ebZubName", 2520, 188, 3555, 300, 3279, 32);
    cmdApplyName = DesignControl(new QPushButton(body), "cmdApplyName", {6120, 190, 840, 315}, 3248, 3295);
    cmdApplyName->setEnabled(false);
    Image1 = DesignControl(new QLabel(body), "Image1", {7320, 210, 240, 240});
    Image1->setScaledContents(true);
    lblActivePicture = MakeLabel(body, "lblActivePicture", 7635, 210, 1935, 255, 3229);

    tbsProfiles = DesignControl(new QTabBar(body), "tbsProfiles", {120, 560, 9450, 400});
    tbsProfiles->setExpanding(false);
    tbsProfiles->setDrawBase(true);

    Frame2 = MakeFrame(body, "Frame2", 240, 980, 4455, 754, 3263);
    MakeLabel(Frame2, "Label2", 120, 276, 1305, 240, 3203);
    ebName = MakeBox(Frame2, "ebName", 1920, 240, 2295, 312, 3281, 32);

    fraSettings = MakeFrame(body, "fraSettings", 240, 1760, 4455, 2780, 3207);
    MakeLabel(fraSettings, "Label13", 120, 420, 1125, 180, 3208);
    ebZubSsid = MakeBox(fraSettings, "ebZubSsid", 1920, 360, 2325, 300, 3282, 32);
    ckZubAdHoc = DesignControl(new QCheckBox(fraSettings), "ckZubAdHoc", {120, 720, 2565, 300}, 3209, 3283);
    fraWEP = MakeFrame(fraSettings, "fraWEP", 120, 1080, 4200, 1540, 0);
    ckZubWep = DesignControl(new QCheckBox(fraWEP), "ckZubWep", {0, 0, 1417, 300}, 3210, 3284);
    MakeLabel(fraWEP, "Label16", 117, 364, 4030, 208, 3211);
    ebZubWep = MakeBox(fraWEP, "ebZubWep", 117, 585, 3991, 300, 3285, 26);
    // A key is never shown, neither typed nor read.
    ebZubWep->setEchoMode(QLineEdit::Password);
    // The key box is off until UpdateControlStates finds the WEP box checked.
    ebZubWep->setEnabled(false);
    auto* lbKeyIndex = MakeLabel(fraWEP, "lbKeyIndex", 120, 1125, 2580, 285, 3228);
    lbKeyIndex->setToolTip(QStringLiteral("3297"));
    cbKeyIndex = DesignControl(new QComboBox(fraWEP), "cbKeyIndex", {2808, 1053, 1300, 315}, 0, 3297);
    cbKeyIndex->setEditable(false);

    fraInfo = MakeFrame(body, "fraInfo", 4800, 960, 4660, 3575, 3230);
    MakeLabel(fraInfo, "lblInfo1", 120, 360, 4335, 975, 3231)->setWordWrap(true);
    MakeLabel(fraInfo, "lblInfo2", 120, 1440, 4335, 855, 3232)->setWordWrap(true);
    MakeLabel(fraInfo, "lblInfo3", 120, 2400, 4335, 855, 3233)->setWordWrap(true);

    fraProxy = MakeFrame(body, "fraProxy", 4800, 980, 4665, 1335, 0);
    cbUseProxy = DesignControl(new QCheckBox(fraProxy), "cbUseProxy", {0, 0, 1768, 364}, 3212, 3286);
    MakeLabel(fraProxy, "lbProxyServer", 120, 540, 1185, 300, 3213);
    ebProxyServer =
        MakeBox(fraProxy, "ebProxyServer", 1800, 480, 2685, 312, 3287, 255, QStringLiteral("0.0.0.0"));
    MakeLabel(fraProxy, "Label3", 120, 900, 1410, 300, 3214);
    ebProxyPort = MakeBox(fraProxy, "ebProxyPort", 1800, 840, 885, 312, 3288, 5, QStringLiteral("80"));

    fraDHCP = MakeFrame(body, "fraDHCP", 4800, 2360, 4665, 2175, 0);
    cbDHCP = DesignControl(new QCheckBox(fraDHCP), "cbDHCP", {0, 0, 1651, 364}, 3215, 3289);
    cbDHCP->setChecked(true);
    const char* boxNames[] = {"ebIPAddress", "ebNetmask", "ebGateway", "ebDNS1", "ebDNS2"};
    const char* labelNames[] = {"lbIPAddress", "lbNetmask", "lbGateway", "lbDNS1", "lbDNS2"};
    const int boxTops[] = {360, 705, 1050, 1395, 1755};
    const int labelTops[] = {420, 780, 1125, 1470, 1815};
    // One loop fills the five members. Their order is that of the address arrays, which
    // ShowAddresses and ShownValues rely on, and the text ids run along with it: tips 3290 to
    // 3294, labels 3216 to 3220.
    QLineEdit** boxes[] = {&ebIPAddress, &ebNetmask, &ebGateway, &ebDNS1, &ebDNS2};
    for (int i = 0; i < ProfileSettings::kAddressCount; ++i) {
        *boxes[i] = MakeBox(fraDHCP, boxNames[i], 1800, boxTops[i], 2685, 312, 3290 + i, 15,
                            QStringLiteral("0.0.0.0"));
        MakeLabel(fraDHCP, labelNames[i], 240, labelTops[i], 1500, 300, 3216 + i);
    }

    Frame1 = MakeFrame(body, "Frame1", 240, 4560, 9230, 1060, 0);
    lbWarning = MakeLabel(Frame1, "lbWarning", 120, 200, 8970, 315, 3204);
    lbWarning->setAlignment(Qt::AlignCenter);
    lbWarning->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    cmdApply = DesignControl(new QPushButton(Frame1), "cmdApply", {120, 600, 1200, 335}, 3246, 3295);
    cmdRefresh = DesignControl(new QPushButton(Frame1), "cmdRefresh", {1380, 600, 1200, 335}, 3249, 3313);
    cbActive = DesignControl(new QPushButton(Frame1), "cbActive", {7860, 600, 1200, 335}, 3202, 3280);
    cbActive->setCheckable(true);
    cbActive->setEnabled(false);

    lblEditWarning = MakeLabel(body, "lblEditWarning", 240, 5880, 5295, 255, 3250);
    lblEditWarning->setAlignment(Qt::AlignCenter);
    lblEditWarning->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    lblEditWarning->hide();
    cmdClose = DesignControl(new QPushButton(body), "cmdClose", {7080, 5880, 1200, 335}, 3251);
    cmdHelp = DesignControl(new QPushButton(body), "cmdHelp", {8370, 5880, 1200, 335}, 1502);
    cmdOK = DesignControl(new QPushButton(body), "cmdOK", {5760, 5520, 1200, 335}, 1501);
    cmdOK->hide();
    cmdCancel = DesignControl(new QPushButton(body), "cmdCancel", {7050, 5520, 1200, 335}, 1500);
    cmdCancel->hide();
    // Push buttons in a QDialog are auto-default from the start, and Enter in an edit box would
    // press one of them. findChildren sees only what exists, so this has to stay behind the last
    // button.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }

    // The user's edits only: the window's own changes to its controls raise none of these, and it
    // reaches the end states that the handlers would give itself.
    connect(tbsProfiles, &QTabBar::currentChanged, this, &frmProfiles::tbsProfiles_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmProfiles::cmdRefresh_Click);
    connect(cbActive, &QPushButton::clicked, this, &frmProfiles::cbActive_Click);
    connect(cmdApplyName, &QPushButton::clicked, this, &frmProfiles::cmdApplyName_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmProfiles::cmdApply_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmProfiles::cmdClose_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmProfiles::cmdHelp_Click);
    connect(cbDHCP, &QCheckBox::clicked, this, &frmProfiles::cbDHCP_Click);
    connect(cbKeyIndex, &QComboBox::activated, this, &frmProfiles::cbKeyIndex_Click);
    connect(ebZubName, &QLineEdit::textEdited, this, &frmProfiles::ebZubName_Change);
    for (QLineEdit* box :
         {ebName, ebZubSsid, ebProxyServer, ebProxyPort, ebIPAddress, ebNetmask, ebGateway, ebDNS1, ebDNS2}) {
        connect(box, &QLineEdit::textEdited, this, &frmProfiles::SettingChanged);
    }
    connect(ckZubAdHoc, &QCheckBox::clicked, this, &frmProfiles::SettingChanged);
    connect(cbUseProxy, &QCheckBox::clicked, this, &frmProfiles::SettingChanged);
    // The flag is raised before SettingChanged, because that validates at once and ShownValues
    // passes the flag on to the check.
    const auto wepChanged = [this] {
        m_boWepChanged = true;
        SettingChanged();
    };
    connect(ckZubWep, &QCheckBox::clicked, this, wepChanged);
    connect(ebZubWep, &QLineEdit::textEdited, this, wepChanged);
}

// Only a pointer to the device is kept, so it must stay alive while the window is in use.
void frmProfiles::Init(clsZub& ZubToEdit) {
    m_Zub = &ZubToEdit;
    // The first read runs before the window is shown: placed now, its command dialog stands over the
    // owner instead of in the corner of the screen.
    adjustPosition(parentWidget());
    // Placing the window by code marks it as moved, and QDialog does not centre a moved window
    // when it is shown. Cleared, the mark lets it be centred again with the width that FitLayout
    // has given it.
    setAttribute(Qt::WA_Moved, false);
    Form_Load();
    // An editor whose first read failed closes before the user can use it.
    if (m_boLoadedOnce && !closing_) {
        // done() called before exec would not keep exec from opening the window; closing_ carries
        // that decision from Form_Load to here.
        exec();
    }
}

// Prepares texts, tabs and layout, then reads the active profile. m_boLoadedOnce is false until a
// read succeeds, which keeps SettingChanged idle and tells Init whether to show the window.
void frmProfiles::Form_Load() {
    try {
        m_boLoadedOnce = false;
        m_boBusy = false;
        modZubi::LocalizeForm(*this);
        const QPixmap marker = basUtils::LoadResPictureWrapper(kMarkerPicture, basUtils::vbResBitmap);
        Image1->setPixmap(marker);
        {
            // QTabBar also reports a changed current tab when code adds, removes or selects one;
            // unblocked, each such step could start a read of a profile.
            const QSignalBlocker quiet(tbsProfiles);
            while (tbsProfiles->count() > 0) {
                tbsProfiles->removeTab(0);
            }
            // The bound is included: tab 0 is the factory profile, which NumProfiles does not
            // count. With NumProfiles 4 there are five tabs, 0 to 4, and the tab index is the
            // profile number.
            for (int i = 0; i <= m_Zub->NumProfiles; ++i) {
                tbsProfiles->addTab(QStringLiteral("Profile %1").arg(i));
            }
        }
        // Measures translated captions and tabs, so it must follow LocalizeForm and the loop that
        // adds the tabs.
        FitLayout();
        MarkActiveTab(m_Zub->ActiveProfile);
        cbKeyIndex->clear();
        // The order of the items counts: their index, 0 to 3, goes into the values to write as
        // keyIndex.
        for (int id = 3240; id <= 3243; ++id) {
            cbKeyIndex->addItem(Text(id));
        }
        cbKeyIndex->setCurrentIndex(0);
        m_BoldFont = ebZubName->font();
        m_BoldFont.setBold(true);
        ebZubName->setFont(m_BoldFont);
        lblEditWarning->setFont(m_BoldFont);
        ebZubName->setText(m_Zub->Name);
        m_boNameChanged = false;
        cmdApplyName->setEnabled(false);
        cmdApply->setEnabled(false);
        lbWarning->hide();
        const int active = m_Zub->ActiveProfile;
        // An active profile of 0 and one without a tab, such as 7 when NumProfiles is 4, both open
        // the factory tab, which is already the current one after the tabs were added.
        if (active >= 1 && active <= m_Zub->NumProfiles) {
            {
                const QSignalBlocker quiet(tbsProfiles);
                tbsProfiles->setCurrentIndex(active);
            }
            // Called directly because the signal was blocked. It reads nothing if m_iShownProfile
            // already equals this index.
            tbsProfiles_Click(active);
        } else {
            ActivateProfile(0);
        }
        m_boSettingsChanged = false;
        UpdateControlStates();
    } catch (...) {
        ShowUnknownErrorAndClose();
    }
}

// Makes room for translated texts that are longer than the design allows: first each caption, then
// the name's row, then the tab bar and with it the window.
void frmProfiles::FitLayout() {
    // The search goes through all levels, so captions inside the frames are included. Image1 is a
    // label too but holds a picture, and keeps its design size.
    for (QWidget* control : body->findChildren<QWidget*>()) {
        if (control != Image1 && (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control))) {
            FitCaption(control);
        }
    }
    // The name's caption grows leftwards; where the window's margin stops it, its row moves right.
    const int margin = tbsProfiles->x();
    if (Label1->x() < margin) {
        // With the margin at 8 and the caption grown out to -12, the whole row moves right by 20.
        const int shift = margin - Label1->x();
        for (QWidget* control :
             std::initializer_list<QWidget*>{Label1, ebZubName, cmdApplyName, Image1, lblActivePicture}) {
            control->move(control->x() + shift, control->y());
        }
        // The last label of the row takes what is left up to the margin, but no less than its text
        // needs.
        lblActivePicture->resize(
            std::max(lblActivePicture->sizeHint().width(), body->width() - margin - lblActivePicture->x()),
            lblActivePicture->height());
    }

    // Every tab readable without scroll arrows, with room for the active profile's marker on one of
    // them: the tab bar takes the width its tabs need, and the window grows with it when it must.
    tbsProfiles->setTabIcon(0, basUtils::LoadResPictureWrapper(kMarkerPicture, basUtils::vbResBitmap));
    // Measured while tab 0 wears the marker for a moment, so the hint includes its room. The icon
    // comes off again at once, and MarkActiveTab sets the real one later.
    const QSize need = tbsProfiles->sizeHint();
    tbsProfiles->setTabIcon(0, QIcon());
    // The bottom edge of the bar stays, as the frames begin below it. A bar at y 40 with height 28
    // has bottom() 67; if the tabs need 34, the new top is 67 + 1 - 34 = 34.
    QRect bar = tbsProfiles->geometry();
    // Taken before the bar changes, so that a widened window keeps the same space to its right.
    const int rightMargin = width() - (bar.right() + 1);
    // Taller tabs grow upwards, into the room below the name's row.
    bar.setTop(bar.bottom() + 1 - std::max(bar.height(), need.height()));
    bar.setWidth(std::max(bar.width(), need.width()));
    tbsProfiles->setGeometry(bar);
    const int windowWidth = std::max(width(), bar.right() + 1 + rightMargin);
    setFixedSize(windowWidth, height());
    // The body must follow the window, since it clips the tab bar that lies on it.
    body->resize(windowWidth, body->height());
}

// For failures after which the editor cannot go on. It may be called from a catch block only,
// because ErrorDetails raises the current exception again. closing_ is set for the case that this
// happens inside Form_Load, before exec.
void frmProfiles::ShowUnknownErrorAndClose() {
    const QString details = ErrorDetails();
    UserPrompt::Show(Text(kTextUnknownFormError) + QLatin1Char('\n') + details, AppInfo::Title());
    closing_ = true;
    done(QDialog::Rejected);
}

void frmProfiles::MarkActiveTab(int activeProfile) {
    const QIcon marker(basUtils::LoadResPictureWrapper(kMarkerPicture, basUtils::vbResBitmap));
    for (int i = 0; i < tbsProfiles->count(); ++i) {
        // All tabs are gone through, so the marker also leaves the tab that had it before.
        tbsProfiles->setTabIcon(i, i == activeProfile ? marker : QIcon());
    }
    // A number without a tab, including the -1 of an unknown active profile, is kept as -1.
    markedTab_ = activeProfile >= 0 && activeProfile < tbsProfiles->count() ? activeProfile : -1;
}

int frmProfiles::MarkedTab() const {
    return markedTab_;
}

bool frmProfiles::IsRed(const QWidget* box) {
    return box->palette().color(QPalette::Base) == QColor(255, 0, 0);
}

void frmProfiles::SetWindowEnabled(bool enabled) {
    // Each control keeps its own enabled flag beneath the body's, so enabling the body brings back
    // the state each one had and does not switch them all on.
    body->setEnabled(enabled);
}

// Works out the states afresh from the check boxes and flags, so it can be repeated at will. It
// also enables the body, whatever SetWindowEnabled(false) did before.
void frmProfiles::UpdateControlStates() {
    SetWindowEnabled(true);
    for (QWidget* control :
         std::initializer_list<QWidget*>{tbsProfiles, ebZubName, cmdOK, cmdCancel, ebName, ebZubSsid,
                                         fraSettings, fraWEP, fraProxy, fraDHCP}) {
        control->setEnabled(true);
    }
    const bool wep = ckZubWep->isChecked();
    ebZubWep->setEnabled(wep);
    // The lock is set for the factory profile by ApplyPresentation; without it a checked WEP box
    // would open the index there.
    cbKeyIndex->setEnabled(wep && !keyIndexLocked_);
    ebProxyServer->setEnabled(cbUseProxy->isChecked());
    ebProxyPort->setEnabled(cbUseProxy->isChecked());
    for (QLineEdit* box : {ebIPAddress, ebNetmask, ebGateway, ebDNS1, ebDNS2}) {
        box->setEnabled(!cbDHCP->isChecked());
    }
    // A profile that could not be read is no profile to make active.
    cbActive->setEnabled(m_boValidProfile && !m_boSettingsChanged && !cbActive->isChecked());
}

// The common end of each user edit to the profile's settings. Failures are swallowed here, since
// it runs on each keystroke.
void frmProfiles::SettingChanged() {
    if (!m_boLoadedOnce) {
        return;
    }
    try {
        // First, because both calls below read it: UpdateControlStates for cbActive,
        // ValidateSettings for Apply.
        m_boSettingsChanged = true;
        UpdateControlStates();
        ValidateSettings();
        // Last, because ValidateSettings hides this label when the profile shown is not a valid
        // one.
        lbWarning->show();
    } catch (...) {
    }
}

void frmProfiles::cbDHCP_Click() {
    try {
        // The addresses are exchanged before SettingChanged, which then judges the ones now on
        // screen.
        ShowAddresses();
    } catch (...) {
        return;
    }
    SettingChanged();
}

void frmProfiles::cbKeyIndex_Click() {
    StatusDisplay(QStringLiteral("cbKeyIndex_Click"), basDebug::WATCH);
    // Choosing another index counts as a change to the WEP settings, even when the key itself is
    // untouched.
    m_boWepChanged = true;
    SettingChanged();
}

// Leaves m_boSettingsChanged alone: a typed device name neither enables the profile's Apply nor
// causes the question on a change of tab.
void frmProfiles::ebZubName_Change() {
    m_boNameChanged = true;
    ValidateName();
}

// The choice between the static and the current addresses depends on the DHCP box and on whether
// the shown profile is the active one. Both sets come from the last read, so a click on DHCP
// replaces addresses typed since then.
void frmProfiles::ShowAddresses() {
    const ProfileSettings::Addresses shown = ProfileSettings::ShownAddresses(
        cbDHCP->isChecked(), m_iShownProfile == m_iActiveProfile, m_strStatic, m_strCurrent);
    QLineEdit* boxes[] = {ebIPAddress, ebNetmask, ebGateway, ebDNS1, ebDNS2};
    for (int i = 0; i < ProfileSettings::kAddressCount; ++i) {
        boxes[i]->setText(shown[static_cast<size_t>(i)]);
    }
}

bool frmProfiles::ActivateProfileOfTab(int index) {
    return ActivateProfile(static_cast<int16_t>(index));
}

void frmProfiles::tbsProfiles_Click(int index) {
    try {
        StatusDisplay(QStringLiteral("tbsProfiles_Click: tbsProfiles.SelectedItem.caption=") +
                          tbsProfiles->tabText(index),
                      basDebug::WATCH);
        // Both are taken now, because the read overwrites the members.
        const bool wasValid = m_boValidProfile;
        const int previous = m_iShownProfile;
        // Choosing the tab already shown reads nothing; reading it again is what Refresh is for.
        if (index == previous) {
            return;
        }
        const bool ok = ActivateProfileOfTab(index);
        if (!ok && m_boBusy) {
            // Refused while another profile is read: the tab strip goes back to that profile's tab,
            // which the view shows once the read ends. Quietly: moving it back chooses no tab.
            const QSignalBlocker quiet(tbsProfiles);
            tbsProfiles->setCurrentIndex(m_iShownProfile);
            return;
        }
        // Two cases meet here, say on the way from tab 2 to tab 3. If the user kept the unsaved
        // edits, m_iShownProfile is still 2, and the call below returns at once with the edits
        // intact. If the read of 3 failed, the call reads 2 again. Should that fail too, wasValid
        // is false in the inner call and it stops there.
        if (!ok && wasValid) {
            {
                const QSignalBlocker quiet(tbsProfiles);
                tbsProfiles->setCurrentIndex(previous);
            }
            tbsProfiles_Click(previous);
        }
    } catch (...) {
    }
}

// Goes past the same-tab test in tbsProfiles_Click, so the current profile is really read again.
// Unsaved edits still bring up the question in ActivateProfile.
void frmProfiles::cmdRefresh_Click() {
    StatusDisplay(QStringLiteral("cmdRefresh_Click"), basDebug::WATCH);
    ActivateProfileOfTab(tbsProfiles->currentIndex());
}

// Carries out one command under its own command dialog and returns whether it succeeded. m_Zub
// must be set, which Init does before anything is sent.
bool frmProfiles::SendCommand(const clsPayload& payload, uint8_t type, clsSnapResponse& answer, int titleId,
                              bool reading) {
    frmCommand fCmd(this);
    if (reading) {
        return fCmd.InitSendCustom(*m_Zub, payload, type, answer, Text(titleId), kReadRetries, false,
                                   kReadAckTimeout);
    }
    return fCmd.InitSend(*m_Zub, payload, type, answer, Text(titleId), true);
}

// Reads a profile from the device into the window and returns true once its values are in. It
// returns false early, with the boxes untouched, when the user keeps unsaved edits or a read is
// already running.
bool frmProfiles::ActivateProfile(int16_t profile) {
    // Asked before anything is cleared, so that a refusal costs no edits. Any answer but Ok counts
    // as a refusal.
    if (m_boSettingsChanged && UserPrompt::Show(OwnText(kTextUnsavedSwitch), Text(kTitleUnsavedSwitch),
                                                UserPrompt::Buttons::OkCancel) != UserPrompt::Answer::Ok) {
        return false;
    }
    SetWindowEnabled(false);
    // A second call can arrive while SendCommand waits for the device. It must not touch the
    // members of the read in progress, which also ends the disabled state.
    if (m_boBusy) {
        StatusDisplay(QStringLiteral("Cannot read profile data while a transaction is in progress!"),
                      basDebug::WARNING);
        return false;
    }
    bool result = false;
    try {
        // Invalid until the answer is in, so that neither a check during the read nor one after a
        // failed read offers anything for writing.
        m_boValidProfile = false;
        m_boBusy = true;
        // Set before the send, because FillFromAnswer compares the active profile with it and
        // names its tab.
        m_iShownProfile = profile;
        m_boSettingsChanged = false;
        m_boWepChanged = false;
        UpdateControlStates();
        const clsPayload request = ProfileSettings::ReadRequest(m_Zub->ProtocolVersion, profile);

        // A device name typed and not yet applied is the user's, not the view's: no read replaces it.
        if (!m_boNameChanged) {
            ebZubName->setText(
                basUtils::LoadResStringWrapper(kTextUnavailable, QStringLiteral("<unavailable>")));
        }
        // Emptied before the read, so that no text of the profile shown before survives in a box
        // for which the answer brings nothing.
        ebZubWep->clear();
        cbKeyIndex->setCurrentIndex(0);
        for (QLineEdit* box : {ebProxyServer, ebProxyPort, ebIPAddress, ebNetmask, ebGateway, ebDNS1, ebDNS2,
                               ebName, ebZubSsid}) {
            box->clear();
        }
        m_strStatic = {};
        m_strCurrent = {};
        // No profile: if the read fails or the answer does not name the active one, no tab gets
        // the marker.
        m_iActiveProfile = -1;

        clsSnapResponse answer;
        if (SendCommand(request, FRAME_READ, answer, kTitleReading, true)) {
            FillFromAnswer(answer);
            result = true;
            m_boLoadedOnce = true;
            m_boValidProfile = true;
        } else {
            UserPrompt::Show(Text(kTextFailedAccess), Text(kTitleProfiles), UserPrompt::Buttons::Ok,
                             UserPrompt::Icon::Exclamation);
            ShowNoCommunication();
        }
        // Also runs after a failed read, where the -1 takes the marker away.
        MarkActiveTab(m_iActiveProfile);
        lbWarning->hide();
        UpdateControlStates();
        // Cleared a second time, so that nothing entered while the read was running counts as an
        // edit of the values just filled in.
        m_boSettingsChanged = false;
        m_boWepChanged = false;
        // Must come before ValidateSettings, which refuses to judge while this is set.
        m_boBusy = false;
        ValidateSettings();
        // Follows the check, because PaintChecked goes by the read-only state that the profile
        // shown before has left; this sets the state and the colours of the name, SSID and key
        // boxes for the new one.
        ApplyPresentation(profile);
        SetWindowEnabled(true);
        return result;
    } catch (...) {
        // If the failure came after the boxes were filled, result is already true and is returned
        // as such.
        LogCaughtError(StatusDisplay, QStringLiteral("ActivateProfile"));
        UpdateControlStates();
        m_boBusy = false;
        SetWindowEnabled(true);
        return result;
    }
}

// Most fields of the answer are optional, and one that is absent leaves its control alone: a box
// stays empty as ActivateProfile left it, a check box keeps its state. The setters used here do
// not raise the edit handlers.
void frmProfiles::FillFromAnswer(const clsSnapResponse& response) {
    const ProfileSettings::Answer a = ProfileSettings::ReadAnswer(
        response, basUtils::LoadResStringWrapper(kTextNotAvailable, QStringLiteral("Not Available")));
    // The device object takes the name even when the box keeps one that the user has typed.
    m_Zub->Name = a.deviceName;
    if (!m_boNameChanged) {
        ebZubName->setText(a.deviceName);
    }
    // The limit is set before the text, which would otherwise be cut to the old one. With a field
    // length of 32 and a name of 40 characters it becomes 40.
    if (a.proxyServerMaxLength) {
        // A name longer than its field is meant for is shown, and written back, whole: the box would cut it.
        const int shown = a.proxyServer ? static_cast<int>(a.proxyServer->size()) : 0;
        ebProxyServer->setMaxLength(std::max(*a.proxyServerMaxLength, shown));
    }
    if (a.proxyServer) {
        ebProxyServer->setText(*a.proxyServer);
    }
    if (a.proxyPort) {
        ebProxyPort->setText(*a.proxyPort);
    }
    if (a.useProxy) {
        cbUseProxy->setChecked(*a.useProxy);
    }
    if (a.dhcp) {
        cbDHCP->setChecked(*a.dhcp);
    }
    if (a.activeProfile) {
        m_iActiveProfile = *a.activeProfile;
        // The button stays pressed for the profile that is active, and UpdateControlStates then
        // disables it.
        cbActive->setChecked(m_iActiveProfile == m_iShownProfile);
    }
    m_strCurrent = a.current;
    m_strStatic = a.statics;
    // Placed here because it needs the DHCP box, the active profile and both address sets, all
    // filled above.
    ShowAddresses();
    if (a.profileName) {
        ebName->setText(*a.profileName);
        // The tab of the profile read, whichever tab is selected meanwhile.
        tbsProfiles->setTabText(m_iShownProfile, QStringLiteral("Profile %1").arg(m_iShownProfile));
    }
    if (a.ssid) {
        ebZubSsid->setText(*a.ssid);
    }
    if (a.adHoc) {
        ckZubAdHoc->setChecked(*a.adHoc);
    }
    if (a.wep) {
        ckZubWep->setChecked(*a.wep);
        if (*a.wep) {
            // A fixed text that shows that a key is set, not the key itself. It does not raise
            // m_boWepChanged, by which ShownValues lets the check and the write tell it from a key
            // that was typed.
            ebZubWep->setText(Text(kTextHiddenKey));
        }
    }
}

// Profile 0 is the factory profile: it gets explanations in place of the proxy and address frames,
// and its values cannot be changed.
void frmProfiles::ApplyPresentation(int16_t profile) {
    const bool factory = profile == 0;
    // The frames share one place: the one not shown is hidden, not stacked behind the other, which
    // would paint through it and, hidden only by its sibling, still take the keyboard focus.
    fraInfo->setVisible(factory);
    fraProxy->setVisible(!factory);
    fraDHCP->setVisible(!factory);
    for (QLineEdit* box : {ebName, ebZubSsid, ebZubWep}) {
        // Read-only and not disabled, so the text can still be selected.
        box->setReadOnly(factory);
        Paint(box, factory ? Colour::ButtonFace : Colour::Window);
    }
    // Remembered, because UpdateControlStates sets the combo box again on later occasions and
    // would unlock it.
    keyIndexLocked_ = factory;
    cbKeyIndex->setEnabled(ckZubWep->isChecked() && !factory);
    ckZubAdHoc->setEnabled(!factory);
    ckZubWep->setEnabled(!factory);
}

// Used both for the check and for the payload, so the two read the controls in the same way.
ProfileSettings::Values frmProfiles::ShownValues() const {
    ProfileSettings::Values v;
    v.profileName = ebName->text();
    v.ssid = ebZubSsid->text();
    v.adHoc = ckZubAdHoc->isChecked();
    v.wep = ckZubWep->isChecked();
    v.wepChanged = m_boWepChanged;
    v.wepKey = ebZubWep->text();
    v.keyIndex = cbKeyIndex->currentIndex();
    v.useProxy = cbUseProxy->isChecked();
    v.proxyServer = ebProxyServer->text();
    v.proxyPort = ebProxyPort->text();
    v.dhcp = cbDHCP->isChecked();
    // The same order as the boxes in ShowAddresses.
    v.addresses = {ebIPAddress->text(), ebNetmask->text(), ebGateway->text(), ebDNS1->text(), ebDNS2->text()};
    return v;
}

// Returns true only if the shown values may be written. On the way it colours the boxes, sets
// Apply and cbActive and updates the refusal line, so it is called for these effects as well as
// for its result.
bool frmProfiles::ValidateSettings() {
    if (m_boBusy) {
        StatusDisplay(
            QStringLiteral("ValidateSettings: cannot validate settings while a transaction is in progress.  "
                           "Validation should be called (again) after transaction is complete."),
            basDebug::TRACE);
        return false;
    }
    if (!m_boValidProfile) {
        ShowNoCommunication();
        // Nothing that was not read is offered for writing.
        cmdApply->setEnabled(false);
        cbActive->setEnabled(false);
        StatusDisplay(
            QStringLiteral("ValidateSettings: cannot validate settings - invalid profile displayed!"),
            basDebug::WARNING);
        return false;
    }
    try {
        using namespace ProfileSettings;
        const Check check = Validate(ShownValues(), LabelText);
        const std::pair<QWidget*, uint32_t> boxes[] = {
            {ebZubWep, WepKeyBox},       {cbKeyIndex, KeyIndexBox},
            {ebIPAddress, IPAddressBox}, {ebNetmask, NetmaskBox},
            {ebGateway, GatewayBox},     {ebDNS1, DNS1Box},
            {ebDNS2, DNS2Box},           {ebProxyServer, ProxyServerBox},
            {ebProxyPort, ProxyPortBox}, {ebName, ProfileNameBox},
            {ebZubSsid, SsidBox}};
        for (const auto& [box, field] : boxes) {
            // The mask holds one bit for each box. If just the netmask bit is set, ebNetmask turns
            // red and the other boxes go back to their normal colour, which also clears marks of
            // an earlier check.
            PaintChecked(box, (check.refused & field) != 0);
        }
        // An empty text means that nothing is refused; ShowRefusal goes by that.
        settingsRefusal_ = check.valid ? QString() : LabelText(check.textId);
        for (const QString& warning : check.warnings) {
            StatusDisplay(warning, basDebug::WARNING);
        }
        // Valid values alone are not enough: without an edit there is nothing to write.
        cmdApply->setEnabled(check.valid && m_boSettingsChanged);
        // An unsaved edit does not keep this button off here; SetNewActiveProfile then turns the
        // request down with a message.
        cbActive->setEnabled(check.valid);
        ShowRefusal();
        return check.valid;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ValidateSettings"));
        // Values that could not be judged are never offered for writing.
        cmdApply->setEnabled(false);
        cbActive->setEnabled(false);
        settingsRefusal_ = Text(ProfileSettings::kTextUnknownError);
        ShowRefusal();
        return false;
    }
}

// Judges the device name apart from the settings and controls only its own Apply button. Without a
// valid profile it returns false even for a good name.
bool frmProfiles::ValidateName() {
    try {
        const bool valid = ProfileSettings::IsValidDeviceName(ebZubName->text());
        PaintChecked(ebZubName, !valid);
        if (!m_boValidProfile) {
            // The name is the device's, not the profile's: a name that cannot be written is refused
            // whatever the last read gave; one that can leaves the name's Apply as the read left it.
            if (!valid && cmdApplyName->isEnabled()) {
                // Records that it was this check that switched the button off. With the button on,
                // a bad and then a good name gives off and on again; if it was off from the start,
                // the flag stays false and a good name does not switch it on.
                nameApplyWithheld_ = true;
                cmdApplyName->setEnabled(false);
            } else if (valid && nameApplyWithheld_) {
                nameApplyWithheld_ = false;
                cmdApplyName->setEnabled(true);
            }
            ShowNoCommunication();
            return false;
        }
        // With a valid profile the button simply follows the name, so the memory of an earlier
        // refusal is dropped.
        nameApplyWithheld_ = false;
        cmdApplyName->setEnabled(valid);
        ShowRefusal();
        return valid;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ValidateName"));
        return false;
    }
}

// Only a name the user has typed can be refused; the text put in the box while the device is
// unavailable is not held against anyone.
bool frmProfiles::NameRefused() const {
    return m_boNameChanged && !ProfileSettings::IsValidDeviceName(ebZubName->text());
}

void frmProfiles::ShowNoCommunication() {
    // A typed name that cannot be written takes the line ahead of the failed communication.
    lblEditWarning->setText(Text(NameRefused() ? ProfileSettings::kTextInvalidDeviceName
                                               : ProfileSettings::kTextNoCommunication));
    lblEditWarning->show();
    lbWarning->hide();
}

void frmProfiles::ShowRefusal() {
    // One label for both checks: the settings' refusal first, since it stops their Apply; then a
    // typed device name that cannot be written.
    const bool nameRefused = NameRefused();
    if (!settingsRefusal_.isEmpty()) {
        lblEditWarning->setText(settingsRefusal_);
    } else if (nameRefused) {
        lblEditWarning->setText(Text(ProfileSettings::kTextInvalidDeviceName));
    } else {
        // Nothing is refused in this case, and the label is hidden below, so this text is not
        // seen.
        lblEditWarning->setText(LabelText(ProfileSettings::kTextUnknownError));
    }
    lblEditWarning->setVisible(!settingsRefusal_.isEmpty() || nameRefused);
}

// Writes the shown profile and, on success, reads it back, so the window shows what the device
// holds and not what was typed. The result is that of the write; a failure of the read after it
// does not change it.
bool frmProfiles::SaveChanges() {
    bool result = false;
    try {
        StatusDisplay(QStringLiteral("Saving profile changes for device '%1'...").arg(m_Zub->MAC),
                      basDebug::WATCH);
        // Checked again whatever the button state, as the check also fails while a read is running
        // or when the profile was never read.
        if (!ValidateSettings()) {
            StatusDisplay(
                QStringLiteral("SaveChanges: ValidateSettings failed for device'%1'.").arg(m_Zub->MAC),
                basDebug::ERROR);
            return false;
        }
        // Raised before the send, so it stands even if the write fails or throws half way.
        modZubi::gProfilesChanged = true;
        SetWindowEnabled(false);
        // An empty secondary DNS is written, and then shown, as 0.0.0.0.
        if (!cbDHCP->isChecked() && ebDNS2->text().isEmpty()) {
            ebDNS2->setText(QStringLiteral("0.0.0.0"));
        }
        const clsPayload payload =
            ProfileSettings::WritePayload(m_Zub->ProtocolVersion, m_iShownProfile, ShownValues());
        clsSnapResponse answer;
        result = SendCommand(payload, FRAME_WRITE, answer, kTitleWriting, false);
        SetWindowEnabled(true);
        if (result) {
            // Cleared first, or ActivateProfile would ask about losing edits that have just been
            // written.
            m_boSettingsChanged = false;
            ActivateProfile(m_iShownProfile);
        } else {
            // The device may not have the edits: they stay on screen, unsaved, for Apply to retry. A
            // program that ended during the write's wait said so itself: the write did not fail.
            if (!ProgramEnding()) {
                StatusDisplay(QStringLiteral("SaveChanges: fCmd.InitSend returned failure for device '%1'")
                                  .arg(m_Zub->MAC),
                              basDebug::WARNING);
            }
            UserPrompt::Show(Text(kTextCouldNotAccess), Text(kTitleProfiles), UserPrompt::Buttons::Ok,
                             UserPrompt::Icon::Exclamation);
        }
        return result;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SaveChanges"));
        SetWindowEnabled(true);
        return result;
    }
}

// Writes the device name alone, whichever profile is shown. No read follows, so unsaved edits to
// the profile stay on screen.
void frmProfiles::SaveName() {
    try {
        StatusDisplay(
            QStringLiteral("Saving profile name '%1' for device '%2'...").arg(ebZubName->text(), m_Zub->MAC),
            basDebug::WATCH);
        // Asks the rule directly and not through ValidateName, which returns false whenever no
        // valid profile is shown, although the name could still be written.
        if (!ProfileSettings::IsValidDeviceName(ebZubName->text())) {
            StatusDisplay(QStringLiteral("SaveName: ValidateName failed for device '%1'.").arg(m_Zub->MAC),
                          basDebug::ERROR);
            return;
        }
        WaitCursor wait;
        SetWindowEnabled(false);
        const clsPayload payload =
            ProfileSettings::DeviceNamePayload(m_Zub->ProtocolVersion, ebZubName->text());
        clsSnapResponse answer;
        const bool ok = SendCommand(payload, FRAME_WRITE, answer, kTitleWriting, false);
        // Raised whether or not the write succeeded.
        modZubi::gProfilesChanged = true;
        SetWindowEnabled(true);
        // The work is done: what follows is the user's, under the normal pointer.
        wait.Restore();
        if (ok) {
            // From now on a read may replace the text in the box again.
            m_boNameChanged = false;
            cmdApplyName->setEnabled(false);
        } else {
            // The name stays unsaved, and its Apply ready to try again.
            UserPrompt::Show(Text(kTextFailedAccess), Text(kTitleProfiles), UserPrompt::Buttons::Ok,
                             UserPrompt::Icon::Exclamation);
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SaveName"));
        SetWindowEnabled(true);
    }
}

// Makes a stored profile the active one on the device. On success the profile is read again, and
// the marker and the state of cbActive then come from the device's answer.
void frmProfiles::SetNewActiveProfile(int16_t NewActiveProfile) {
    try {
        // The read that follows a success would replace the edits, so they have to be saved or
        // dropped first.
        if (m_boSettingsChanged) {
            const QString text = Text(kTextUnsavedMakeActive);
            StatusDisplay(text, basDebug::ERROR);
            UserPrompt::Show(text, AppInfo::Title());
            // The click has already pressed the button; it is released again unless the profile
            // really is the active one.
            if (NewActiveProfile != m_iActiveProfile) {
                cbActive->setChecked(false);
            }
            return;
        }
        SetWindowEnabled(false);
        const clsPayload payload =
            ProfileSettings::MakeActivePayload(m_Zub->ProtocolVersion, NewActiveProfile);
        clsSnapResponse answer;
        const bool ok = SendCommand(payload, FRAME_WRITE, answer, kTitleWriting, false);
        modZubi::gProfilesChanged = true;
        SetWindowEnabled(true);
        if (ok) {
            ActivateProfile(NewActiveProfile);
        } else {
            UserPrompt::Show(Text(kTextFailedAccess), Text(kTitleProfiles), UserPrompt::Buttons::Ok,
                             UserPrompt::Icon::Exclamation);
            if (NewActiveProfile != m_iActiveProfile) {
                cbActive->setChecked(false);
                // Releasing the button by code raises no clicked signal, so the states have to be
                // brought up to date by hand; the button can then be pressed again.
                UpdateControlStates();
            }
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SetNewActiveProfile"));
        SetWindowEnabled(true);
    }
}

void frmProfiles::cbActive_Click() {
    StatusDisplay(QStringLiteral("cbActive_Click"), basDebug::WATCH);
    try {
        const int selected = tbsProfiles->currentIndex();
        // clicked arrives after the button has changed over, so isChecked gives the new state. A
        // released button asks for nothing, and the active profile needs no command.
        if (!cbActive->isChecked() || selected == m_iActiveProfile) {
            return;
        }
        // The factory profile cannot be made active with this button, so it is released without a
        // question.
        if (m_iShownProfile == 0) {
            UserPrompt::Show(Text(kTextFactoryOnlyButton), AppInfo::Title());
            cbActive->setChecked(false);
            return;
        }
        if (cbActive->isChecked()) {
            const QString question = Text(kTextConfirmMakeActive);
            const UserPrompt::Answer answer =
                UserPrompt::Show(question, QStringLiteral("WARNING"), UserPrompt::Buttons::YesNo);
            const bool yes = answer == UserPrompt::Answer::Yes;
            StatusDisplay(
                QStringLiteral("cbActive_Click: %1, user response = %2").arg(question).arg(yes ? 6 : 7),
                basDebug::WARNING);
            if (yes) {
                SetNewActiveProfile(m_iShownProfile);
            } else {
                // A No must leave the button as it was before the click.
                cbActive->setChecked(false);
            }
        }
    } catch (...) {
        ShowUnknownErrorAndClose();
    }
}

void frmProfiles::cmdApplyName_Click() {
    StatusDisplay(QStringLiteral("cmdApplyName_Click"), basDebug::WATCH);
    try {
        if (m_boNameChanged) {
            SaveName();
        }
    } catch (...) {
    }
    // Outside the try, so the body is enabled again even if an exception was swallowed above.
    SetWindowEnabled(true);
}

void frmProfiles::cmdApply_Click() {
    StatusDisplay(QStringLiteral("cmdApply_Click"), basDebug::WATCH);
    try {
        if (m_boSettingsChanged) {
            // The result is not needed here: after a failure m_boSettingsChanged is still set, and
            // the code below goes by that.
            SaveChanges();
        }
        UpdateControlStates();
        if (m_boSettingsChanged) {
            // A write that failed leaves the edits marked and Apply ready to try again.
            ValidateSettings();
            lbWarning->show();
        } else {
            lbWarning->hide();
        }
    } catch (...) {
    }
    SetWindowEnabled(true);
}

void frmProfiles::cmdClose_Click() {
    StatusDisplay(QStringLiteral("cmdClose_Click"), basDebug::WATCH);
    try {
        // Unsaved settings and an unsaved name share one question; with neither, the window closes
        // without asking.
        if ((m_boSettingsChanged || m_boNameChanged) &&
            UserPrompt::Show(Text(kTextUnsavedClose), Text(kTitleUnsavedClose),
                             UserPrompt::Buttons::OkCancel) != UserPrompt::Answer::Ok) {
            return;
        }
        // Set before done(), in the same order as in ShowUnknownErrorAndClose, so that Init does
        // not open a window that was closed already.
        closing_ = true;
        done(QDialog::Accepted);
    } catch (...) {
        ShowUnknownErrorAndClose();
    }
}

void frmProfiles::cmdHelp_Click() {
    StatusDisplay(QStringLiteral("cmdHelp_Click"), basDebug::WATCH);
    frmHelp::ShowHelp(QString());
}

// Esc takes the way of the Close button and so brings up the question about unsaved edits, which
// QDialog::reject would skip. cmdClose_Click ends in done() and not in reject(), so this cannot
// call itself.
void frmProfiles::reject() {
    cmdClose_Click();
}

void frmProfiles::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    // The base class must get the other keys, since it is what turns Esc into reject().
    QDialog::keyPressEvent(event);
}
