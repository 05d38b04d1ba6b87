#include "MessageBoxPrompts.h"

#include "UserPrompt.h"
#include "frmHelp.h"
#include "frmMsg.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

void InstallMessageBoxPrompts() {
    UserPrompt::SetHandler([](const UserPrompt::Request& request) {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(request.title);
        box.setText(request.text);
        box.setTextFormat(Qt::PlainText);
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
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case UserPrompt::Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            break;
        case UserPrompt::Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case UserPrompt::Buttons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        }
        QAbstractButton* help = nullptr;
        if (!request.helpTag.isEmpty()) {
            help = box.addButton(QMessageBox::Help);
        }
        // A box raised above everything open, the splash window included.
        box.raise();
        int clicked = box.exec();
        // Help shows its page and the box stays until it is answered.
        while (help != nullptr && box.clickedButton() == help) {
            frmHelp::ShowHelp(request.helpTag);
            box.raise();
            clicked = box.exec();
        }
        switch (clicked) {
        case QMessageBox::Yes:
            return UserPrompt::Answer::Yes;
        case QMessageBox::No:
            return UserPrompt::Answer::No;
        case QMessageBox::Cancel:
            return UserPrompt::Answer::Cancel;
        case QMessageBox::Retry:
            return UserPrompt::Answer::Retry;
        default:
            return request.buttons == UserPrompt::Buttons::YesNo ? UserPrompt::Answer::No
                                                                 : UserPrompt::Answer::Ok;
        }
    });
    UserPrompt::SetInputHandler(
        [](const UserPrompt::Request& request, const QString& defaultText) -> std::optional<QString> {
            bool ok = false;
            const QString text = QInputDialog::getText(QApplication::activeWindow(), request.title,
                                                       request.text, QLineEdit::Normal, defaultText, &ok);
            if (!ok) {
                return std::nullopt;
            }
            return text;
        });
    UserPrompt::SetFileHandler([](const UserPrompt::FileRequest& request) -> std::optional<QString> {
        const QString fileName = QFileDialog::getOpenFileName(QApplication::activeWindow(), request.title,
                                                              request.startFolder, request.filter);
        if (fileName.isEmpty()) {
            return std::nullopt;
        }
        return fileName;
    });
    UserPrompt::SetOpenQuestionsCloser([] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (dialog != nullptr && dialog->isVisible() &&
                (qobject_cast<QMessageBox*>(dialog) != nullptr ||
                 qobject_cast<QInputDialog*>(dialog) != nullptr ||
                 qobject_cast<QFileDialog*>(dialog) != nullptr || qobject_cast<frmMsg*>(dialog) != nullptr)) {
                dialog->reject();
            }
        }
    });
    UserPrompt::SetInteractive(true);
}
