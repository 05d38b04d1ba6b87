/*
 * Sets a dialog's window flags and undoes minimising through an event filter.
 */
#include "DialogFrame.h"

#include <QEvent>
#include <QWidget>

namespace DialogFrame {

namespace {
class StayRestored : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) {
            auto* dialog = static_cast<QWidget*>(watched);
            if (dialog->windowState() & Qt::WindowMinimized) {
                Restore(dialog);
                // The parent may be a control inside a window, hence window().
                if (QWidget* owner = dialog->parentWidget()) {
                    Restore(owner->window());
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void Restore(QWidget* window) {
        // Clears this one bit, so a maximised state survives; the event this causes finds nothing
        // left to undo.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
};
} // namespace

Qt::WindowFlags Flags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void Apply(QWidget* dialog) {
    // Changing the flags hides a visible widget, so call this before showing it.
    dialog->setWindowFlags(Flags());
    KeepRestored(dialog);
}

void KeepRestored(QWidget* window) {
    // The window owns its filter and deletes it.
    window->installEventFilter(new StayRestored(window));
}

} // namespace DialogFrame
