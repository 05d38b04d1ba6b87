/*
 * Runs the program's main window, from building its controls to shutting the program down. A
 * discovery yields a device set, which fills the list and the shared device pool together; a row
 * is later turned back into its device by the MAC text in column 0. The handlers open the editor
 * or wizards through the replaceable deviceWindows functions, and most then discover again,
 * because the device may have changed. In automated mode a timer starts the unattended run
 * instead. Flags and a counter of open windows keep discovery, user windows and that run from
 * overlapping, since modal windows keep delivering timer ticks. Form_Load must run once after
 * construction, and closing leads to Form_Unload.
 */
#include "frmZubi.h"

#include "AppInfo.h"
#include "CaughtError.h"
#include "DesignControl.h"
#include "DeviceList.h"
#include "DriverService.h"
#include "LinkContext.h"
#include "ListColumnFit.h"
#include "LocalizeForm.h"
#include "Pictures.h"
#include "Twips.h"
#include "ZubiError.h"
#include "basAutomation.h"
#include "basUtils.h"
#include "clsDbManager.h"
#include "clsNICpool.h"
#include "clsZubPool.h"
#include "frmDiscover.h"
#include "frmHelp.h"
#include "frmMsg.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// One column of the device list: its heading, the id kept with that heading, and its width in
// twips, which is converted to pixels when the list is built.
struct Column {
    const char* key;
    int headingId;
    const char* heading;
    int widthTwips;
};
// The order must match the cells that DeviceList::RowFor returns, because they are put into the
// columns by position. MAC has to stay first, as the handlers read the device's key from column 0.
// The table also needs at least DeviceList::kColumnCount entries, since BuildControls indexes it
// up to that count.
constexpr Column kColumns[] = {
    {"MAC", 1010, "MAC address", 2000},        {"Name", 1011, "Name", 3000},
    {"IP", 1012, "IP address", 1500},          {"Rssi", 1013, "Quality", 1100},
    {"profile", 1014, "Active profile", 2200},
};

