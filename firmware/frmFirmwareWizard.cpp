/*
 * A four-step dialog that chooses a KPF firmware file, checks it against one device, sends it
 * through a network adapter and reports the end. The constructor builds the widgets, but loading
 * waits for first use and runs step 1, so Init or InitEx must have set the device before.
 * cmdNext_Click and GotoStep move between the steps, and m_iStep holds the step reached.
 * Confirmation and transfer share one reading of the file, file_. Form_Unload releases the device
 * and an owned adapter, while m_boUploadOK stays readable after the window has closed.
 */
#include "frmFirmwareWizard.h"

#include "AppInfo.h"
#include "CaughtError.h"
#include "DesignControl.h"
#include "DialogFrame.h"
#include "ElidedText.h"
#include "FirmwareTransfer.h"
#include "KpfImage.h"
#include "LocalizeForm.h"
#include "Pictures.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "WaitCursor.h"
#include "WidgetSeams.h"
#include "ZubiError.h"
#include "basUtils.h"
#include "clsDbManager.h"
#include "clsZub.h"
#include "frmHelp.h"
#include "modNdis.h"
#include "modZubi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

#include <algorithm>
#include <exception>

namespace {

const QString kSection = QStringLiteral("Settings");
// The value is the whole path of the last accepted file. ChooseFile hands it to the file dialog as
// the start folder.
const QString kLastKpf = QStringLiteral("LastKpfDownloaded");
// Line breaks inside the wizard's texts.
const QString kCrLf = QStringLiteral("\r\n");

QString Text(int32_t id) {
    return basUtils::LoadResStringWrapper(id);
}

// The cast to unsigned shows a negative ID as its bit pattern: -1 becomes FFFFFFFF instead of
// "-1", and 26 becomes 1A.
QString Hex(int32_t value) {
    return QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

// The field has no room reserved for a terminator, so the length is passed along. The result is
// always eight characters long, zero bytes included.
QString FixedText(const std::array<uint8_t, 8>& bytes) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
}

// Without a settings database the result is a null string, so the file dialog is merely given no
// remembered place.
QString Setting(const QString& key) {
    return modZubi::gDbManager ? modZubi::gDbManager->GetSetting(AppInfo::Title(), kSection, key, QString())
                               : QString();
}

// Without a settings database the value is dropped silently, and the upload goes on all the same.
void SaveSetting(const QString& key, const QString& value) {
    if (modZubi::gDbManager) {
        modZubi::gDbManager->SaveSetting(AppInfo::Title(), kSection, key, value);
    }
}

} // namespace

// Plain pointers into the widget tree. Every widget belongs to its Qt parent, so destroying this
// struct deletes none of them. BuildControls fills all the pointers before any other method can
// run.
struct frmFirmwareWizard::Controls {
    QFrame* PictureFrame = nullptr;
    QLabel* Picture1 = nullptr;
    QFrame* fraButtons = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdFinish = nullptr;
    QStackedWidget* pages = nullptr;
    QFrame* fraStep1 = nullptr;
    QFrame* fraStep2 = nullptr;
    QFrame* fraUpload = nullptr;
    // The page of step 4, in spite of its number: step 3, the transfer, is shown on fraUpload.
    QFrame* fraStep3 = nullptr;
    QLabel* ZubLabel = nullptr;
    QLabel* lbHardwareVersion = nullptr;
    QLabel* lbFirmwareVersion = nullptr;
    QLabel* lbFirmwareDate = nullptr;
    QLabel* lblBootloaderVersion = nullptr;
    QLabel* LblWarning = nullptr;
    QLabel* lblFirmwareSelectionWarning = nullptr;
    QCheckBox* chkOverrideHardwareCompatibility = nullptr;
    QGroupBox* fraNewFirmware = nullptr;
    QLabel* lbFileName = nullptr;
    QLabel* lblNewFirmwareVersion = nullptr;
    QLabel* lblNewFirmwareDate = nullptr;
    QGroupBox* fraCurrentFirmware = nullptr;
    QLabel* lblCurrentFirmwareVersion = nullptr;
    QLabel* lblCurrentFirmwareDate = nullptr;
    QLabel* LblWarning2 = nullptr;
    QLabel* lblWarnings = nullptr;
    QCheckBox* cbUploadImageOnly = nullptr;
    QLabel* Label15 = nullptr;
    QProgressBar* EraseBar = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* DoneLabel = nullptr;
};

namespace {

// A non-empty caption wins over captionId, which serves the few labels with a fixed text and ID 0.
// Plain text format keeps Qt from reading markup into what is shown: ShowStep1 puts a text between
// angle brackets, and device and file names come from outside.
QLabel* NewLabel(QWidget* parent, const char* name, QRect twips, int captionId = 0,
                 const QString& caption = {}) {
    auto* label = DesignControl(new QLabel(caption.isEmpty() ? Text(captionId) : caption, parent), name,
                                twips, captionId);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, int left, int captionId, int tipId) {
    auto* button = DesignControl(new QPushButton(Text(captionId), parent), name, {left, 180, 1215, 300},
                                 captionId, tipId);
    // Enter presses the button that has the focus; Next, the default button, only when none has it.
    button->setAutoDefault(true);
    return button;
}

} // namespace

frmFirmwareWizard::frmFirmwareWizard(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Controls>()) {
    DialogFrame::Apply(this);
    setObjectName(QStringLiteral("frmFirmwareWizard"));
    setModal(true);
    setProperty("Tag", QStringLiteral("4000"));
    setWindowTitle(Text(4000));
    BuildControls();
}

frmFirmwareWizard::~frmFirmwareWizard() {
    // A wizard released before its window closed (never shown, or the program ending) still closes
    // the adapter it opened.
    Form_Unload();
}

