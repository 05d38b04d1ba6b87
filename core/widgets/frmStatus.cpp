/*
 * Keeps a live log grid inside a tool window and remembers where that window stood. The
 * constructor builds the menu and the grid, then Form_Load sets the columns, the level threshold
 * and the first position. PostMessage filters a line by level, appends it, trims the oldest rows
 * and lays the columns out again, and a change of window size ends in the same FitColumns. The
 * copy commands read the grid through CellText, which counts the header as row 0. Closing stores
 * the outer edges through the shared database manager, and RestoreLayout reads the same keys back
 * when a caller asks for it.
 */
#include "frmStatus.h"

#include "AppInfo.h"
#include "Twips.h"
#include "basDebug.h"
#include "clsDbManager.h"
#include "modZubi.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace {
// SaveLayout and RestoreLayout must use the same section, or the stored edges are no longer found.
const QString kSection = QStringLiteral("frmStatus");
const QString kCrLf = QStringLiteral("\r\n");
// The last column is the message; FitColumns and mnuCopyToClipboard_Click reach it as kColumns -
// 1.
constexpr int kColumns = 4;
} // namespace

// Form_Load comes last because it works on the grid and asks the menu bar for its height.
frmStatus::frmStatus(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Status Window"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);

    menuBar_ = new QMenuBar(this);
    mnuView_ = menuBar_->addMenu(QStringLiteral("&View"));
    mnuView_->setObjectName(QStringLiteral("mnuView"));
    const struct {
        const char* name;
        const char* text;
        void (frmStatus::*handler)();
    } items[] = {
        {"mnuClear", "C&lear", &frmStatus::mnuClear_Click},
        {"mnuCopyToClipboard", "&Copy Messages to Clipboard", &frmStatus::mnuCopyToClipboard_Click},
        {"mnuCopyTable", "Copy Entire &Table to Clipboard", &frmStatus::mnuCopyTable_Click},
        {"mnuClose", "Clos&e", &frmStatus::mnuClose_Click},
    };
    for (const auto& item : items) {
        QAction* action = mnuView_->addAction(QString::fromLatin1(item.text));
        action->setObjectName(QString::fromLatin1(item.name));
        connect(action, &QAction::triggered, this, item.handler);
    }

    fraApplicationStatus_ = new QFrame(this);
    fraApplicationStatus_->setObjectName(QStringLiteral("fraApplicationStatus"));
    mfgStatus_ = new QTableWidget(fraApplicationStatus_);
    mfgStatus_->setObjectName(QStringLiteral("mfgStatus"));
    // With this policy the grid leaves a right click to its parents, so it arrives in
    // contextMenuEvent and opens the View menu.
    mfgStatus_->setContextMenuPolicy(Qt::NoContextMenu);
    mfgStatus_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mfgStatus_->verticalHeader()->hide();
    mfgStatus_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is permanently there keeps the usable width the same when the rows first outgrow
    // the window.
    mfgStatus_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mfgStatus_->setWordWrap(false);
    Form_Load();
}

void frmStatus::Form_Load() {
    maxRows_ = 500;
    // The threshold is copied once; a later change of the global does not reach this window,
    // SetDebugMessageLevel does.
    debugMessageLevel_ = basDebug::gStatusWindowLevel;
    mfgStatus_->setColumnCount(kColumns);
    mfgStatus_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Level"),
                                           QStringLiteral("Module"), QStringLiteral("Message")});
    mfgStatus_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mfgStatus_->setRowCount(0);
    move(Twips::ToPixelsX(60), Twips::ToPixelsY(630));
    // The window's inner area is exactly its frame (8655 x 1695 twips) below the menu bar.
    resize(Twips::ToPixelsX(8655), Twips::ToPixelsY(1695) + menuBar_->sizeHint().height());
}

void frmStatus::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

// There is no layout manager, so the children are placed by hand. The grid's coordinates are
// relative to the frame, hence 0, 0, and a window lower than its menu bar gives the frame a height
// of 0 rather than a negative one.
void frmStatus::Form_Resize() {
    const int top = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width(), top);
    fraApplicationStatus_->setGeometry(0, top, width(), std::max(0, height() - top));
    mfgStatus_->setGeometry(0, 0, fraApplicationStatus_->width(), fraApplicationStatus_->height());
    FitColumns();
}