// The list's small icons: a loudspeaker, green in normal mode, amber with a down arrow while the
// device runs its loader.
QIcon ListIcon(int icon) {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it is cleared before painting; transparency lets the
    // row's own background show around the shape.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour =
        icon == DeviceList::kIconDownload ? QColor(0xE0, 0x8A, 0x00) : QColor(0x2E, 0x8B, 0x57);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath speaker;
    speaker.moveTo(1, 6);
    speaker.lineTo(4, 6);
    speaker.lineTo(8, 2);
    speaker.lineTo(8, 14);
    speaker.lineTo(4, 10);
    speaker.lineTo(1, 10);
    speaker.closeSubpath();
    p.drawPath(speaker);
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    if (icon == DeviceList::kIconDownload) {
        // The down arrow is a shaft at x = 12.5 and two strokes that meet at its lower end, right
        // of the loudspeaker, which ends at x = 8.
        p.drawLine(QPointF(12.5, 3), QPointF(12.5, 12));
        p.drawLine(QPointF(10, 9.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(15, 9.5), QPointF(12.5, 12.5));
    } else {
        // Qt counts arc angles in sixteenths of a degree from three o'clock, so -60 * 16 with a
        // span of 120 * 16 runs from -60 to +60 degrees: two sound waves opening to the right.
        p.drawArc(QRectF(6, 4, 6, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(5, 1, 10, 14), -60 * 16, 120 * 16);
    }
    return QIcon(pixmap);
}

// Counts a window that a handler opens as open until the handler returns.
[[nodiscard]] auto WindowOpenWhile(int& open) {
    // The caller has to keep the returned guard in a variable: a dropped guard would lower the
    // count again at once. The count is held by reference, and nested windows simply add up, so it
    // reaches 0 only when the last handler has returned.
    ++open;
    return qScopeGuard([&open] { --open; });
}

} // namespace

// Builds the controls but neither shows the window nor discovers; Form_Load does that. The window
// deletes itself once a close is accepted, so it must be created with new and not be used after
// closing. An empty runner is replaced by the window's own dialog, so Discover can call discovery_
// without checking it.
frmZubi::frmZubi(DiscoveryRunner discovery) : discovery_(std::move(discovery)) {
    setObjectName(QStringLiteral("frmZubi"));
    setProperty("Tag", QStringLiteral("1000"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Zubi"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    BuildControls();
    setFixedSize(Twips::ToPixelsX(9795), Twips::ToPixelsY(6960));
    if (!discovery_) {
        discovery_ = [](frmZubi& window) { return window.ShowDiscoveryDialog(); };
    }
}

// Clears the global pointer only while it still refers to this window, so that destroying an old
// window does not wipe out the pointer to another one.
frmZubi::~frmZubi() {
    if (modZubi::gMainWindow == this) {
        modZubi::gMainWindow = nullptr;
    }
}

// Creates and connects all controls. Configure and Firmware start disabled because there is no row
// for them to act on yet.
void frmZubi::BuildControls() {
    Picture1_ = new QLabel(this);
    DesignControl(Picture1_, "Picture1", {0, 30, 9795, 2160}, 103);
    Picture1_->setProperty("ControlType", QStringLiteral("Image"));
    Picture1_->setScaledContents(true);

    Label3_ = new QLabel(QStringLiteral("Available Wireless Audio Adapters"), this);
    DesignControl(Label3_, "Label3", {0, 2180, 9795, 315}, 1008);
    Label3_->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label3_->setAlignment(Qt::AlignCenter);

    lvZub_ = new QTreeWidget(this);
    DesignControl(lvZub_, "lvZub", {0, 2520, 9795, 3460});
    lvZub_->setToolTip(QStringLiteral("Audio Adapters"));
    lvZub_->setAccessibleName(QStringLiteral("Audio Adapters"));
    lvZub_->setRootIsDecorated(false);
    lvZub_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvZub_->setIconSize(QSize(16, 16));
    lvZub_->setColumnCount(DeviceList::kColumnCount);
    QStringList headings;
    for (const Column& column : kColumns) {
        headings << QString::fromLatin1(column.heading);
    }
    lvZub_->setHeaderLabels(headings);
    QList<int> designedWidths;
    for (int i = 0; i < DeviceList::kColumnCount; ++i) {
        designedWidths << Twips::ToPixelsX(kColumns[i].widthTwips);
        // The heading's id travels with the header item as a string in its user role, next to the
        // visible text.
        lvZub_->headerItem()->setData(i, Qt::UserRole, QString::number(kColumns[i].headingId));
    }
    lvZubColumns_ = new ListColumnFit(lvZub_, designedWidths);

    lblStatus_ = new QLabel(QStringLiteral("No Wireless Audio Adapters can be found."), this);
    DesignControl(lblStatus_, "lblStatus", {0, 6000, 9795, 495}, 1007);
    lblStatus_->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Plain text keeps Qt from interpreting anything in the status line as markup.
    lblStatus_->setTextFormat(Qt::PlainText);

    // The buttons are children of this row, so their positions count from its corner and not from
    // the window's.
    auto* buttonRow = new QFrame(this);
    DesignControl(buttonRow, "fraButtons", {0, 6500, 9795, 495});

    cmdHelp_ = new QPushButton(QStringLiteral("&Help..."), buttonRow);
    DesignControl(cmdHelp_, "cmdHelp", {120, 75, 1215, 315}, 1001, 1050);
    cmdProfiles_ = new QPushButton(QStringLiteral("C&onfigure..."), buttonRow);
    DesignControl(cmdProfiles_, "cmdProfiles", {1980, 80, 1215, 315}, 1003, 1056);
    cmdProfiles_->setEnabled(false);
    cmdFirmware_ = new QPushButton(QStringLiteral("&Firmware..."), buttonRow);
    DesignControl(cmdFirmware_, "cmdFirmware", {3240, 80, 1215, 315}, 1004, 1057);
    cmdFirmware_->setEnabled(false);
    cmdDiscover_ = new QPushButton(QStringLiteral("&Discover..."), buttonRow);
    DesignControl(cmdDiscover_, "cmdDiscover", {4500, 80, 1215, 315}, 1005, 1058);
    cmdClose_ = new QPushButton(QStringLiteral("&Close"), buttonRow);
    DesignControl(cmdClose_, "cmdClose", {8430, 80, 1215, 315}, 1503, 1059);
    cmdAddZub_ = new QPushButton(QStringLiteral("&Add ZUB..."), buttonRow);
    DesignControl(cmdAddZub_, "cmdAddZub", {2040, -285, 1215, 315}, 1002, 1055);
    cmdAddZub_->hide();
    IPW_ = new QPushButton(QStringLiteral("IPW"), buttonRow);
    DesignControl(IPW_, "IPW", {6000, 80, 598, 315});
    IPW_->hide();
    chkModifiedSNAP_ = new QCheckBox(QStringLiteral("OEM compatibility"), buttonRow);
    DesignControl(chkModifiedSNAP_, "chkModifiedSNAP", {6720, 120, 1755, 255});
    chkModifiedSNAP_->hide();

    tmrAutomationScheduler_ = new QTimer(this);
    tmrAutomationScheduler_->setObjectName(QStringLiteral("tmrAutomationScheduler"));
    // One tick a second once started, but nothing is started here. The discovery dialog's
    // callback, a discovery without adapters or the Firmware button in automated mode does that.
    tmrAutomationScheduler_->setInterval(1000);

    connect(cmdHelp_, &QPushButton::clicked, this, &frmZubi::cmdHelp_Click);
    connect(cmdDiscover_, &QPushButton::clicked, this, &frmZubi::cmdDiscover_Click);
    connect(cmdProfiles_, &QPushButton::clicked, this, &frmZubi::cmdProfiles_Click);
    connect(cmdFirmware_, &QPushButton::clicked, this, &frmZubi::cmdFirmware_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &frmZubi::cmdClose_Click);
    connect(cmdAddZub_, &QPushButton::clicked, this, &frmZubi::cmdAddZub_Click);
    connect(IPW_, &QPushButton::clicked, this, &frmZubi::IPW_Click);
    connect(chkModifiedSNAP_, &QCheckBox::clicked, this, &frmZubi::chkModifiedSNAP_Click);
    // A selection made by the user, with the mouse or the keyboard; the window's own changes to the
    // list block this signal and call the handler themselves where they should.
    connect(lvZub_, &QTreeWidget::itemSelectionChanged, this,
            [this] { lvZub_ItemClick(lvZub_->currentItem()); });
    connect(lvZub_, &QTreeWidget::itemDoubleClicked, this, [this] { lvZub_DblClick(); });
    connect(tmrAutomationScheduler_, &QTimer::timeout, this, &frmZubi::tmrAutomationScheduler_Timer);
    // The window sees key strokes before its controls (F1 anywhere opens the help page).
    for (QWidget* child : findChildren<QWidget*>()) {
        // This has to follow the creation of the last control: findChildren descends through all
        // levels but sees just what exists now, and a control added later would not pass its keys
        // to eventFilter.
        child->installEventFilter(this);
    }
}

// Appends the version and then the suffixes in a fixed order. With both modes on, the caption
// "Zubi" becomes "Zubi v", the version, " (Automated Mode) (Engineering Version)".
QString frmZubi::CaptionText(const QString& localisedCaption, bool automationMode, bool engineeringMode) {
    QString caption = localisedCaption + QStringLiteral(" v") + AppInfo::Version();
    if (automationMode) {
        caption += QStringLiteral(" (Automated Mode)");
    }
    if (engineeringMode) {
        caption += QStringLiteral(" (Engineering Version)");
    }
    return caption;
}

void frmZubi::Form_Load() {
    try {
        modZubi::LocalizeForm(*this);
        chkModifiedSNAP_->setChecked(Link().gModifiedSNAP != 0);
        setWindowIcon(QIcon(basUtils::LoadResPictureWrapper(100, basUtils::vbResIcon)));
        // Takes the title as it stands after LocalizeForm and extends it, so this must come after
        // the localising and run only once, or the version would be appended twice.
        setWindowTitle(CaptionText(windowTitle(), basAutomation::gAutomationMode, modZubi::gEngineeringMode));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        // The window is shown before discovering because Discover blocks in a modal dialog that is
        // centred over this window.
        show();
        Discover();
        IPW_->hide();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Load"));
    }
}

// Creates the dialog at the first call and reuses it afterwards, loading it anew each time before
// it runs modally. The caller gets the dialog's device set, or null.
std::shared_ptr<clsZubPool> frmZubi::ShowDiscoveryDialog() {
    if (frmDiscover_ == nullptr) {
        frmDiscover_ = new frmDiscover(this);
        // The dialog decides when the automated run may begin; this callback is its only link to
        // the timer.
        frmDiscover_->enableAutomationScheduler = [this] { tmrAutomationScheduler_->start(); };
    }
    frmDiscover_->Form_Load();
    const QRect main = frameGeometry();
    // Centres the dialog over the main window: with a main window 600 wide at left 100 and a
    // dialog 400 wide, the left edge is 100 + (600 - 400) / 2 = 200.
    frmDiscover_->move(main.left() + (main.width() - frmDiscover_->width()) / 2,
                       main.top() + (main.height() - frmDiscover_->height()) / 2);
    frmDiscover_->exec();
    // exec runs its own event loop, in which the dialog may be destroyed; the QPointer is then
    // null and the result counts as a cancel.
    return frmDiscover_ != nullptr ? frmDiscover_->ZubsFound : nullptr;
}

frmDiscover* frmZubi::DiscoveryDialog() const {
    return frmDiscover_.data();
}

// The list allows a single selection, so the first selected row is the only one. Returns null when
// nothing is selected, which callers must expect.
QTreeWidgetItem* frmZubi::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = lvZub_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void frmZubi::EmptyList() {
    // Without the blocker, clearing would call lvZub_ItemClick through the selection signal. On
    // leaving, the blocker restores the earlier state, so a caller such as Discover that already
    // blocks the signals keeps them blocked.
    const QSignalBlocker quietList(lvZub_);
    lvZub_->clear();
    // Both act on the selected row, and an empty list has none.
    cmdFirmware_->setEnabled(false);
    cmdProfiles_->setEnabled(false);
}

// Looks the row's MAC up in the device pool, so it works only while list and pool come from the
// same discovery. The shared pointer keeps the device alive for the caller even if a later
// discovery clears the pool.
std::shared_ptr<clsZub> frmZubi::DeviceOfRow(const QTreeWidgetItem* row) const {
    if (row == nullptr) {
        return nullptr;
    }
    QString mac = row->text(0);
    return Link().gZubPool().FindZub(mac);
}

bool frmZubi::OperationRunning() const {
    return modZubi::gFirmwareDownloadActive || schedulerRunning_;
}

// Blocks until the discovery dialog is done, then replaces the rows and the pool. Errors are
// logged and do not reach the caller. Callers that hold a row must not use it afterwards, since
// the list is cleared at the start.
void frmZubi::Discover() {
    // A handler that outlived the shutdown (the program ending under a modal window) finds nothing
    // left to discover through.
    if (unloaded_) {
        return;
    }
    // Stays in force to the end of the method, so filling and selecting rows below does not
    // trigger the click handler; it is called by hand once the pool is complete.
    const QSignalBlocker quietList(lvZub_);
    try {
        EmptyList();
        lblStatus_->setText(basUtils::LoadResStringWrapper(1007, lblStatus_->text()));
        if (Link().gNicPool().GetNicCount() == 0) {
            StatusDisplay(QStringLiteral("Discover: we have no valid NICs to perform our discovery through."),
                          basDebug::ERROR);
            // No discovery dialog runs, and it is the dialog that starts the scheduler: without this
            // an automated run would never start and its script would wait forever. The run then
            // finds no device, records that and ends the program with a failure.
            if (basAutomation::gAutomationMode) {
                tmrAutomationScheduler_->start();
            }
        } else {
            std::shared_ptr<clsZubPool> found;
            {
                discovering_ = true;
                // The guard resets the flag on each way out, including an exception from the
                // runner; a flag left set would make every later scheduler tick return at once.
                const auto discovered = qScopeGuard([this] { discovering_ = false; });
                found = discovery_(*this);
                // An empty set earns one more attempt, while null means a cancel and is not
                // retried. The second result replaces the first, so cancelling the second attempt
                // also counts as a cancel.
                if (found && found->colZub.empty()) {
                    found = discovery_(*this);
                }
            }
            if (!found) {
                // The user cancelled: the list stays empty and the device pool as it was.
                throw ZubiError(ZubiErrorNumber::ObjectNotSet,
                                QStringLiteral("the discovery was cancelled and returned no device set"));
            }
            if (found->colZub.empty()) {
                StatusDisplay(QStringLiteral("Discover: no ZUBs found!"), basDebug::WARNING);
            }
            const DeviceList::FirmwareFit fit = DeviceList::FirmwareFit::FromAutomationSettings();
            clsZubPool& pool = Link().gZubPool();
            // The old devices are dropped only now that a new set is certain. Rows and pool
            // entries are then added in the same loop, which keeps them in step.
            pool.Clear();
            for (const std::shared_ptr<clsZub>& zub : found->colZub) {
                const DeviceList::Row row = DeviceList::RowFor(*zub, fit);
                auto* item = new QTreeWidgetItem(lvZub_, row.cells);
                item->setIcon(0, ListIcon(row.icon));
                // In automated mode an incompatible device is greyed and not selected, and the
                // heading of the profile column changes with the first such row.
                if (fit.automationMode && row.incompatible) {
                    lvZub_->headerItem()->setText(DeviceList::kProfileColumn,
                                                  DeviceList::kCompatibilityHeading);
                    for (int column = 0; column < DeviceList::kColumnCount; ++column) {
                        item->setForeground(column,
                                            lvZub_->palette().brush(QPalette::Disabled, QPalette::Text));
                    }
                } else if (fit.automationMode) {
                    // Each compatible row takes over the selection, so the last one wins: with
                    // compatible, incompatible, compatible, the third row ends up selected.
                    lvZub_->setCurrentItem(item);
                }
                pool.Add(zub);
            }
            lvZubColumns_->Fit();
            cmdFirmware_->setEnabled(false);
            cmdProfiles_->setEnabled(false);
            if (!fit.automationMode) {
                lvZub_->clearSelection();
            }
            if (found->colZub.empty()) {
                frmMsg::ShowMessage(1017);
            }
            lblStatus_->setText(DeviceList::StatusLine(static_cast<qsizetype>(found->colZub.size())));
        }
        if (lvZub_->topLevelItemCount() > 0) {
            if (basAutomation::gAutomationMode) {
                // The selection was made in the loop above; when no device was compatible this
                // passes null, and the handler then disables both buttons.
                lvZub_ItemClick(SelectedRow());
            } else {
                QTreeWidgetItem* first = lvZub_->topLevelItem(0);
                lvZub_->setCurrentItem(first);
                // The signals are still blocked, so setCurrentItem alone would leave Configure and
                // Firmware disabled for the preselected row.
                lvZub_ItemClick(first);
            }
        }
        lvZub_->setFocus();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Discover"));
    }
}

// Sets Configure and Firmware to suit the selected device. The item passed in serves the log line
// alone and may be null; the decision rests on SelectedRow.
void frmZubi::lvZub_ItemClick(QTreeWidgetItem* item) {
    StatusDisplay(
        QStringLiteral("lvZub_ItemClick: Item=%1, %2")
            .arg(item != nullptr ? item->text(0) : QString(), item != nullptr ? item->text(1) : QString()),
        basDebug::WATCH);
    std::shared_ptr<clsZub> zub;
    try {
        QTreeWidgetItem* selected = SelectedRow();
        if (selected == nullptr) {
            cmdFirmware_->setEnabled(false);
            cmdProfiles_->setEnabled(false);
            return;
        }
        zub = DeviceOfRow(selected);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("lvZub_ItemClick"));
    }
    // A separate block, so that the buttons are still decided after a failed lookup; zub is then
    // null.
    try {
        const DeviceList::Buttons buttons =
            DeviceList::ButtonsFor(zub.get(), DeviceList::FirmwareFit::FromAutomationSettings());
        cmdProfiles_->setEnabled(buttons.configure);
        cmdFirmware_->setEnabled(buttons.firmware);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("lvZub_ItemClick"));
    }
}

void frmZubi::lvZub_DblClick() {
    // The button's state doubles as the check that the selected device can be configured, so a
    // double click can do no more than the button would.
    if (cmdProfiles_->isEnabled() && !OperationRunning()) {
        cmdProfiles_Click();
    }
}

void frmZubi::cmdHelp_Click() {
    StatusDisplay(QStringLiteral("cmdHelp_Click"), basDebug::WATCH);
    const auto open = WindowOpenWhile(windowsOpen_);
    try {
        frmHelp::ShowHelp(property("Tag").toString());
    } catch (...) {
    }
}

// Reloads the adapter pool before discovering. The list is emptied first, so it stays empty when
// no adapter is left and the method returns early.
void frmZubi::cmdDiscover_Click() {
    StatusDisplay(QStringLiteral("cmdDiscover_Click"), basDebug::WATCH);
    if (OperationRunning()) {
        return;
    }
    // Held until the handler returns, so that a scheduler tick arriving while the adapters are
    // refreshed or the dialog is open waits.
    const auto open = WindowOpenWhile(windowsOpen_);
    int32_t adapters = 0;
    try {
        EmptyList();
    } catch (...) {
    }
    try {
        adapters = modZubi::RefreshNicPool();
    } catch (...) {
    }
    if (adapters <= 0) {
        return;
    }
    Discover();
}

void frmZubi::cmdProfiles_Click() {
    StatusDisplay(QStringLiteral("cmdProfiles_Click"), basDebug::WATCH);
    if (OperationRunning()) {
        return;
    }
    const auto open = WindowOpenWhile(windowsOpen_);
    try {
        // The local shared pointer keeps the device alive while the editor works on a reference to
        // it.
        const std::shared_ptr<clsZub> zub = DeviceOfRow(SelectedRow());
        if (!zub) {
            return;
        }
        // Cleared before the editor opens, so that a change from an earlier session does not cause
        // a needless discovery; the editor's side sets it.
        modZubi::gProfilesChanged = false;
        deviceWindows.ShowProfileEditor(*zub);
        if (modZubi::gProfilesChanged) {
            Discover();
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdProfiles_Click"));
    }
}

// In automated mode this hands the selected device to the scheduler; otherwise it opens the wizard
// and discovers again however the wizard ended.
void frmZubi::cmdFirmware_Click() {
    StatusDisplay(QStringLiteral("cmdFirmware_Click"), basDebug::WATCH);
    if (OperationRunning()) {
        return;
    }
    // No WindowOpenWhile guard here, unlike the other handlers: with the count above 0, the direct
    // call of the scheduler tick below would return without doing anything.
    try {
        const QTreeWidgetItem* row = SelectedRow();
        if (row == nullptr) {
            throw ZubiError(ZubiErrorNumber::ObjectNotSet,
                            QStringLiteral("no device of the list is selected"));
        }
        QString mac = row->text(0);
        // Drops the separators, so "00:11:22:33:44:55" becomes "001122334455", the form in which
        // the automated run gets its target.
        mac.remove(QLatin1Char(':'));
        if (basAutomation::gAutomationMode) {
            basAutomation::gTargetMac = mac;
            tmrAutomationScheduler_->start();
            // Runs the first tick at once instead of a second later. The timer is started before
            // it, so that the tick can stop it again when the run is finished.
            tmrAutomationScheduler_Timer();
            return;
        }
        const std::shared_ptr<clsZub> zub = Link().gZubPool().FindZub(mac);
        if (!zub) {
            return;
        }
        deviceWindows.ShowFirmwareWizard(*zub);
        Discover();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("cmdFirmware_Click"));
    }
}

void frmZubi::IPW_Click() {
    StatusDisplay(QStringLiteral("IPW_Click"), basDebug::WATCH);
    if (OperationRunning()) {
        return;
    }
    const auto open = WindowOpenWhile(windowsOpen_);
    try {
        const std::shared_ptr<clsZub> zub = DeviceOfRow(SelectedRow());
        if (!zub) {
            return;
        }
        deviceWindows.ShowIPWizard(*zub);
        Discover();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("IPW_Click"));
    }
}