// Runs once, from the constructor, and needs no device: what depends on the device or the file is
// filled in by the ShowStep methods. Positions are in twips relative to the parent widget. The
// object names matter, because Label and PageInFront work with them.
void frmFirmwareWizard::BuildControls() {
    Controls& c = *ui_;
    c.PictureFrame = DesignControl(new QFrame(this), "PictureFrame", {40, 100, 2775, 5535});
    c.Picture1 = DesignControl(new QLabel(c.PictureFrame), "Picture1", {60, 90, 2655, 5550});
    c.Picture1->setFrameShape(QFrame::Box);
    c.Picture1->setScaledContents(true);

    c.pages = new QStackedWidget(this);
    c.pages->setObjectName(QStringLiteral("pages"));
    c.pages->setGeometry(Twips::ToPixels(2880, 0, 6615, 5655));
    // The stack takes ownership of the page. The steps select pages by pointer, not by index, so
    // the order of creation only decides which page is in front at first.
    auto page = [&](const char* name) {
        auto* frame = new QFrame(c.pages);
        frame->setObjectName(QLatin1String(name));
        c.pages->addWidget(frame);
        return frame;
    };
    c.fraStep1 = page("fraStep1");
    c.fraStep2 = page("fraStep2");
    c.fraUpload = page("fraUpload");
    c.fraStep3 = page("fraStep3");

    // Step 1: the device and the choice of a file.
    QFrame* p1 = c.fraStep1;
    NewLabel(p1, "Label7", {240, 360, 6135, 495}, 4001);
    NewLabel(p1, "Label20", {234, 936, 1250, 300}, 4028);
    c.ZubLabel = NewLabel(p1, "ZubLabel", {1521, 936, 4800, 300});
    auto* hw = DesignControl(new QGroupBox(Text(4039), p1), "frmFrmHw", {234, 1290, 6097, 1755}, 4039);
    // The three arrays run in parallel: entry i of each gives the position, caption and name of
    // one row. The value labels created below repeat the same four vertical positions and must
    // move with them.
    const int rows[] = {345, 690, 1035, 1380};
    const int captions[] = {4035, 4036, 4037, 4038};
    const char* rowNames[] = {"Label4", "Label17", "Label18", "Label2"};
    for (int i = 0; i < 4; ++i) {
        NewLabel(hw, rowNames[i], {240, rows[i], 1995, 300}, captions[i]);
    }
    c.lbHardwareVersion = NewLabel(hw, "lbHardwareVersion", {2580, 345, 3375, 300});
    c.lbFirmwareVersion = NewLabel(hw, "lbFirmwareVersion", {2580, 690, 3375, 300});
    c.lbFirmwareDate = NewLabel(hw, "lbFirmwareDate", {2580, 1035, 3375, 300});
    c.lblBootloaderVersion = NewLabel(hw, "lblBootloaderVersion", {2580, 1380, 3375, 300});
    c.LblWarning = NewLabel(p1, "LblWarning", {234, 3861, 1300, 260}, 4003);
    c.LblWarning->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    c.lblFirmwareSelectionWarning =
        NewLabel(p1, "lblFirmwareSelectionWarning", {1755, 3861, 4459, 949}, 4004);
    NewLabel(p1, "Label3", {240, 5040, 5535, 375}, 4002);
    c.chkOverrideHardwareCompatibility =
        DesignControl(new QCheckBox(Text(4045), p1), "chkOverrideHardwareCompatibility",
                      {3180, 5280, 3105, 247}, 4045, 4085);
    c.chkOverrideHardwareCompatibility->setLayoutDirection(Qt::RightToLeft);
    // ShowStep1 reveals the box in engineering mode only. Hidden, it stays unticked unless the
    // program ticks it, and its state is still consulted by the file choice, the confirmation and
    // the transfer.
    c.chkOverrideHardwareCompatibility->setVisible(false);

    // Step 2: the confirmation.
    QFrame* p2 = c.fraStep2;
    c.fraNewFirmware =
        DesignControl(new QGroupBox(Text(4005), p2), "fraNewFirmware", {120, 180, 6210, 1635}, 4005);
    c.lbFileName = NewLabel(c.fraNewFirmware, "lbFileName", {120, 360, 5790, 480});
    NewLabel(c.fraNewFirmware, "Label14", {240, 795, 2160, 255}, 4007);
    c.lblNewFirmwareVersion = NewLabel(c.fraNewFirmware, "lblNewFirmwareVersion", {2580, 795, 3495, 255});
    NewLabel(c.fraNewFirmware, "Label25", {240, 1140, 2175, 300}, 0, QStringLiteral("Software Date"));
    c.lblNewFirmwareDate = NewLabel(c.fraNewFirmware, "lblNewFirmwareDate", {2580, 1140, 3495, 300});
    c.fraCurrentFirmware = DesignControl(new QGroupBox(QStringLiteral("Current ZUB firmware"), p2),
                                         "fraCurrentFirmware", {120, 1920, 6210, 1095});
    NewLabel(c.fraCurrentFirmware, "Label23", {240, 330, 2295, 300}, 0, QStringLiteral("Software Version"));
    c.lblCurrentFirmwareVersion =
        NewLabel(c.fraCurrentFirmware, "lblCurrentFirmwareVersion", {2580, 330, 3495, 360});
    NewLabel(c.fraCurrentFirmware, "Label22", {240, 675, 2295, 300}, 0, QStringLiteral("Software Date"));
    c.lblCurrentFirmwareDate =
        NewLabel(c.fraCurrentFirmware, "lblCurrentFirmwareDate", {2580, 675, 3495, 300});
    c.LblWarning2 = NewLabel(p2, "LblWarning2", {240, 3180, 4500, 255}, 4003);
    c.LblWarning2->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    c.lblWarnings = NewLabel(p2, "lblWarnings", {240, 3480, 6015, 1755}, 4008);
    c.cbUploadImageOnly = DesignControl(new QCheckBox(Text(4026), p2), "cbUploadImageOnly",
                                        {3180, 5325, 3105, 247}, 4026, 4085);
    c.cbUploadImageOnly->setLayoutDirection(Qt::RightToLeft);
    c.cbUploadImageOnly->setVisible(false);
    c.cbUploadImageOnly->setEnabled(false);
    NewLabel(p2, "Label8", {240, 5340, 5835, 255}, 4009);

    // Step 3: the transfer.
    QFrame* p3 = c.fraUpload;
    c.Label15 = NewLabel(p3, "Label15", {234, 234, 5512, 832}, 4017);
    c.Label15->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    NewLabel(p3, "Label10", {234, 1053, 5356, 377}, 4011);
    c.EraseBar = DesignControl(new QProgressBar(p3), "EraseBar", {234, 1404, 5629, 299});
    c.EraseBar->setTextVisible(false);
    NewLabel(p3, "Label12", {234, 1768, 5590, 260}, 4012);
    c.bar = DesignControl(new QProgressBar(p3), "bar", {234, 2106, 5629, 299});
    c.bar->setTextVisible(false);
    c.DoneLabel = NewLabel(p3, "DoneLabel", {234, 5044, 5824, 377}, 4013);

    // Step 4: the end.
    NewLabel(c.fraStep3, "Label6", {240, 240, 4575, 495}, 4016);
    NewLabel(c.fraStep3, "Label9", {240, 720, 6135, 1215}, 4029);

    c.fraButtons = DesignControl(new QFrame(this), "fraButtons", {0, 5640, 9495, 495});
    c.cmdHelp = NewButton(c.fraButtons, "cmdHelp", 105, 1502, 4080);
    c.cmdCancel = NewButton(c.fraButtons, "cmdCancel", 2760, 1500, 4081);
    c.cmdPrevious = NewButton(c.fraButtons, "cmdPrevious", 5400, 1505, 4082);
    c.cmdNext = NewButton(c.fraButtons, "cmdNext", 6600, 1504, 4083);
    c.cmdNext->setDefault(true);
    c.cmdFinish = NewButton(c.fraButtons, "cmdFinish", 8100, 1507, 4084);
    c.cmdPrevious->setEnabled(false);
    c.cmdFinish->setEnabled(false);

    connect(c.cmdHelp, &QPushButton::clicked, this, &frmFirmwareWizard::cmdHelp_Click);
    connect(c.cmdCancel, &QPushButton::clicked, this, &frmFirmwareWizard::cmdCancel_Click);
    connect(c.cmdPrevious, &QPushButton::clicked, this, &frmFirmwareWizard::cmdPrevious_Click);
    connect(c.cmdNext, &QPushButton::clicked, this, &frmFirmwareWizard::cmdNext_Click);
    connect(c.cmdFinish, &QPushButton::clicked, this, &frmFirmwareWizard::cmdFinish_Click);
    // Both boxes run their handling on every change of state, by the user or by the program.
    connect(c.cbUploadImageOnly, &QCheckBox::toggled, this, &frmFirmwareWizard::cbUploadImageOnly_Click);
    connect(c.chkOverrideHardwareCompatibility, &QCheckBox::toggled, this,
            &frmFirmwareWizard::chkOverrideHardwareCompatibility_Click);
}

