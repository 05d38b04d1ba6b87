/*
 * Answers the MessageBox seam with Qt's own dialogs, each run until the user closes it. ShowBox
 * translates the icon and buttons to Qt's and the pressed button back.
 */
#include "MessageBoxBackend.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {
QMessageBox::Icon ToQt(MessageBox::Icon icon) {
    switch (icon) {
    case MessageBox::Information:
        return QMessageBox::Information;
    case MessageBox::Exclamation:
        return QMessageBox::Warning;
    case MessageBox::Critical:
        return QMessageBox::Critical;
    case MessageBox::Question:
        return QMessageBox::Question;
    case MessageBox::NoIcon:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

MessageBox::Button MessageBoxBackend::ShowBox(const MessageBox::Asked& box) {
    QMessageBox dialog(ToQt(box.icon), box.title, box.text, QMessageBox::NoButton,
                       QApplication::activeWindow());
    struct Pair {
        MessageBox::Button ours;
        QMessageBox::StandardButton qt;
    };
    // One table serves both directions, so a button added here is both offered and recognised.
    const Pair pairs[] = {{MessageBox::Ok, QMessageBox::Ok},
                          {MessageBox::Yes, QMessageBox::Yes},
                          {MessageBox::No, QMessageBox::No},
                          {MessageBox::Cancel, QMessageBox::Cancel}};
    for (const Pair& pair : pairs) {
        // The buttons are a bit mask, tested one by one.
        if (box.buttons & pair.ours) {
            dialog.addButton(pair.qt);
        }
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.raise();
    const int pressed = dialog.exec();
    for (const Pair& pair : pairs) {
        // For a standard button, exec returns that button's own value.
        if (pressed == pair.qt) {
            return pair.ours;
        }
    }
    // Closed by the window manager: the box's escape answer.
    if (box.buttons & MessageBox::Cancel) {
        return MessageBox::Cancel;
    }
    // A Yes and No box that is closed therefore answers No, and one with OK alone answers Ok.
    if (box.buttons & MessageBox::No) {
        return MessageBox::No;
    }
    return MessageBox::Ok;
}

std::optional<QString> MessageBoxBackend::ShowInput(const MessageBox::Asked& box) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), box.title, box.text,
                                               QLineEdit::Normal, box.inputDefault, &ok);
    // The flag tells cancelling from an empty entry: an accepted empty line is returned as an
    // empty string.
    if (!ok) {
        return std::nullopt;
    }
    return text;
}
