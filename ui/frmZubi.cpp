#include "frmZubi.h"

#include "AppInfo.h"
#include "DriverService.h"
#include "LinkContext.h"
#include "LocalizeForm.h"
#include "Pictures.h"
#include "Twips.h"
#include "ZubiError.h"
#include "basAutomation.h"
#include "basUtils.h"
#include "clsDbManager.h"
#include "clsNICpool.h"
#include "frmHelp.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {
struct Column {
    const char* key;
    int headingId;
    const char* heading;
    int widthTwips;
};
constexpr Column kColumns[] = {
    {"MAC", 1010, "MAC address", 2000},        {"Name", 1011, "Name", 3000},
    {"IP", 1012, "IP address", 1500},          {"Rssi", 1013, "Quality", 1100},
    {"profile", 1014, "Active profile", 2200},
};

// A control's designed caption with the ids that localisation replaces it by.
void Design(QWidget* control, const char* name, const QRect& twips, int tag = 0, int toolTip = 0) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(Twips::ToPixels(twips.x(), twips.y(), twips.width(), twips.height()));
    if (tag > 0) {
        control->setProperty("Tag", QString::number(tag));
    }
    if (toolTip > 0) {
        control->setToolTip(QString::number(toolTip));
    }
}
} // namespace

frmZubi::frmZubi(DiscoveryRunner discovery) : discovery_(std::move(discovery)) {
    setObjectName(QStringLiteral("frmZubi"));
    setProperty("Tag", QStringLiteral("1000"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Zubi"));
    BuildControls();
    setFixedSize(Twips::ToPixelsX(9795), Twips::ToPixelsY(6960));
}

frmZubi::~frmZubi() {
    if (modZubi::gMainWindow == this) {
        modZubi::gMainWindow = nullptr;
    }
}

void frmZubi::BuildControls() {
    Picture1_ = new QLabel(this);
    Design(Picture1_, "Picture1", {0, 30, 9795, 2160}, 103);
    Picture1_->setProperty("ControlType", QStringLiteral("Image"));
    Picture1_->setScaledContents(true);

    Label3_ = new QLabel(QStringLiteral("Available Wireless Audio Adapters"), this);
    Design(Label3_, "Label3", {0, 2180, 9795, 315}, 1008);
    Label3_->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label3_->setAlignment(Qt::AlignCenter);

    lvZub_ = new QTreeWidget(this);
    Design(lvZub_, "lvZub", {0, 2520, 9795, 3460});
    lvZub_->setToolTip(QStringLiteral("Audio Adapters"));
    lvZub_->setRootIsDecorated(false);
    lvZub_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvZub_->setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList headings;
    for (const Column& column : kColumns) {
        headings << QString::fromLatin1(column.heading);
    }
    lvZub_->setHeaderLabels(headings);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        lvZub_->setColumnWidth(i, Twips::ToPixelsX(kColumns[i].widthTwips));
        lvZub_->headerItem()->setData(i, Qt::UserRole, QString::number(kColumns[i].headingId));
    }

    lblStatus_ = new QLabel(QStringLiteral("No Wireless Audio Adapters can be found."), this);
    Design(lblStatus_, "lblStatus", {0, 6000, 9795, 495}, 1007);
    lblStatus_->setFrameStyle(QFrame::Box | QFrame::Plain);

    auto* buttonRow = new QFrame(this);
    Design(buttonRow, "fraButtons", {0, 6500, 9795, 495});

    cmdHelp_ = new QPushButton(QStringLiteral("&Help..."), buttonRow);
    Design(cmdHelp_, "cmdHelp", {120, 75, 1215, 315}, 1001, 1050);
    cmdProfiles_ = new QPushButton(QStringLiteral("C&onfigure..."), buttonRow);
    Design(cmdProfiles_, "cmdProfiles", {1980, 80, 1215, 315}, 1003, 1056);
    cmdProfiles_->setEnabled(false);
    cmdFirmware_ = new QPushButton(QStringLiteral("&Firmware..."), buttonRow);
    Design(cmdFirmware_, "cmdFirmware", {3240, 80, 1215, 315}, 1004, 1057);
    cmdFirmware_->setEnabled(false);
    cmdDiscover_ = new QPushButton(QStringLiteral("&Discover..."), buttonRow);
    Design(cmdDiscover_, "cmdDiscover", {4500, 80, 1215, 315}, 1005, 1058);
    cmdClose_ = new QPushButton(QStringLiteral("&Close"), buttonRow);
    Design(cmdClose_, "cmdClose", {8430, 80, 1215, 315}, 1503, 1059);
    cmdAddZub_ = new QPushButton(QStringLiteral("&Add ZUB..."), buttonRow);
    Design(cmdAddZub_, "cmdAddZub", {2040, -285, 1215, 315}, 1002, 1055);
    cmdAddZub_->hide();
    IPW_ = new QPushButton(QStringLiteral("IPW"), buttonRow);
    Design(IPW_, "IPW", {6000, 80, 598, 315});
    IPW_->hide();
    chkModifiedSNAP_ = new QCheckBox(QStringLiteral("OEM compatibility"), buttonRow);
    Design(chkModifiedSNAP_, "chkModifiedSNAP", {6720, 120, 1755, 255});
    chkModifiedSNAP_->hide();

    tmrAutomationScheduler_ = new QTimer(this);
    tmrAutomationScheduler_->setObjectName(QStringLiteral("tmrAutomationScheduler"));
    tmrAutomationScheduler_->setInterval(1000);

    connect(cmdHelp_, &QPushButton::clicked, this, &frmZubi::cmdHelp_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &frmZubi::cmdClose_Click);
    // The window sees key strokes before its controls (F1 anywhere opens the help page).
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

QString frmZubi::CaptionText(const QString& localisedCaption, bool automationMode, bool engineeringMode) {
    QString caption =
        localisedCaption +
        QStringLiteral(" v%1.%2.%3").arg(AppInfo::Major).arg(AppInfo::Minor).arg(AppInfo::Revision);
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
        setWindowTitle(CaptionText(windowTitle(), basAutomation::gAutomationMode, modZubi::gEngineeringMode));
        show();
        Discover();
        IPW_->hide();
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("Form_Load")),
                      basDebug::ERROR);
    } catch (const std::exception& e) {
        StatusDisplay(basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), QStringLiteral("Form_Load")),
                      basDebug::ERROR);
    }
}

