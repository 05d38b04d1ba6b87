#include "MessageBoxPrompts.h"

#include "UserPrompt.h"

#include <QApplication>
#include <QMessageBox>

void InstallMessageBoxPrompts() {
    UserPrompt::SetHandler([](const UserPrompt::Request& request) {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(request.title);
        box.setText(request.text);
        switch (request.icon) {
        case UserPrompt::Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case UserPrompt::Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case UserPrompt::Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case UserPrompt::Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case UserPrompt::Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        switch (request.buttons) {
        case UserPrompt::Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case UserPrompt::Buttons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case UserPrompt::Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Yes:
            return UserPrompt::Answer::Yes;
        case QMessageBox::No:
            return UserPrompt::Answer::No;
        case QMessageBox::Cancel:
            return UserPrompt::Answer::Cancel;
        default:
            return request.buttons == UserPrompt::Buttons::YesNo ? UserPrompt::Answer::No
                                                                 : UserPrompt::Answer::Ok;
        }
    });
}