// Sets the same outer geometry as BuildControls and fixes the window's size, so a change of layout
// has to be made in both places. At 96 dpi, where a pixel is 15 twips, 9660 by 6690 twips are 644
// by 446 pixels.
void frmFirmwareWizard::ArrangeFrames() {
    Controls& c = *ui_;
    setFixedSize(Twips::ToPixelsX(9660), Twips::ToPixelsY(6690));
    c.PictureFrame->setGeometry(Twips::ToPixels(40, 100, 2775, 5535));
    c.Picture1->setGeometry(Twips::ToPixels(60, 90, 2655, 5550));
    c.pages->setGeometry(Twips::ToPixels(2880, 0, 6615, 5655));
    c.fraButtons->setGeometry(Twips::ToPixels(0, 5640, 9495, 495));
    c.fraButtons->setFrameShape(QFrame::NoFrame);
}

void frmFirmwareWizard::EnsureLoaded() {
    if (!loaded_) {
        // Set before loading, because Form_Load calls GotoStep, which calls EnsureLoaded again.
        // Set afterwards, the two would call each other without end.
        loaded_ = true;
        Form_Load();
    }
}

// Brings the window to step 1 and clears the result of an earlier upload. Clearing unloaded_ lets
// the next Form_Unload do its work again. A missing device does not escape from here: GotoStep
// catches it and shows a box.
void frmFirmwareWizard::Form_Load() {
    try {
        unloaded_ = false;
        m_iStep = 1;
        ArrangeFrames();
        modZubi::LocalizeForm(*this);
        // The window's own face and size, every attribute given: a font that leaves some open is
        // completed from the application's font under a style sheet (the red labels have one), and is
        // then drawn larger than the rest of the window.
        m_BoldFont = font();
        m_BoldFont.setBold(true);
        // The boxes sit at the right edge; a caption longer than the designed width grows leftwards.
        for (QCheckBox* box : {ui_->chkOverrideHardwareCompatibility, ui_->cbUploadImageOnly}) {
            // QRect::right() is the last pixel inside, one less than x plus width, hence the + 1.
            // A box at x 200 with width 100 has right() 299; if its caption needs 130, x becomes
            // 299 + 1 - 130 = 170 and the right edge stays at 300.
            const QRect at = box->geometry();
            const int width = std::max(at.width(), box->sizeHint().width());
            box->setGeometry(at.right() + 1 - width, at.y(), width,
                             std::max(at.height(), box->sizeHint().height()));
        }
        ui_->cbUploadImageOnly->setEnabled(false);
        m_boUploadOK = false;
        // The window opens with the focus on the default button, so that Enter goes on with Next.
        ui_->cmdNext->setFocus();
        GotoStep(1);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Load"));
    }
}

