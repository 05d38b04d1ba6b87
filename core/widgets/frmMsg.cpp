#include "frmMsg.h"

#include "Pictures.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "basUtils.h"
#include "frmHelp.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

QPointer<frmMsg> frmMsg::instance_;

namespace {
// Design of the inner area, in twips.
constexpr int kDesignWidth = 6030;
constexpr int kDesignHeight = 1860;
constexpr int kTimeoutLabelTop = 1890;
constexpr int kTimeoutLabelHeight = 255;
constexpr int kButtonsBottom = 1521 + 300;
constexpr int kMessageHeight = 975;
constexpr int kEmptyTextId = 1900;
} // namespace

frmMsg::frmMsg() {
    setObjectName(QStringLiteral("frmMsg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ZUBI - Message"));
    // No control box: OK (or Enter) closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setProperty("Tag", QStringLiteral("1600"));

    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setScaledContents(true);
    Image1_->setGeometry(Twips::ToPixels(0, 0, 858, 741));

    lblMessage_ = new QLabel(QStringLiteral("An unknown error occured."), this);
    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    lblMessage_->setProperty("Tag", QStringLiteral("1601"));
    lblMessage_->setWordWrap(true);
    lblMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage_->setTextFormat(Qt::PlainText);
    lblMessage_->setGeometry(Twips::ToPixels(930, 0, 5025, kMessageHeight));

    lblButtontext_ = new QLabel(QStringLiteral("Press Help to show more info about this message."), this);
    lblButtontext_->setObjectName(QStringLiteral("lblButtontext"));
    lblButtontext_->setProperty("Tag", QStringLiteral("1602"));
    lblButtontext_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblButtontext_->setGeometry(Twips::ToPixels(962, 1053, 5018, 260));

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setProperty("Tag", QStringLiteral("1603"));
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdOK_->setGeometry(Twips::ToPixels(1755, 1521, 1215, 300));

    cmdHelp_ = new QPushButton(QStringLiteral("Help"), this);
    cmdHelp_->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp_->setProperty("Tag", QStringLiteral("1604"));
    cmdHelp_->setAutoDefault(false);
    cmdHelp_->setGeometry(Twips::ToPixels(3042, 1521, 1215, 300));

    lblTimeoutMsg_ = new QLabel(this);
    lblTimeoutMsg_->setObjectName(QStringLiteral("lblTimeoutMsg"));
    lblTimeoutMsg_->setProperty("Tag", QStringLiteral("1606"));
    lblTimeoutMsg_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTimeoutMsg_->setGeometry(Twips::ToPixels(960, kTimeoutLabelTop, 5025, kTimeoutLabelHeight));
    lblTimeoutMsg_->hide();

    tmrExitTimer_ = new QTimer(this);
    tmrExitTimer_->setObjectName(QStringLiteral("tmrExitTimer"));

    setFixedSize(Twips::ToPixelsX(kDesignWidth), Twips::ToPixelsY(kDesignHeight));

    connect(cmdOK_, &QPushButton::clicked, this, &frmMsg::cmdOK_Click);
    connect(cmdHelp_, &QPushButton::clicked, this, &frmMsg::cmdHelp_Click);
    connect(tmrExitTimer_, &QTimer::timeout, this, &frmMsg::tmrExitTimer_Timer);
    Form_Load();
}

void frmMsg::Form_Load() {
    remainingMs_ = 0;
    Image1_->setPixmap(basUtils::LoadResPictureWrapper(100, basUtils::vbResIcon));
}

frmMsg* frmMsg::Instance() {
    return instance_.data();
}