void frmZubi::cmdAddZub_Click() {}

// Copies the box into the link setting as 0 or 1. It is connected to clicked, which setChecked
// does not emit, so loading the stored value in Form_Load does not write it back.
void frmZubi::chkModifiedSNAP_Click() {
    const int value = chkModifiedSNAP_->isChecked() ? 1 : 0;
    StatusDisplay(QStringLiteral("cmdModifiedSNAP_Click: chkModifiedSNAP.Value=%1").arg(value),
                  basDebug::WATCH);
    Link().gModifiedSNAP = static_cast<uint8_t>(value);
}

// Runs one step of the automated operations unless another step, a discovery or a user's window is
// in progress. A skipped tick is not lost, as the timer keeps running and tries again a second
// later.
void frmZubi::tmrAutomationScheduler_Timer() {
    if (!basAutomation::gAutomationMode || schedulerRunning_ || discovering_ || windowsOpen_ > 0) {
        return;
    }
    // Set before the call because the operation may process events, in which case further ticks
    // arrive during it and must return at the check above.
    schedulerRunning_ = true;
    const auto done = qScopeGuard([this] { schedulerRunning_ = false; });
    int32_t result = 0;
    try {
        result = deviceWindows.PerformAutomatedOperations();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("tmrAutomationScheduler_Timer"));
        // Turns an exception into a result that stops the timer, so a failing run is not repeated
        // every second.
        result = -1;
    }
    // These three results end the schedule. Any other, such as 1, leaves the timer running, and
    // the next tick calls the operation again.
    if (result == 0 || result == 3 || result == -1) {
        tmrAutomationScheduler_->stop();
    }
}

