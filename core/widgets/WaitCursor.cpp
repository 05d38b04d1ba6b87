/*
 * Pushes one cursor onto Qt's override stack and pops it once.
 */
#include "WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

WaitCursor::WaitCursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    Restore();
}

void WaitCursor::Restore() {
    // A second pop would remove an outer guard's cursor.
    if (active_) {
        active_ = false;
        QGuiApplication::restoreOverrideCursor();
    }
}
