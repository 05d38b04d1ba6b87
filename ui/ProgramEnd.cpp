#include "ProgramEnd.h"

#include "TerminationSignal.h"
#include "UserPrompt.h"
#include "basDebug.h"
#include "frmZubi.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace ProgramEnd {

namespace {

// How often a termination that waits for a transfer looks whether it is over.
constexpr int kTransferCheckMs = 100;

bool gRequested = false;
QPointer<QTimer> gAfterTransfer;

void EndNow() {
    UserPrompt::EndQuestions();
    // Every event loop returns (a wizard, a box, the command dialog), and none runs again: the code
    // that opened them returns too, and the waits that pump events end. The main window is shut down
    // only once all of it has returned (CloseMainWindow): this call can come from a wait deep inside
    // a window's code, and the shutdown would destroy that window, its dialogs and the adapters and
    // database they are using.
    QCoreApplication::exit(0);
}

} // namespace

void OnTerminationSignal() {
    gRequested = true;
    if (gAfterTransfer) {
        return;
    }
    if (!modZubi::gFirmwareDownloadActive) {
        EndNow();
        return;
    }
    basDebug::DebugMessage(QStringLiteral("Ending after the firmware transfer."), basDebug::USER,
                           QStringLiteral("modZubi"));
    // Nobody is left to answer the transfer's questions (retry or give up): it gives up.
    UserPrompt::EndQuestions();
    gAfterTransfer = new QTimer(QCoreApplication::instance());
    QObject::connect(gAfterTransfer, &QTimer::timeout, [] {
        if (modZubi::gFirmwareDownloadActive) {
            return;
        }
        QTimer* waited = gAfterTransfer;
        gAfterTransfer = nullptr;
        waited->deleteLater();
        EndNow();
    });
    gAfterTransfer->start(kTransferCheckMs);
}

void CloseMainWindow() {
    if (modZubi::gMainWindow != nullptr) {
        modZubi::gMainWindow->close();
    }
    // Nothing of the window's own code runs any more: it goes now, not at the next event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool Requested() {
    return gRequested;
}

void ResetForTesting() {
    gRequested = false;
    TerminationSignal::ResetForTesting();
    delete gAfterTransfer.data();
}

} // namespace ProgramEnd
