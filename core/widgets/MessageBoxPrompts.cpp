/*
 * Connects UserPrompt to Qt dialogs by installing handlers for questions, text input and file
 * choice, and one that closes open questions. The question handler builds a box from the request,
 * turning its enums into Qt's with the small functions here, runs it, and turns the clicked button
 * back into an answer. Two helpers adjust the box before it is shown, one adding a command field
 * and one widening the box to its title. The handlers capture nothing, so no state passes from one
 * prompt to the next.
 */
#include "MessageBoxPrompts.h"

#include "DialogFrame.h"
#include "UserPrompt.h"
#include "frmHelp.h"
#include "frmMsg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {
QMessageBox::StandardButton ButtonOf(UserPrompt::Answer answer) {
    switch (answer) {
    case UserPrompt::Answer::Cancel:
        return QMessageBox::Cancel;
    case UserPrompt::Answer::Yes:
        return QMessageBox::Yes;
    case UserPrompt::Answer::No:
        return QMessageBox::No;
    case UserPrompt::Answer::Retry:
        return QMessageBox::Retry;
    case UserPrompt::Answer::Ok:
        break;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButtons ButtonsOf(UserPrompt::Buttons buttons) {
    switch (buttons) {
    case UserPrompt::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case UserPrompt::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case UserPrompt::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case UserPrompt::Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case UserPrompt::Buttons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(UserPrompt::Icon icon) {
    switch (icon) {
    case UserPrompt::Icon::Critical:
        return QMessageBox::Critical;
    case UserPrompt::Icon::Exclamation:
        return QMessageBox::Warning;
    case UserPrompt::Icon::Information:
        return QMessageBox::Information;
    case UserPrompt::Icon::Question:
        return QMessageBox::Question;
    case UserPrompt::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Puts a widget on a row of its own above the box's buttons, under the text.
void AddAboveButtons(QMessageBox& box, QWidget* widget) {
    // This relies on the inner build of QMessageBox: a grid layout, a button box and a text label
    // of that object name. If one of them is not found, the layout stays untouched.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (grid == nullptr || buttonBox == nullptr || label == nullptr) {
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttonBox);
    // A grid's row count does not shrink when an item is removed, so this row is free: with 3 rows
    // the widget goes to row 3 and the buttons to row 4.
    const int below = grid->rowCount();
    // Starts in the text's column, not under the icon, and runs to the right edge: with the label
    // in column 2 of 3 it spans 3 - 2 = 1.
    grid->addWidget(widget, below, column, 1, grid->columnCount() - column);
    grid->addWidget(buttonBox, below + 1, 0, 1, grid->columnCount());
}

// The command as one line that can be selected and copied, as wide as it needs up to most of the
// screen (longer ones scroll inside the field).
QLineEdit* CommandField(QMessageBox& box, const QString& command) {
    auto* field = new QLineEdit(command, &box);
    field->setObjectName(QStringLiteral("txtCommand"));
    field->setReadOnly(true);
    // Shows the start of a long command instead of its end.
    field->setCursorPosition(0);
    const QRect screen = box.screen() != nullptr ? box.screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const QMargins margins = field->textMargins() + field->contentsMargins();
    // Text, margins, frame and one spare character: a 500 pixel text without margins, a frame
    // width of 2 and characters of 8 make 500 + 8 + 8 = 516. On a screen 1920 wide the cap below
    // is 1440.
    const int wanted = field->fontMetrics().horizontalAdvance(command) + margins.left() + margins.right() +
                       4 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field) +
                       field->fontMetrics().averageCharWidth();
    field->setMinimumWidth(std::min(wanted, screen.width() * 3 / 4));
    return field;
}

// The window manager draws the title in its frame beside the frame's own buttons; a box narrower
// than that cuts the title.
void FitTitle(QMessageBox& box) {
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    if (buttonBox == nullptr) {
        return;
    }
    // Qt does not draw the real title, so its width is estimated with the bold font of Qt's own
    // title bars.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int frameButtons = 4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const QMargins margins = box.layout()->contentsMargins();
    // The margins come off because the button box lies between them, while the title spans the
    // whole box. A title of 300, a bar height of 24 and margins of 11 give 300 + 96 - 22 = 374.
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + frameButtons -
                       margins.left() - margins.right();
    // The box cannot be narrower than its button row, so widening the row widens the box; a larger
    // minimum already set is kept.
    buttonBox->setMinimumWidth(std::max(buttonBox->minimumWidth(), needed));
}
} // namespace

void InstallMessageBoxPrompts() {
    UserPrompt::SetHandler([](const UserPrompt::Request& request) {
        QMessageBox box(QApplication::activeWindow());
        // Done before the box is shown, since changing window flags hides a window.
        DialogFrame::Apply(&box);
        box.setWindowTitle(request.title);
        box.setText(request.text);
        // Markup in the text is shown as typed instead of being interpreted.
        box.setTextFormat(Qt::PlainText);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.setIcon(IconOf(request.icon));
        box.setStandardButtons(ButtonsOf(request.buttons));
        QAbstractButton* help = nullptr;
        if (!request.helpTag.isEmpty()) {
            help = box.addButton(QMessageBox::Help);
        }
        // Set, not left to the box: with a Help button beside OK it would find no Esc answer.
        const QMessageBox::StandardButton enterButton = ButtonOf(UserPrompt::EnterAnswer(request.buttons));
        QAbstractButton* enter = box.button(enterButton);
        box.setDefaultButton(enterButton);
        // Esc and the frame's close button thus give the answer that UserPrompt counts as
        // cancelling for this set of buttons.
        box.setEscapeButton(box.button(ButtonOf(UserPrompt::CancelAnswer(request.buttons))));
        if (!request.command.isEmpty()) {
            AddAboveButtons(box, CommandField(box, request.command));
        }
        // Needs the title set above, as it measures the box's window title.
        FitTitle(box);
        // A box raised above everything open, the splash window included.
        box.raise();
        // Keeps the focus from starting in the command field or on another button.
        enter->setFocus();
        int clicked = box.exec();
        // Help shows its page and the box stays until it is answered; Enter is the default button's
        // again, not Help's, which the click left with the focus.
        while (help != nullptr && box.clickedButton() == help) {
            frmHelp::ShowHelp(request.helpTag);
            box.setDefaultButton(enterButton);
            enter->setFocus();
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
        case QMessageBox::Ok:
            return UserPrompt::Answer::Ok;
        // A result that is none of these buttons, such as that of a rejected box, counts as
        // cancelling.
        default:
            return UserPrompt::CancelAnswer(request.buttons);
        }
    });
    UserPrompt::SetInputHandler(
        [](const UserPrompt::Request& request, const QString& defaultText) -> std::optional<QString> {
            // Made here rather than through QInputDialog::getText, which would give it no guard.
            QInputDialog box(QApplication::activeWindow());
            DialogFrame::Apply(&box);
            box.setWindowTitle(request.title);
            box.setLabelText(request.text);
            box.setInputMode(QInputDialog::TextInput);
            box.setTextEchoMode(QLineEdit::Normal);
            box.setTextValue(defaultText);
            if (box.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            // An accepted empty entry is returned as an empty string, distinct from the nullopt of
            // a cancelled box.
            return box.textValue();
        });
    UserPrompt::SetFileHandler([](const UserPrompt::FileRequest& request) -> std::optional<QString> {
        const QString fileName = QFileDialog::getOpenFileName(QApplication::activeWindow(), request.title,
                                                              request.startFolder, request.filter);
        // Qt returns an empty name when the user cancels.
        if (fileName.isEmpty()) {
            return std::nullopt;
        }
        return fileName;
    });
    UserPrompt::SetOpenQuestionsCloser([] {
        // The list is a copy, so closing dialogs during the loop does not disturb it.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            // Other dialogs stay open: only visible ones of these four classes count as questions.
            if (dialog != nullptr && dialog->isVisible() &&
                (qobject_cast<QMessageBox*>(dialog) != nullptr ||
                 qobject_cast<QInputDialog*>(dialog) != nullptr ||
                 qobject_cast<QFileDialog*>(dialog) != nullptr || qobject_cast<frmMsg*>(dialog) != nullptr)) {
                // Ends the dialog's exec, so a handler waiting above returns its cancelling answer
                // or nullopt.
                dialog->reject();
            }
        }
    });
    // Comes last, when the handlers are in place.
    UserPrompt::SetInteractive(true);
}
