/*
 * Turns prompt requests into modal Qt dialogs and the user's choice back into UserPrompt answers.
 * Install registers ShowBox for message requests and ShowInput for text requests. Each handler
 * blocks in the dialog's own event loop until the user responds, and keeps no state between calls.
 */
#include "UserPromptWidgets.h"

#include "UserPrompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {
QMessageBox::Icon ToQt(UserPrompt::Icon icon) {
    switch (icon) {
    case UserPrompt::Icon::Information: return QMessageBox::Information;
    case UserPrompt::Icon::Exclamation: return QMessageBox::Warning;
    case UserPrompt::Icon::Critical: return QMessageBox::Critical;
    case UserPrompt::Icon::Question: return QMessageBox::Question;
    case UserPrompt::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

UserPrompt::Answer ShowBox(const UserPrompt::Request& request) {
    QMessageBox box(ToQt(request.icon), request.title, request.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Without this, Qt guesses the format, and text that looks like HTML would be rendered instead
    // of shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    switch (request.buttons) {
    case UserPrompt::Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        // Esc and the window's close button count as this button; with two buttons it is the
        // declining one, so dismissing a YesNo box returns No.
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case UserPrompt::Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case UserPrompt::Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    // The splash never stays on top of a box that appears while it stands.
    box.raise();
    switch (box.exec()) {
    case QMessageBox::Yes: return UserPrompt::Answer::Yes;
    case QMessageBox::No: return UserPrompt::Answer::No;
    case QMessageBox::Cancel: return UserPrompt::Answer::Cancel;
    default: return UserPrompt::Answer::Ok;
    }
}

std::optional<QString> ShowInput(const UserPrompt::Request& request, const QString& defaultText) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), request.title, request.text,
                                               QLineEdit::Normal, defaultText, &ok);
    if (!ok) {
        // No value means cancelled, which stays distinct from an empty text confirmed with OK.
        return std::nullopt;
    }
    return text;
}
} // namespace

namespace UserPromptWidgets {
void Install() {
    UserPrompt::SetHandler(ShowBox);
    UserPrompt::SetInputHandler(ShowInput);
}
} // namespace UserPromptWidgets