// Reached from Unload, from closeEvent and from the destructor, often more than once for one
// window; unloaded_ makes all calls after the first do nothing, so the adapter is closed once.
// m_boUploadOK is left alone, because InitEx reads it after the window has gone.
void frmFirmwareWizard::Form_Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    loaded_ = false;
    // Nothing may escape here: the destructor calls this method, and an exception leaving a
    // destructor ends the program. Only an adapter that Init opened is closed; the handle given to
    // InitEx remains the caller's.
    try {
        if (boPakwireOwner && m_hPakwire != -1) {
            modNdis::ClosePakwire(m_hPakwire);
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Unload"));
    }
    // From here on Zub() throws. An accessor that calls EnsureLoaded after this point loads the
    // window again without a device and clears m_boUploadOK, so the result must be read first.
    m_SelectedZub.reset();
}

// Cancel and Finish both end here, and both end the dialog as Accepted. The dialog's result code
// therefore says nothing about the upload; m_boUploadOK does.
void frmFirmwareWizard::Unload() {
    Form_Unload();
    done(QDialog::Accepted);
}

void frmFirmwareWizard::closeEvent(QCloseEvent* event) {
    // A close asked from outside is Cancel (through reject): the wizard unloads only when that
    // closed it, never while the user said No or a transfer is running on the adapter.
    QDialog::closeEvent(event);
    // QDialog's handler calls reject() and ignores the event when the window is still visible
    // afterwards. If Cancel's Yes has already unloaded the wizard, this second call does nothing.
    if (event->isAccepted()) {
        Form_Unload();
    }
}

// Qt calls this for Esc and, through QDialog::closeEvent, for the window's close button. On the
// last page Cancel is disabled, so as long as questions can be asked neither of them closes the
// window there and Finish is the way out.
void frmFirmwareWizard::reject() {
    // While the program ends nobody answers Cancel's question: the wizard closes as cancelled, except
    // under a running transfer, which it must finish.
    if (UserPrompt::QuestionsEnded()) {
        if (!transferring_) {
            Unload();
        }
        return;
    }
    // Esc is the Cancel button, and only while that is enabled.
    if (ui_->cmdCancel->isEnabled()) {
        cmdCancel_Click();
    }
}

// Loading comes before the base class handles the event, so the window first appears with step 1
// already filled in.
void frmFirmwareWizard::showEvent(QShowEvent* event) {
    EnsureLoaded();
    QDialog::showEvent(event);
}

void frmFirmwareWizard::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

// Turns a missing device into an exception that the callers' handlers log, instead of a null
// dereference. The reference holds only until Form_Unload or a new Init releases the device.
const clsZub& frmFirmwareWizard::Zub() const {
    if (!m_SelectedZub) {
        throw ZubiError(ZubiErrorNumber::ObjectNotSet, QStringLiteral("no device is selected"));
    }
    return *m_SelectedZub;
}

// Prepares a wizard that opens its own adapter; it neither loads nor shows the window. On success
// boPakwireOwner makes Form_Unload close the handle. On failure the result is false, and when the
// adapter could not be opened the user has already seen a box that names it.
bool frmFirmwareWizard::Init(std::shared_ptr<clsZub> device) {
    try {
        m_SelectedZub = std::move(device);
        if (!m_SelectedZub) {
            throw ZubiError(ZubiErrorNumber::ObjectNotSet, QStringLiteral("no device"));
        }
        m_hPakwire = modNdis::OpenPakwire();
        if (modNdis::OpenNdisDeviceByDesc(m_hPakwire, m_SelectedZub->NICName)) {
            boPakwireOwner = true;
            return true;
        }
        StatusDisplay(
            QStringLiteral("Init: OpenNdisDeviceByDesc failed to open NIC '%1'").arg(m_SelectedZub->NICName),
            basDebug::ERROR);
        UserPrompt::Show(Text(4019) + m_SelectedZub->NICName, Text(4000), UserPrompt::Buttons::Ok,
                         UserPrompt::Icon::Critical);
        return false;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Init"));
        return false;
    }
}

// Runs the whole wizard on an adapter the caller has opened and keeps. The device is set before
// exec(), because showing the window loads it and fills step 1 from the device. It returns only
// after the window has closed, and true only for a successful upload.
bool frmFirmwareWizard::InitEx(std::shared_ptr<clsZub> device, int32_t hPakwire) {
    try {
        m_SelectedZub = std::move(device);
        m_hPakwire = hPakwire;
        boPakwireOwner = false;
        exec();
        return m_boUploadOK;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("InitEx"));
        // A wizard that failed uploaded nothing: the caller must not take it for a completed upload.
        return false;
    }
}

// True means that the file failed the check, not that it passed: ChooseFile refuses the file on
// true.
bool frmFirmwareWizard::VerifyKpfIntegrity(const Kpf::FileReading& file) {
    return Kpf::VerifyKpfIntegrity(file.path, file.Bytes(), StatusDisplay);
}

// The path is copied before the reading is moved from; in the other order m_strFileName could end
// up empty. No check is made here: the hardware check follows in ShowStep2.
void frmFirmwareWizard::SetFile(Kpf::FileReading file) {
    m_strFileName = file.path;
    file_ = std::move(file);
}

// Reads the file again only when nothing is held or the held reading belongs to another path. The
// reference points at file_, so it sees the new content once ChooseFile or SetFile replaces it.
const Kpf::FileReading& frmFirmwareWizard::Reading() {
    if (!file_.Held() || file_.path != m_strFileName) {
        file_ = Kpf::ReadOnce(m_strFileName);
    }
    return file_;
}

// ShowStep2 decides this value anew whenever it accepts a file, so a call made before the
// confirmation page is up is overwritten there. To have effect on the transfer it must come after
// step 2 and before step 3.
void frmFirmwareWizard::SetUploadImageOnly(bool newVal) {
    EnsureLoaded();
    m_boUploadImageOnly = newVal;
    ui_->cbUploadImageOnly->setChecked(newVal);
}