void frmZubi::Discover() {
    try {
        lvZub_->clear();
        lblStatus_->setText(basUtils::LoadResStringWrapper(1007, lblStatus_->text()));
        if (Link().gNicPool().GetNicCount() == 0) {
            StatusDisplay(QStringLiteral("Discover: we have no valid NICs to perform our discovery through."),
                          basDebug::ERROR);
        } else if (discovery_) {
            discovery_(*this);
        }
        if (lvZub_->topLevelItemCount() > 0) {
            lvZub_->setFocus();
        }
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("Discover")),
                      basDebug::ERROR);
    } catch (const std::exception& e) {
        StatusDisplay(basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), QStringLiteral("Discover")),
                      basDebug::ERROR);
    }
}

void frmZubi::cmdHelp_Click() {
    StatusDisplay(QStringLiteral("cmdHelp_Click"), basDebug::WATCH);
    try {
        frmHelp::ShowHelp(property("Tag").toString());
    } catch (...) {
    }
}

void frmZubi::cmdClose_Click() {
    StatusDisplay(QStringLiteral("cmdClose_Click"), basDebug::WATCH);
    close();
}

void frmZubi::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cmdClose_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmZubi::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmZubi::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void frmZubi::Form_Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    try {
        // The other windows first, the most recently created first.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            QWidget* window = *it;
            if (window != this && window->isVisible()) {
                window->close();
            }
        }
        Link().gNicPool().colNIC.clear();
        DriverService::Stop([this](const QString& line) { StatusDisplay(line, basDebug::TRACE); });
        // Releasing the database manager closes the database and compacts it.
        modZubi::gDbManager.reset();
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("Form_Unload")),
                      basDebug::ERROR);
    } catch (const std::exception& e) {
        StatusDisplay(
            basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), QStringLiteral("Form_Unload")),
            basDebug::ERROR);
    }
}