void frmZubi::cmdClose_Click() {
    StatusDisplay(QStringLiteral("cmdClose_Click"), basDebug::WATCH);
    // Goes through closeEvent, which can refuse while a firmware transfer runs; nothing is shut
    // down here directly.
    close();
}

void frmZubi::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape takes the same path as the Close button, including the refusal during a transfer.
        cmdClose_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Receives the events of the child controls before they do. F1 acts on release, so holding the key
// down does not open help repeatedly.
bool frmZubi::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmZubi::closeEvent(QCloseEvent* event) {
    // The shutdown would take the firmware wizard, the adapters and the database from under a
    // running transfer and leave the device in its loader: the window stays, as the wizard does.
    if (modZubi::gFirmwareDownloadActive) {
        event->ignore();
        return;
    }
    // The shutdown runs before the event is accepted, because accepting it lets Qt delete this
    // window.
    Form_Unload();
    event->accept();
}

// Shuts down once; further calls return at once. The order matters: timer, other windows,
// adapters, driver service, then database.
void frmZubi::Form_Unload() {
    if (unloaded_) {
        return;
    }
    // Set before anything is closed, so that a handler resuming as its modal window closes finds
    // Discover turned off, and a repeated call does not start a second shutdown.
    unloaded_ = true;
    tmrAutomationScheduler_->stop();
    try {
        // The other windows first, the most recently created first. The application's list of
        // top-level widgets has no order; its native windows are listed in the order they were made.
        const QWindowList made = QGuiApplication::topLevelWindows();
        // Pairs each window with its place in the creation order. The QPointer is needed because
        // closing one window may destroy another that is still in this list.
        std::vector<std::pair<qsizetype, QPointer<QWidget>>> others;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != this && window->isVisible()) {
                others.emplace_back(made.indexOf(window->windowHandle()), window);
            }
        }
        // Highest index first: places 0, 2, 1 are closed as 2, 1, 0. A window not found in the
        // native list has -1 and comes last, and the stable sort keeps equal entries in their
        // order.
        std::stable_sort(others.begin(), others.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& other : others) {
            // Checked again just before closing, since an earlier close may have destroyed or
            // hidden this window.
            if (other.second != nullptr && other.second->isVisible()) {
                other.second->close();
            }
        }
        Link().gNicPool().colNIC.clear();
        DriverService::Stop([this](const QString& line) { StatusDisplay(line, basDebug::TRACE); });
        // Releasing the database manager closes the database and compacts it.
        modZubi::gDbManager.reset();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Unload"));
    }
}
