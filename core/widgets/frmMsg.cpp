#include "frmMsg.h"

#include "DialogFrame.h"
#include "Pictures.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "basUtils.h"
#include "frmHelp.h"

#include <QGridLayout>
#include <QHBoxLayout>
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
    DialogFrame::Apply(this);
    setProperty("Tag", QStringLiteral("1600"));

    // The designed sizes are each control's least; the layout adds the margins and spacing that a
    // Qt dialog has, and gives a long text in the desktop's font the lines it needs.
    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setScaledContents(true);
    Image1_->setFixedSize(Twips::ToPixelsX(858), Twips::ToPixelsY(741));

    lblMessage_ = new QLabel(QStringLiteral("An unknown error occured."), this);
    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    lblMessage_->setProperty("Tag", QStringLiteral("1601"));
    lblMessage_->setWordWrap(true);
    lblMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage_->setTextFormat(Qt::PlainText);
    lblMessage_->setMinimumSize(Twips::ToPixelsX(5025), Twips::ToPixelsY(kMessageHeight));

    lblButtontext_ = new QLabel(QStringLiteral("Press Help to show more info about this message."), this);
    lblButtontext_->setObjectName(QStringLiteral("lblButtontext"));
    lblButtontext_->setProperty("Tag", QStringLiteral("1602"));
    lblButtontext_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblButtontext_->setMinimumHeight(Twips::ToPixelsY(260));

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setProperty("Tag", QStringLiteral("1603"));
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdOK_->setMinimumSize(Twips::ToPixelsX(1215), Twips::ToPixelsY(300));

    cmdHelp_ = new QPushButton(QStringLiteral("&Help"), this);
    cmdHelp_->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp_->setProperty("Tag", QStringLiteral("1604"));
    cmdHelp_->setAutoDefault(false);
    cmdHelp_->setMinimumSize(Twips::ToPixelsX(1215), Twips::ToPixelsY(300));

    lblTimeoutMsg_ = new QLabel(this);
    lblTimeoutMsg_->setObjectName(QStringLiteral("lblTimeoutMsg"));
    lblTimeoutMsg_->setProperty("Tag", QStringLiteral("1606"));
    lblTimeoutMsg_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTimeoutMsg_->setMinimumHeight(Twips::ToPixelsY(kTimeoutLabelHeight));
    lblTimeoutMsg_->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdHelp_);
    buttons->addStretch();
    layout_ = new QGridLayout(this);
    layout_->addWidget(Image1_, 0, 0, Qt::AlignTop);
    layout_->addWidget(lblMessage_, 0, 1);
    layout_->addWidget(lblButtontext_, 1, 1);
    layout_->addLayout(buttons, 2, 0, 1, 2);
    // The countdown lies below the buttons; hidden, its row takes no room.
    layout_->addWidget(lblTimeoutMsg_, 3, 1);
    layout_->setSizeConstraint(QLayout::SetNoConstraint);

    tmrExitTimer_ = new QTimer(this);
    tmrExitTimer_->setObjectName(QStringLiteral("tmrExitTimer"));

    connect(cmdOK_, &QPushButton::clicked, this, &frmMsg::cmdOK_Click);
    connect(cmdHelp_, &QPushButton::clicked, this, &frmMsg::cmdHelp_Click);
    connect(tmrExitTimer_, &QTimer::timeout, this, &frmMsg::tmrExitTimer_Timer);
    Form_Load();
    FitToContents();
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
    dialog->FitToContents();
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
    if (UserPrompt::AnsweredWithoutWaiting(dialog->shownTextId_, dialog->lblMessage_->text(),
                                           dialog->windowTitle())) {
        dialog->Unload();
        return;
    }
    dialog->setModal(true);
    dialog->exec();
}

void frmMsg::FitToContents() {
    // At least the designed size (taller by the countdown's label and its gap while one runs), and
    // as large as the margins, the spacing and the text in the desktop's font need.
    int designHeight = kDesignHeight;
    if (!lblTimeoutMsg_->isHidden()) {
        designHeight += kTimeoutLabelHeight + (kTimeoutLabelTop - kButtonsBottom);
    }
    layout_->activate();
    const int width = std::max(Twips::ToPixelsX(kDesignWidth), layout_->totalMinimumSize().width());
    const int needed = layout_->hasHeightForWidth() ? layout_->totalHeightForWidth(width)
                                                    : layout_->totalMinimumSize().height();
    setFixedSize(width, std::max(Twips::ToPixelsY(designHeight), needed));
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

void frmMsg::reject() {
    // The close button and Esc: the dialog has nothing to cancel, so they count as OK.
    Unload();
}
