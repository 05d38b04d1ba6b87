/*
 * Runs one device discovery inside a modal dialog that closes itself. Form_Load re-arms the
 * dialog; the activation then does the whole search within Form_Activate, which feeds the progress
 * bar and the activity label and ends with done(). Cancelling closes nothing: the button and Esc
 * only raise bCancel on the clsDiscover object that the search uses, and the dialog goes once
 * DiscoverAllZubs has returned. The outcome stays in ZubsFound.
 */
#include "frmDiscover.h"

#include "ActivationHook.h"
#include "CaughtError.h"
#include "DesignControl.h"
#include "DialogFrame.h"
#include "LocalizeForm.h"
#include "SnapFrame.h"
#include "Twips.h"
#include "WidgetSeams.h"
#include "basAutomation.h"
#include "clsDiscover.h"
#include "modZubiStartup.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
constexpr int32_t kAttemptsPerAdapter = 2;
} // namespace

frmDiscover::frmDiscover(QWidget* parent) : QDialog(parent) {
    DialogFrame::Apply(this);
    setObjectName(QStringLiteral("frmDiscover"));
    setModal(true);
    setProperty("Tag", QStringLiteral("2000"));
    // Design texts; the activation puts the texts of the user's language in their place.
    setWindowTitle(QStringLiteral("ZUBI - Discovering Wireless Audio Adapters"));
    setFixedSize(Twips::ToPixelsX(5805), Twips::ToPixelsY(1200));

    lbActivity_ = DesignControl(new QLabel(QStringLiteral("Please wait..."), this), "lbActivity",
                                {45, 0, 5775, 480}, 2001);
    // The activity line carries an adapter description from the system: never rich text.
    lbActivity_->setTextFormat(Qt::PlainText);

    ProgressBar_ = DesignControl(new QProgressBar(this), "ProgressBar", {45, 480, 5730, 300});
    ProgressBar_->setTextVisible(false);

    CancelButton_ = DesignControl(new QPushButton(QStringLiteral("Canc&el"), this), "CancelButton",
                                  {2280, 840, 1200, 300}, 1500);
    CancelButton_->setAutoDefault(false);
    connect(CancelButton_, &QPushButton::clicked, this, &frmDiscover::CancelButton_Click);
    new ActivationHook(*this, [this] { Form_Activate(); });
}

frmDiscover::~frmDiscover() = default;

void frmDiscover::Form_Load() {
    // Without this, a dialog object shown a second time would leave Form_Activate at once and
    // never close itself.
    activatedOnce_ = false;
}

void frmDiscover::Form_Activate() {
    // A window can become active several times while it is up, for example when the user switches
    // back to it; only the first time since Form_Load starts a search.
    if (activatedOnce_) {
        return;
    }
    try {
        modZubi::gProfilesChanged = false;
        // Set before the search, so that an activation arriving while it runs is turned away.
        activatedOnce_ = true;
        modZubi::LocalizeForm(*this);
        // A new pool for each run: whoever still holds the pointer of the run before keeps those
        // devices unchanged.
        ZubsFound = std::make_shared<clsZubPool>();
        // The object may exist already, from an earlier run or from CancelButton_Click.
        if (!cDiscover_) {
            cDiscover_ = std::make_unique<clsDiscover>();
        }
        QtProgressBar bar(ProgressBar_);
        QtLabelCaption label(lbActivity_);
        const bool sent =
            cDiscover_->DiscoverAllZubs(PROTOCOL_V8, ZubsFound, &bar, &label, kAttemptsPerAdapter);
        // A null pool counts as a cancel too, so a false return is logged as an error only when
        // neither sign of a cancel is there.
        const bool cancelled = cDiscover_->bCancel || !ZubsFound;
        if (!cancelled && !sent) {
            StatusDisplay(
                QStringLiteral("Form_Activate Error: cDiscover.DiscoverAllZubs indicates an error!"),
                basDebug::ERROR);
        }
        if (!ZubsFound) {
            StatusDisplay(QStringLiteral("frmDiscover_Activate: Discovery process cancelled."),
                          basDebug::USER);
        } else {
            StatusDisplay(
                QStringLiteral("frmDiscover_Activate: %1 ZUBs found.").arg(ZubsFound->colZub.size()),
                basDebug::USER);
        }
        if (basAutomation::gAutomationMode && enableAutomationScheduler) {
            enableAutomationScheduler();
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Form_Activate"));
        setEnabled(true);
    }
    // Outside the try, so that the dialog closes after a failure as well. The code is Accepted
    // either way and says nothing about success.
    done(QDialog::Accepted);
}

void frmDiscover::CancelButton_Click() {
    try {
        if (!cDiscover_) {
            cDiscover_ = std::make_unique<clsDiscover>();
        }
        cDiscover_->bCancel = true;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("CancelButton_Click"));
        setEnabled(true);
    }
}

void frmDiscover::reject() {
    // QDialog::reject would hide the dialog while the search in Form_Activate still runs.
    CancelButton_Click();
}