void frmMsg::ShowMessage(int16_t iTag, std::optional<int16_t> modalParam, std::optional<int32_t> timeoutMs) {
    // Every step goes on past a failure of the one before, so the dialog is always shown.
    const int16_t showMode = modalParam.value_or(1);
    if (instance_ == nullptr) {
        instance_ = new frmMsg();
    }
    QPointer<frmMsg> dialog = instance_;
    try {
        dialog->remainingMs_ = timeoutMs.value_or(0);
        if (dialog->remainingMs_ > 0) {
            const int32_t remaining = dialog->remainingMs_;
            dialog->Form_Load();
            dialog->remainingMs_ = remaining;
            dialog->ShowRemaining();
            dialog->setFixedHeight(
                Twips::ToPixelsY(kDesignHeight + kTimeoutLabelHeight + (kTimeoutLabelTop - kButtonsBottom)) +
                dialog->messageGrowth_);
            dialog->lblTimeoutMsg_->show();
        }
    } catch (...) {
    }
    dialog->shownTextId_ = iTag == 0 ? static_cast<int16_t>(kEmptyTextId) : iTag;
    try {
        dialog->lblMessage_->setText(basUtils::LoadResStringWrapper(dialog->shownTextId_));
    } catch (...) {
        dialog->lblMessage_->clear();
    }
    dialog->FitMessageText();
    dialog->StatusDisplay(dialog->lblMessage_->text(), basDebug::USER);
    if (dialog->remainingMs_ > 0) {
        dialog->tmrExitTimer_->setInterval(dialog->remainingMs_ <= 1000 ? dialog->remainingMs_ : 1000);
        dialog->tmrExitTimer_->start();
    }
    if (showMode == 0) {
        dialog->setModal(false);
        dialog->show();
        return;
    }
    if (UserPrompt::AnsweredWithoutWaiting(dialog->shownTextId_, dialog->lblMessage_->text())) {
        dialog->Unload();
        return;
    }
    dialog->setModal(true);
    dialog->exec();
}

void frmMsg::FitMessageText() {
    // The designed label holds the longest text in the designed font; with the desktop's font a
    // long text needs more lines. Then the label grows and everything below it moves down with
    // the dialog's bottom, so that no line of the message is cut off.
    const int designed = Twips::ToPixelsY(kMessageHeight);
    const int growth = std::max(0, lblMessage_->heightForWidth(lblMessage_->width()) - designed);
    const int delta = growth - messageGrowth_;
    if (delta == 0) {
        return;
    }
    messageGrowth_ = growth;
    lblMessage_->resize(lblMessage_->width(), designed + growth);
    for (QWidget* below : {static_cast<QWidget*>(lblButtontext_), static_cast<QWidget*>(cmdOK_),
                           static_cast<QWidget*>(cmdHelp_), static_cast<QWidget*>(lblTimeoutMsg_)}) {
        below->move(below->x(), below->y() + delta);
    }
    setFixedHeight(height() + delta);
}

void frmMsg::ShowRemaining() {
    // The user's decimal separator, but no grouping: 1500 s reads 1500, as a plain number does.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QString seconds = locale.toString(remainingMs_ / 1000.0, 'f', QLocale::FloatingPointShortest);
    lblTimeoutMsg_->setText(basUtils::LoadResStringWrapper(1606) + seconds);
}

void frmMsg::tmrExitTimer_Timer() {
    ShowRemaining();
    repaint();
    const int interval = tmrExitTimer_->interval();
    if (remainingMs_ < interval) {
        remainingMs_ = 0;
        Unload();
    } else {
        remainingMs_ -= interval;
    }
}

void frmMsg::cmdOK_Click() {
    Unload();
}

void frmMsg::cmdHelp_Click() {
    frmHelp::ShowHelp(QString::number(shownTextId_));
}

void frmMsg::Unload() {
    tmrExitTimer_->stop();
    // The closing window is deleted later; the next message must load a fresh one, not reuse this.
    if (instance_ == this) {
        instance_ = nullptr;
    }
    done(QDialog::Accepted);
    close();
}

void frmMsg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmMsg::reject() {
    // Only the window manager's close gets here (Esc is swallowed above): it counts as OK.
    Unload();
}