// The columns fill the grid's visible width and never run past it, so nothing scrolls sideways:
// Time, Level and Module get a tenth each, or what their texts need, and Message the rest (its
// long lines end in an ellipsis).
void frmStatus::FitColumns() {
    const int visible = mfgStatus_->maximumViewportSize().width();
    // Without any width there is nothing to share out.
    if (visible <= 0) {
        return;
    }
    int widths[kColumns] = {};
    int fixed = 0;
    for (int column = 0; column < kColumns - 1; ++column) {
        // The cast is needed because QTableView makes sizeHintForColumn protected, while its base
        // class has it public.
        widths[column] = std::max({static_cast<int>(std::lround(visible * 0.1)),
                                   mfgStatus_->horizontalHeader()->sectionSizeHint(column),
                                   static_cast<QAbstractItemView*>(mfgStatus_)->sizeHintForColumn(column)});
        fixed += widths[column];
    }
    // The message keeps at least a third of the width; the other columns give way for it.
    const int most = visible - visible / 3;
    // With 900 visible pixels the first three columns may take 600. Widths of 100, 200 and 500 add
    // up to 800 and shrink to 75, 150 and 375, which leaves 300 for the message. The division
    // rounds down, so the sum can fall a pixel or two short but never exceeds the limit.
    if (fixed > most) {
        for (int column = 0; column < kColumns - 1; ++column) {
            widths[column] = widths[column] * most / fixed;
        }
        fixed = most;
    }
    widths[kColumns - 1] = visible - fixed;
    for (int column = 0; column < kColumns; ++column) {
        mfgStatus_->setColumnWidth(column, widths[column]);
    }
}

// 3725042 ms gives 1:02:05.042. The hours are neither padded nor wrapped at a day, so 90000000 ms
// gives 25:00:00.000.
QString frmStatus::TimeText(int64_t ms) {
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000)
        .arg((ms % 3600000) / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms % 60000) / 1000, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void frmStatus::PostMessage(const QString& strMessage, int64_t elapsedMs, int32_t& Priority,
                            const QString& strModule) {
    try {
        QString levelText;
        // This happens before the filter, so the caller gets TRACE back even when the line is then
        // dropped, and the threshold is compared with TRACE instead of 0.
        if (Priority == 0) {
            levelText = QStringLiteral("unspecified");
            Priority = basDebug::TRACE;
        } else {
            levelText = QStringLiteral("%1(%2)").arg(basDebug::LevelName(Priority)).arg(Priority);
        }
        // A level equal to the threshold is still shown.
        if (Priority < debugMessageLevel_ || mfgStatus_->columnCount() < kColumns) {
            return;
        }
        const int row = mfgStatus_->rowCount();
        mfgStatus_->insertRow(row);
        const QString cells[kColumns] = {TimeText(std::max<int64_t>(0, elapsedMs)), levelText, strModule,
                                         strMessage};
        for (int column = 0; column < kColumns; ++column) {
            // The grid takes ownership of the item in setItem and deletes it with its row.
            auto* item = new QTableWidgetItem(cells[column]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            mfgStatus_->setItem(row, column, item);
        }
        // The header counts as one of the rows: the newest 499 lines stay.
        for (int pass = 0; pass < 2; ++pass) {
            // With a limit of 500, 499 rows and the header just fit; the 500th row makes 501 and
            // pushes out row 0, the oldest.
            if (mfgStatus_->rowCount() + 1 > maxRows_) {
                mfgStatus_->removeRow(0);
            }
        }
        FitColumns();
        mfgStatus_->scrollToBottom();
        // repaint draws at once instead of queueing, so the line shows even while the caller keeps
        // the event loop waiting.
        repaint();
    } catch (const std::exception& e) {
        ShowErrorInCaption(
            basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), QStringLiteral("PostMessage")),
            QStringLiteral("ERROR"));
    }
}

int32_t frmStatus::SaveLayout() {
    try {
        // The frame of a minimised or maximised window is not its normal place, so the edges
        // stored earlier stay.
        if (isMinimized() || isMaximized() || !modZubi::gDbManager) {
            return -1;
        }
        const QRect outer = frameGeometry();
        clsDbManager& db = *modZubi::gDbManager;
        db.SaveSetting(AppInfo::Title(), kSection, QStringLiteral("Top"), QString::number(outer.top()));
        db.SaveSetting(AppInfo::Title(), kSection, QStringLiteral("Left"), QString::number(outer.left()));
        // Bottom and Right are top plus height and left plus width, one more than QRect's own
        // bottom() and right(). RestoreLayout gets the size back by plain subtraction.
        db.SaveSetting(AppInfo::Title(), kSection, QStringLiteral("Bottom"),
                       QString::number(outer.top() + outer.height()));
        db.SaveSetting(AppInfo::Title(), kSection, QStringLiteral("Right"),
                       QString::number(outer.left() + outer.width()));
        return 0;
    } catch (const std::exception& e) {
        ShowErrorInCaption(
            basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), QStringLiteral("SaveLayout")),
            QStringLiteral("ERROR"));
        return -1;
    }
}

