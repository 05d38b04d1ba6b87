#pragma once

#include "LogDestinations.h"

#include <QWidget>

#include <cstdint>

class QFrame;
class QMenu;
class QMenuBar;
class QTableWidget;

// A tool window that lists log lines as they are written (time, level, module, text), newest at
// the bottom, at most 500 rows with the header. It reports its own failures in its caption, never
// in the log it shows.
class frmStatus : public QWidget, public IStatusWindow {
    Q_OBJECT
public:
    explicit frmStatus(QWidget* parent = nullptr);

    int32_t DebugMessageLevel() const { return debugMessageLevel_; }
    void SetDebugMessageLevel(int32_t level) { debugMessageLevel_ = level; }
    int32_t WindowIndex() const { return windowIndex_; }
    void SetWindowIndex(int32_t index) { windowIndex_ = index; }

    // 0 when the four edges were stored, -1 otherwise (minimised, maximised or a failure).
    int32_t SaveLayout();
    // 0 when the stored edges were applied, -1 on a failure.
    int32_t RestoreLayout();
    // Adds one row; a level of 0 is shown as "unspecified" and comes back as TRACE.
    void PostMessage(const QString& strMessage, int64_t elapsedMs, int32_t& Priority,
                     const QString& strModule) override;

    // H:MM:SS.mmm of whole milliseconds.
    static QString TimeText(int64_t ms);

    void mnuClear_Click();
    void mnuCopyToClipboard_Click();
    void mnuCopyTable_Click();
    void mnuClose_Click();
    void ShowErrorInCaption(const QString& text, const QString& level);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Form_Load();
    void Form_Resize();
    void FitColumns();
    QString CellText(int row, int column) const;

    QFrame* fraApplicationStatus_ = nullptr;
    QTableWidget* mfgStatus_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QMenu* mnuView_ = nullptr;
    int32_t debugMessageLevel_ = 0;
    int32_t windowIndex_ = 0;
    int maxRows_ = 500;
};