// Does what the Next button does, even while that is disabled. From step 1 it opens the file
// dialog although SetFile may have supplied a file; with a file already set, GotoStep(2) is the
// way past the dialog.
void frmFirmwareWizard::Advance() {
    EnsureLoaded();
    cmdNext_Click();
}

// Shows one step and handles its failures. The ShowStep methods set m_iStep only near their end,
// so a step that throws early leaves the old number and Next tries it again. Steps are meant to be
// entered in order: step 2 copies labels that step 1 filled, and step 3 sends the reading that
// step 2 made sure of.
void frmFirmwareWizard::GotoStep(int16_t iStep) {
    EnsureLoaded();
    try {
        ui_->Picture1->setPixmap(basUtils::LoadResPictureWrapper(600 + iStep, basUtils::vbResBitmap));
        switch (iStep) {
        case 1:
            ShowStep1();
            break;
        case 2:
            ShowStep2();
            break;
        case 3:
            ShowStep3();
            break;
        case 4:
            ShowStep4();
            break;
        default:
            break;
        }
    } catch (...) {
        const QString description = CaughtDescription();
        LogCaughtError(StatusDisplay, QStringLiteral("GotoStep"));
        UserPrompt::Show(description, AppInfo::Title(), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
        // ShowStep3 disables Cancel before the transfer. Without this line an exception there
        // could leave a window that neither Cancel nor Esc closes.
        ui_->cmdCancel->setEnabled(true);
    }
}

void frmFirmwareWizard::ShowStep1() {
    Controls& c = *ui_;
    // Fetched before any control is touched, so that without a device the page in front stays as
    // it was.
    const clsZub& zub = Zub();
    c.pages->setCurrentWidget(c.fraStep1);
    c.cmdCancel->setEnabled(true);
    c.cmdNext->setEnabled(true);
    c.cmdPrevious->setEnabled(false);
    c.cmdFinish->setEnabled(false);
    if (modZubi::gEngineeringMode) {
        c.chkOverrideHardwareCompatibility->setVisible(true);
    }
    c.ZubLabel->setText(zub.Name + QStringLiteral(" (") + zub.MAC + QStringLiteral(")"));
    // The two-argument form of arg replaces both places in one pass, so a device name that itself
    // contains "%2" is shown unchanged. Two chained calls would put the MAC into the name.
    StatusDisplay(QStringLiteral("Download Target: ZUB \"%1\", MAC ID=%2").arg(zub.Name, zub.MAC),
                  basDebug::USER);
    c.lbHardwareVersion->setText(QStringLiteral("%1.%2").arg(zub.HardwareID).arg(zub.HardwareVersion));
    StatusDisplay(QStringLiteral("  Hardware Version = ") + c.lbHardwareVersion->text(), basDebug::USER);
    if (zub.IsBootloaderIdValid) {
        QString caption = QStringLiteral("%1.%2").arg(zub.BootloaderID).arg(zub.BootloaderVersion);
        const int b0 = zub.BootloaderVersion & 0xFF;
        const int b1 = (zub.BootloaderVersion >> 8) & 0xFF;
        // The low byte selects a letter counted from A = 1 and the next byte is the number behind
        // it: version 513 is 0x0201, so b0 is 1, b1 is 2 and the caption gains "XA2". At the
        // limit, 64 + 189 = 253 still fits in one Latin-1 character; above it only the plain
        // numbers are shown.
        if (b0 <= 189) {
            const char letter = static_cast<char>(64 + b0);
            caption += QStringLiteral("  \"X") + QString::fromLatin1(&letter, 1) + QString::number(b1) +
                       QLatin1Char('"');
            c.lblBootloaderVersion->setText(caption);
            StatusDisplay(QStringLiteral("  Bootloader Version = ") + caption, basDebug::USER);
        } else {
            c.lblBootloaderVersion->setText(caption);
        }
    } else {
        c.lblBootloaderVersion->setText(QStringLiteral("<") + Text(4040) + QStringLiteral(">"));
    }
    if (zub.IsFirmwareIdValid) {
        c.lbFirmwareVersion->setText(QStringLiteral("%1.%2").arg(zub.FirmwareID).arg(zub.FirmwareVersion));
        QString date = basUtils::FormatDate(zub.FirmwareDate);
        if (modZubi::gEngineeringMode) {
            date += QLatin1Char(' ') + basUtils::FormatTime(zub.FirmwareTime);
        }
        c.lbFirmwareDate->setText(date);
        StatusDisplay(QStringLiteral("  Firmware Version = ") + c.lbFirmwareVersion->text(), basDebug::USER);
        StatusDisplay(QStringLiteral("  Firmware Date = ") + c.lbFirmwareDate->text(), basDebug::USER);
    } else {
        c.lbFirmwareVersion->setText(QStringLiteral("Failed to read ID"));
        c.lbFirmwareDate->setText(QStringLiteral("Invalid"));
    }
    // The captions of the two frames are bold, the labels inside them plain but for the values below.
    // Through fonts, not a style sheet: setting one again redoes the fonts of all that the frame holds.
    QFont plain = font();
    plain.setBold(false);
    for (QGroupBox* frame : {c.fraCurrentFirmware, c.fraNewFirmware}) {
        frame->setFont(m_BoldFont);
        for (QLabel* label : frame->findChildren<QLabel*>()) {
            label->setFont(plain);
        }
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             c.ZubLabel, c.lbHardwareVersion, c.lbFirmwareVersion, c.lbFirmwareDate, c.lblBootloaderVersion,
             c.LblWarning, c.lblWarnings, c.lblNewFirmwareVersion, c.lblNewFirmwareDate,
             c.lblCurrentFirmwareVersion, c.lblCurrentFirmwareDate}) {
        w->setFont(m_BoldFont);
    }
    repaint();
    m_iStep = 1;
}