int32_t frmStatus::RestoreLayout() {
    const QRect outer = frameGeometry();
    // A missing setting falls back to the current edge; text that is not a whole number throws and
    // ends the restore.
    const auto read = [&](const QString& key, int current) {
        const QString text =
            modZubi::gDbManager
                ? modZubi::gDbManager->GetSetting(AppInfo::Title(), kSection, key, QString::number(current))
                : QString::number(current);
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok) {
            throw std::runtime_error("Type mismatch");
        }
        return value;
    };
    try {
        // All four edges are read before the window moves, so a bad one leaves it where it was.
        const int top = read(QStringLiteral("Top"), outer.top());
        const int left = read(QStringLiteral("Left"), outer.left());
        const int bottom = read(QStringLiteral("Bottom"), outer.top() + outer.height());
        const int right = read(QStringLiteral("Right"), outer.left() + outer.width());
        move(left, top);
        // The stored edges are those of the outer rectangle; the frame around the inner area stays.
        const int frameWidth = frameGeometry().width() - width();
        const int frameHeight = frameGeometry().height() - height();
        // Edges of 100 and 700 with a frame 16 wide give an inner width of 584. Crossed edges give
        // 0.
        resize(std::max(0, right - left - frameWidth), std::max(0, bottom - top - frameHeight));
        // A hidden window gets its resize event only when shown, so the children are placed here
        // directly.
        Form_Resize();
        return 0;
    } catch (const std::exception& e) {
        ShowErrorInCaption(
            basDebug::ErrorText(13, QString::fromLocal8Bit(e.what()), QStringLiteral("RestoreLayout")),
            QStringLiteral("ERROR"));
        return -1;
    }
}

// Row 0 is the header and row n is grid row n - 1, which is why the copy loops run up to and
// including rowCount(). A missing item reads as empty text.
QString frmStatus::CellText(int row, int column) const {
    if (row == 0) {
        const QTableWidgetItem* header = mfgStatus_->horizontalHeaderItem(column);
        return header != nullptr ? header->text() : QString();
    }
    const QTableWidgetItem* item = mfgStatus_->item(row - 1, column);
    return item != nullptr ? item->text() : QString();
}

// Only the rows go; the columns and their titles stay, and PostMessage needs them.
void frmStatus::mnuClear_Click() {
    mfgStatus_->setRowCount(0);
}

void frmStatus::mnuCopyToClipboard_Click() {
    QStringList lines;
    for (int row = 0; row <= mfgStatus_->rowCount(); ++row) {
        lines << CellText(row, kColumns - 1);
    }
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(lines.join(kCrLf));
}

// The first line is "Time, Level, Module, Message"; each grid row follows in the same form.
void frmStatus::mnuCopyTable_Click() {
    QStringList lines;
    for (int row = 0; row <= mfgStatus_->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < kColumns; ++column) {
            cells << CellText(row, column);
        }
        lines << cells.join(QStringLiteral(", "));
    }
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(lines.join(kCrLf));
}

void frmStatus::mnuClose_Click() {
    close();
}

// The edges are saved while the window is still on screen, and no failure in doing so may keep it
// from closing.
void frmStatus::closeEvent(QCloseEvent* event) {
    try {
        SaveLayout();
    } catch (...) {
    }
    hide();
    event->accept();
}

void frmStatus::contextMenuEvent(QContextMenuEvent* event) {
    mnuView_->popup(event->globalPos());
}

// A level that is not a number, such as "ERROR", is shown regardless; a number must reach
// basDebug::ERROR. Texts are added to the current title, so successive ones line up behind each
// other. Nothing is thrown, since the callers are already handling an exception.
void frmStatus::ShowErrorInCaption(const QString& text, const QString& level) {
    try {
        bool isNumber = false;
        const int number = level.toInt(&isNumber);
        if (!isNumber || number >= basDebug::ERROR) {
            setWindowTitle(windowTitle() + QStringLiteral(": ") + text);
        }
    } catch (...) {
    }
}
