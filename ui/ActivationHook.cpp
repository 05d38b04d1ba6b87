/*
 * Watches a dialog through an event filter and runs a callback from a zero timer after the dialog
 * is shown or becomes the active window, provided it is still visible by then.
 */
#include "ActivationHook.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <utility>

ActivationHook::ActivationHook(QDialog& dialog, std::function<void()> onActivate)
    : QObject(&dialog), dialog_(dialog), onActivate_(std::move(onActivate)) {
    dialog.installEventFilter(this);
}

bool ActivationHook::eventFilter(QObject* watched, QEvent* event) {
    const bool shown = event->type() == QEvent::Show;
    const bool activated =
        event->type() == QEvent::ActivationChange && dialog_.isActiveWindow() && dialog_.isVisible();
    if (watched == &dialog_ && (shown || activated)) {
        // After the event, once the dialog has been placed and the modal loop runs.
        QTimer::singleShot(0, this, [this] {
            if (dialog_.isVisible()) {
                onActivate_();
            }
        });
    }
    // Returning false lets the dialog go on to handle the event itself.
    return false;
}