// Compares the file with the device, then either shows the confirmation page or refuses the file.
// The current version and date are copied from step 1's labels, including the texts that stand
// there when the device's firmware ID could not be read.
void frmFirmwareWizard::ShowStep2() {
    Controls& c = *ui_;
    const clsZub& zub = Zub();
    ShowElided(c.lbFileName, m_strFileName);
    QString warnings = Text(4008);
    StatusDisplay(QStringLiteral("File to be uploaded: '%1'").arg(m_strFileName), basDebug::USER);
    // Finish stays disabled and the done line hidden whatever follows.
    c.cmdFinish->setEnabled(false);
    c.DoneLabel->setVisible(false);
    // What this page shows and decides, the transfer then sends: all of it from one reading.
    const KpfHeader header = Reading().Header();
    const int32_t swid = header.SWID;
    const int32_t ver = header.SoftwareVersion;
    if (zub.FirmwareID != swid || swid == -1) {
        warnings += kCrLf + kCrLf + Text(4033);
    }
    // A lower ID counts as older whatever the version, and versions are compared only under equal
    // IDs. With 5.120 on the device, a file 5.110 gets text 4034 alone, 4.200 gets both 4033 and
    // 4034, and 6.1 gets 4033 alone.
    if (swid < zub.FirmwareID || (swid == zub.FirmwareID && ver < zub.FirmwareVersion)) {
        warnings += kCrLf + kCrLf + Text(4034);
    }
    c.lblNewFirmwareVersion->setText(QStringLiteral("%1.%2").arg(swid).arg(ver));
    QString date = basUtils::FormatDate(FixedText(header.Date));
    if (modZubi::gEngineeringMode) {
        date += QLatin1Char(' ') + basUtils::FormatTime(FixedText(header.Time));
    }
    c.lblNewFirmwareDate->setText(date);
    c.lblCurrentFirmwareVersion->setText(c.lbFirmwareVersion->text());
    c.lblCurrentFirmwareDate->setText(c.lbFirmwareDate->text());
    StatusDisplay(QStringLiteral("  Firmware Version (currently installed) = ") +
                      c.lblCurrentFirmwareVersion->text(),
                  basDebug::USER);
    StatusDisplay(QStringLiteral("  Firmware Date    (currently installed) = ") +
                      c.lblCurrentFirmwareDate->text(),
                  basDebug::USER);
    // ChooseFile has already refused a file that does not fit, but a file given through SetFile
    // meets this check first here.
    if (Kpf::HardwareFits(header, zub.HardwareID, zub.HardwareVersion) ||
        c.chkOverrideHardwareCompatibility->isChecked()) {
        c.lblWarnings->setText(warnings);
        c.pages->setCurrentWidget(c.fraStep2);
        c.cmdCancel->setEnabled(true);
        c.cmdPrevious->setEnabled(true);
        c.cmdNext->setEnabled(true);
        // The same firmware ID on both sides means that only the image is sent and the device's
        // configuration stays. A different ID sends the configuration as well, and so does -1 in
        // the file, even if the device reports -1 too.
        if (swid == zub.FirmwareID && swid != -1) {
            m_boUploadImageOnly = true;
            StatusDisplay(
                QStringLiteral("ZUB Firmware ID=(0x%1), KPF Firmware ID=(0x%2) config will not be updated.")
                    .arg(Hex(zub.FirmwareID), Hex(swid)),
                basDebug::USER);
        } else {
            m_boUploadImageOnly = false;
            StatusDisplay(
                QStringLiteral(
                    "m_SelectedZub.FirmwareID = 0x%1,  Header.SWID = 0x%2.  Uploading new config...")
                    .arg(Hex(zub.FirmwareID), Hex(swid)),
                basDebug::USER);
        }
        // The box's handling runs only when this changes its state; the decision stands either way.
        const bool decided = m_boUploadImageOnly;
        c.cbUploadImageOnly->setChecked(decided);
        m_boUploadImageOnly = decided;
        // In engineering mode the user may still change the decision; the box's handler then
        // writes m_boUploadImageOnly, which the transfer reads when it starts.
        if (modZubi::gEngineeringMode) {
            c.cbUploadImageOnly->setEnabled(true);
            c.cbUploadImageOnly->setVisible(true);
        }
        c.LblWarning2->setFont(m_BoldFont);
        m_iStep = 2;
        repaint();
    } else {
        warnings += kCrLf + kCrLf + Text(4032);
        c.lblWarnings->setText(warnings);
        StatusDisplay(QStringLiteral("GotoStep: Incompatible Hardware IDs (KPF=%1.%2, ZUB=%3.%4)")
                          .arg(header.HardwareID)
                          .arg(header.HardwareVersion)
                          .arg(zub.HardwareID)
                          .arg(zub.HardwareVersion),
                      basDebug::ERROR);
        UserPrompt::Show(Text(4032), Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Exclamation);
        // The page in front is not changed. Back at step 1, Next opens the file dialog again
        // instead of starting the transfer with the refused file.
        m_iStep = 1;
    }
}

// Runs the transfer to its end before returning. On success it goes straight on to step 4. On
// failure m_iStep stays 2, so that Next, if the end of the transfer enabled it, starts step 3
// again with the same reading.
void frmFirmwareWizard::ShowStep3() {
    Controls& c = *ui_;
    c.Label15->setText(Text(4017));
    c.pages->setCurrentWidget(c.fraUpload);
    // With Cancel disabled, Esc and the window's close button are also without effect, because
    // reject() asks for that button's state.
    for (QPushButton* b : {c.cmdHelp, c.cmdCancel, c.cmdPrevious, c.cmdNext}) {
        b->setEnabled(false);
    }
    // Paints the page at once; an update left to the event loop might not appear before the
    // transfer starts.
    repaint();
    {
        // The block ends before the result is examined, so the wait cursor and transferring_ are
        // undone before step 4 appears, and also when the transfer throws. A transferring_ left
        // true would keep reject() from closing the wizard when the program ends.
        const WaitCursor wait;
        transferring_ = true;
        const auto over = qScopeGuard([this] { transferring_ = false; });
        // The reading the confirmation step showed and decided from.
        PerformDownload(file_);
    }
    if (m_boUploadOK) {
        // cmdNext_Click has no branch of its own for step 3 and simply goes to m_iStep + 1, which
        // is 4. The call works although the button itself is disabled.
        m_iStep = 3;
        cmdNext_Click();
    } else {
        StatusDisplay(QStringLiteral("GotoStep: PerformDownload failed."), basDebug::ERROR);
    }
}

void frmFirmwareWizard::ShowStep4() {
    Controls& c = *ui_;
    c.pages->setCurrentWidget(c.fraStep3);
    c.cmdHelp->setEnabled(true);
    c.cmdFinish->setEnabled(true);
    for (QPushButton* b : {c.cmdCancel, c.cmdPrevious, c.cmdNext}) {
        b->setEnabled(false);
    }
    // Next, which had the focus when the window opened, is disabled by now. With the focus on
    // Finish, Enter closes the wizard.
    c.cmdFinish->setFocus();
    repaint();
    m_iStep = 4;
}

// Hands the wizard's decisions to a transfer object that lives only for this call. The outcome
// arrives in m_boUploadOK, which ShowStep3 reads instead of the return value.
bool frmFirmwareWizard::PerformDownload(const Kpf::FileReading& file) {
    Controls& c = *ui_;
    // Both progress bars are declared before the transfer that is given them, so they are
    // destroyed after it.
    QtProgressBar bar(c.bar);
    QtProgressBar eraseBar(c.EraseBar);
    FirmwareTransfer transfer(m_SelectedZub, m_hPakwire, bar, eraseBar, StatusDisplay);
    transfer.uploadImageOnly = m_boUploadImageOnly;
    transfer.overrideHardwareCompatibility = c.chkOverrideHardwareCompatibility->isChecked();
    transfer.attended = !unattended;
    // The handler refers to the local transfer object that holds it, so it is valid only until
    // this method returns and must not be kept or run later.
    transfer.onEnd = [&c, &transfer](bool enableNext) {
        c.cmdCancel->setEnabled(true);
        c.cmdHelp->setEnabled(true);
        if (enableNext) {
            c.cmdNext->setEnabled(true);
        }
        // The upload is over: the page says why it did not count, no longer that it runs.
        c.Label15->setText(transfer.Failure());
    };
    return transfer.PerformDownload(file, m_boUploadOK);
}

// Asks until a file is accepted or the user gives up, and reports through m_strFileName: empty
// means that no file was chosen. The checks run in the order hardware, magic, integrity. The first
// two refusals open the dialog again, while a failed integrity check returns to step 1.
void frmFirmwareWizard::ChooseFile() {
    Controls& c = *ui_;
    for (;;) {
        ShowElided(c.lbFileName, QString());
        UserPrompt::FileRequest request;
        request.title = basUtils::LoadResStringWrapper(4046, QStringLiteral("ZUBI - Select Firmware File"));
        request.filter = basUtils::LoadResStringWrapper(4047, QStringLiteral("ZUB Firmware File")) +
                         QStringLiteral(" (*.kpf)");
        request.startFolder = Setting(kLastKpf);
        const std::optional<QString> chosen = UserPrompt::OpenFileName(request);
        // The earlier reading is dropped before the answer is looked at. A cancelled dialog
        // therefore forgets the earlier file too, and Next does not go on with it.
        file_ = {};
        if (!chosen || chosen->isEmpty()) {
            m_strFileName.clear();
            return;
        }
        m_strFileName = *chosen;
        ShowElided(c.lbFileName, m_strFileName);
        bool acceptable = true;
        // The file's one reading for this upload, closed again before any box: the file is never held
        // open while the user decides, and what is checked here is what the later steps use.
        file_ = Kpf::ReadOnce(m_strFileName);
        const KpfHeader header = file_.Header();
        // Even with the override ticked the box appears, with text 4044 added, but the file is
        // kept and goes on to the other checks. Without it the name and the reading are cleared
        // together, so that neither outlives the other.
        if (!Kpf::HardwareFits(header, Zub().HardwareID, Zub().HardwareVersion)) {
            QString addition;
            if (c.chkOverrideHardwareCompatibility->isChecked()) {
                addition = QStringLiteral("  ") + kCrLf + kCrLf + Text(4044);
            } else {
                acceptable = false;
                ShowElided(c.lbFileName, QString());
                m_strFileName.clear();
                file_ = {};
            }
            UserPrompt::Show(Text(4030) +
                                 QStringLiteral(" (Compatible Hardware Version=%1.%2).")
                                     .arg(header.HardwareID)
                                     .arg(header.HardwareVersion) +
                                 addition,
                             Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Exclamation);
        }
        if (!acceptable) {
            continue;
        }
        if (!Kpf::HasMagic(header)) {
            ShowElided(c.lbFileName, QString());
            UserPrompt::Show(Text(4027), Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
            StatusDisplay(QStringLiteral("cmdNext_Click: ") + Text(4027), basDebug::ERROR);
            m_strFileName.clear();
            file_ = {};
            continue;
        }
        const QString path = m_strFileName;
        if (VerifyKpfIntegrity(file_)) {
            ShowElided(c.lbFileName, QString());
            const QString text = QStringLiteral("'") + path + QStringLiteral("': ") + Text(4042);
            UserPrompt::Show(text, Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
            StatusDisplay(QStringLiteral("cmdNext_Click: ") + text, basDebug::ERROR);
            m_strFileName.clear();
            file_ = {};
            return;
        }
        // Saved only after every check, so a refused file never becomes the place where the next
        // dialog starts.
        SaveSetting(kLastKpf, m_strFileName);
        return;
    }
}

// Takes the wizard one step further, by the button, by Advance or by ShowStep3 after a successful
// transfer. Only step 1 has work of its own here, the choice of a file; an exception during it is
// shown and leaves the step unchanged.
void frmFirmwareWizard::cmdNext_Click() {
    StatusDisplay(QStringLiteral("cmdNext_Click"), basDebug::WATCH);
    EnsureLoaded();
    try {
        if (m_iStep == 1) {
            ChooseFile();
            if (m_strFileName.isEmpty()) {
                return;
            }
        } else if (m_iStep == 2 && m_strFileName.isEmpty()) {
            UserPrompt::Show(Text(4020), Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Exclamation);
            m_iStep = 0;
        }
    } catch (...) {
        const QString description = CaughtDescription();
        LogCaughtError(StatusDisplay, QStringLiteral("cmdNext_Click"));
        UserPrompt::Show(description, AppInfo::Title(), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
        return;
    }
    // No step after the first is entered without a file name.
    if (!m_strFileName.isEmpty()) {
        GotoStep(static_cast<int16_t>(m_iStep + 1));
    }
}

// ShowStep2 alone enables this button, so it leads from step 2 back to step 1. The file stays set
// meanwhile, but Next then opens the file dialog and replaces it.
void frmFirmwareWizard::cmdPrevious_Click() {
    StatusDisplay(QStringLiteral("cmdPrevious_Click"), basDebug::WATCH);
    GotoStep(static_cast<int16_t>(m_iStep - 1));
}

void frmFirmwareWizard::cmdCancel_Click() {
    StatusDisplay(QStringLiteral("cmdCancel_Click"), basDebug::WATCH);
    try {
        // No is the starting value, so at a step without a question, such as the last one, nothing
        // is closed.
        UserPrompt::Answer answer = UserPrompt::Answer::No;
        if (m_iStep == 1) {
            answer =
                UserPrompt::Show(Text(3140), Text(4000), UserPrompt::Buttons::YesNo, UserPrompt::Icon::None);
        } else if (m_iStep == 2 || m_iStep == 3) {
            answer = UserPrompt::Show(Text(4018), Text(4000), UserPrompt::Buttons::YesNo,
                                      UserPrompt::Icon::Exclamation);
        }
        if (answer == UserPrompt::Answer::Yes) {
            Unload();
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdCancel_Click"));
    }
}

void frmFirmwareWizard::cmdFinish_Click() {
    StatusDisplay(QStringLiteral("cmdFinish_Click"), basDebug::WATCH);
    Unload();
}

void frmFirmwareWizard::cmdHelp_Click() {
    StatusDisplay(QStringLiteral("cmdHelp_Click"), basDebug::WATCH);
    frmHelp::ShowHelp(QString());
}

// Runs on each change of the box, including those made by ShowStep2 and SetUploadImageOnly.
// Unticked, the warning on step 1 gains text 4031, because the configuration is then sent as well.
void frmFirmwareWizard::cbUploadImageOnly_Click() {
    Controls& c = *ui_;
    const bool ticked = c.cbUploadImageOnly->isChecked();
    m_boUploadImageOnly = ticked;
    c.lblFirmwareSelectionWarning->setText(ticked ? Text(4004)
                                                  : Text(4004) + QStringLiteral("  ") + Text(4031));
}

// Only logs the change. ChooseFile, ShowStep2 and PerformDownload each read the box when they need
// it, so ticking it does not bring back a file already refused.
void frmFirmwareWizard::chkOverrideHardwareCompatibility_Click() {
    StatusDisplay(
        QStringLiteral("chkOverrideHardwareCompatibility_Click: chkOverrideHardwareCompatibility.value=%1")
            .arg(ui_->chkOverrideHardwareCompatibility->isChecked() ? 1 : 0),
        basDebug::WATCH);
}

// Like the accessors below, this loads the window first, which fills step 1 and logs the target.
// The device must therefore be set before the first call. The widget remains the wizard's.
QPushButton* frmFirmwareWizard::cmdHelp() {
    EnsureLoaded();
    return ui_->cmdHelp;
}
QPushButton* frmFirmwareWizard::cmdCancel() {
    EnsureLoaded();
    return ui_->cmdCancel;
}
QPushButton* frmFirmwareWizard::cmdPrevious() {
    EnsureLoaded();
    return ui_->cmdPrevious;
}
QPushButton* frmFirmwareWizard::cmdNext() {
    EnsureLoaded();
    return ui_->cmdNext;
}
QPushButton* frmFirmwareWizard::cmdFinish() {
    EnsureLoaded();
    return ui_->cmdFinish;
}
QCheckBox* frmFirmwareWizard::chkOverrideHardwareCompatibility() {
    EnsureLoaded();
    return ui_->chkOverrideHardwareCompatibility;
}
QCheckBox* frmFirmwareWizard::cbUploadImageOnly() {
    EnsureLoaded();
    return ui_->cbUploadImageOnly;
}
QProgressBar* frmFirmwareWizard::EraseBar() {
    EnsureLoaded();
    return ui_->EraseBar;
}
QProgressBar* frmFirmwareWizard::bar() {
    EnsureLoaded();
    return ui_->bar;
}
// Gives the object name set in BuildControls: fraStep1, fraStep2, fraUpload for the transfer or
// fraStep3 for the end.
QString frmFirmwareWizard::PageInFront() {
    EnsureLoaded();
    return ui_->pages->currentWidget()->objectName();
}
// Searches all levels below the window by object name, so labels without a field in Controls are
// found too. The result is null when no label has that name.
QLabel* frmFirmwareWizard::Label(const char* objectName) {
    EnsureLoaded();
    return findChild<QLabel*>(QLatin1String(objectName));
}
