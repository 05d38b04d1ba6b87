/*
 * Tests the status window through its public calls and its named child widgets and actions, so the
 * object names looked up here are part of what the tests pin down. A fixture builds a fresh window
 * for each test and keeps a pointer to its grid; tests post messages, then read cells, the
 * clipboard, the View menu, column widths or stored settings. Only the layout test opens the
 * database, which it needs before the window closes and its position is read back.
 */
#include "AppInfo.h"
#include "WindowsTestSupport.h"
#include "frmStatus.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTableWidget>

namespace {

class StatusWindowTest : public ProgramFolderFixture {
protected:
    // The base fixture is set up before the window is built. If the grid is not found, the fatal
    // assertion makes GoogleTest skip the test body, so no test uses a null grid.
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        window = std::make_unique<frmStatus>();
        grid = window->findChild<QTableWidget*>("mfgStatus");
        ASSERT_NE(grid, nullptr);
    }
    // Destroys the window while the base fixture's setup still stands; grid dangles from here on.
    void TearDown() override {
        window.reset();
        ProgramFolderFixture::TearDown();
    }
    // PostMessage can write to its level argument, so level is taken by value here: callers may
    // pass constants, and any change is dropped.
    void Post(const QString& text, int64_t ms = 0, int32_t level = basDebug::TRACE,
              const QString& module = "modZubi") {
        window->PostMessage(text, ms, level, module);
    }
    QString Cell(int row, int column) const { return grid->item(row, column)->text(); }

    std::unique_ptr<frmStatus> window;
    // Owned by the window, not by the fixture.
    QTableWidget* grid = nullptr;
};

TEST_F(StatusWindowTest, RowsShowTimeLevelModuleAndText) {
    int32_t level = 0;
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence 1:02:03.004 with the hour unpadded. Level 0
    // is shown as "unspecified", yet the caller's variable comes back as TRACE.
    window->PostMessage("zero", 3723004, level, "modZubi");
    EXPECT_EQ(level, basDebug::TRACE);
    Post("four", 59999, 4);
    Post("error", 36000000, 11, "clsDbManager");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(Cell(0, 0), "1:02:03.004");
    EXPECT_EQ(Cell(0, 1), "unspecified");
    EXPECT_EQ(Cell(0, 2), "modZubi");
    EXPECT_EQ(Cell(0, 3), "zero");
    EXPECT_EQ(Cell(1, 0), "0:00:59.999");
    EXPECT_EQ(Cell(1, 1), "unknown(4)");
    EXPECT_EQ(Cell(2, 0), "10:00:00.000");
    EXPECT_EQ(Cell(2, 1), "ERROR(11)");
    EXPECT_EQ(Cell(2, 2), "clsDbManager");
}

TEST_F(StatusWindowTest, LevelFilter) {
    // The threshold is inclusive: ERROR itself gets a row, and so does USER, while TRACE and
    // WARNING add none.
    window->SetDebugMessageLevel(basDebug::ERROR);
    Post("trace", 0, basDebug::TRACE);
    Post("warning", 0, basDebug::WARNING);
    Post("error", 0, basDebug::ERROR);
    Post("user", 0, basDebug::USER);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(Cell(0, 3), "error");
    EXPECT_EQ(Cell(1, 3), "user");
}

TEST_F(StatusWindowTest, KeepsTheNewest499Lines) {
    for (int i = 1; i <= 499; ++i) {
        Post(QString::number(i));
    }
    EXPECT_EQ(grid->rowCount(), 499);
    // The 500th message pushes out the oldest, "1", so row 0 now holds "2" and the newest is in
    // row 498.
    Post("500");
    ASSERT_EQ(grid->rowCount(), 499);
    EXPECT_EQ(Cell(0, 3), "2");
    EXPECT_EQ(Cell(498, 3), "500");
}

TEST_F(StatusWindowTest, ClipboardCopies) {
    QClipboard* clipboard = QApplication::clipboard();
    // With no rows, both copies still yield their header, without a trailing line break.
    window->findChild<QAction*>("mnuCopyToClipboard")->trigger();
    EXPECT_EQ(clipboard->text(), "Message");
    window->findChild<QAction*>("mnuCopyTable")->trigger();
    EXPECT_EQ(clipboard->text(), "Time, Level, Module, Message");

    Post("first", 1000, 13, "frmMsg");
    Post("second", 2000, 7, "clsNICpool");
    window->findChild<QAction*>("mnuCopyToClipboard")->trigger();
    EXPECT_EQ(clipboard->text(), "Message\r\nfirst\r\nsecond");
    window->findChild<QAction*>("mnuCopyTable")->trigger();
    EXPECT_EQ(clipboard->text(), "Time, Level, Module, Message\r\n"
                                 "0:00:01.000, USER(13), frmMsg, first\r\n"
                                 "0:00:02.000, WARNING(7), clsNICpool, second");
    window->findChild<QAction*>("mnuClear")->trigger();
    EXPECT_EQ(grid->rowCount(), 0);
}

// A right-click over the grid or over the rest of the window opens the View menu where it was made.
TEST_F(StatusWindowTest, RightClickOpensTheViewMenuAtTheMousePosition) {
    window->show();
    QMenu* view = window->findChild<QMenu*>("mnuView");
    ASSERT_NE(view, nullptr);
    // Mouse events over a table reach its viewport, not the table widget, so the viewport stands
    // for the grid.
    for (QWidget* target : {grid->viewport(), static_cast<QWidget*>(window.get())}) {
        SCOPED_TRACE(target->objectName().toStdString());
        const QPoint local(20, 20);
        QContextMenuEvent click(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &click);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->pos(), target->mapToGlobal(local));
        // Hidden again so that the second pass cannot succeed on a menu left open by the first.
        view->hide();
    }
}

// At the window's own size the first three columns show their texts whole and all four fit the
// visible width, so the grid never scrolls sideways; a long message ends at the window's edge.
TEST_F(StatusWindowTest, ColumnsShowTheirTextsAndNothingScrollsSideways) {
    window->show();
    int32_t level = 0;
    window->PostMessage(
        "a message long enough to reach well past the right edge of the status window, and then "
        "some more words",
        36000000, level, "frmFirmwareWizard");
    Post("short", 1, basDebug::ERROR, "clsDbManager");
    // Lets pending layout and resize events run before widths are measured.
    QApplication::processEvents();
    int total = 0;
    for (int column = 0; column < grid->columnCount(); ++column) {
        SCOPED_TRACE(column);
        if (column < 3) {
            // sizeHintForColumn is protected in QTableView but public in QAbstractItemView; the
            // call is virtual, so the table's own version still runs.
            EXPECT_GE(grid->columnWidth(column),
                      static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column));
        }
        total += grid->columnWidth(column);
    }
    EXPECT_LE(total, grid->viewport()->width());
    EXPECT_GT(grid->columnWidth(3), grid->viewport()->width() / 3);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
}

TEST_F(StatusWindowTest, LayoutSavedAndRestoredThroughSettings) {
    OpenDatabase();
    window->show();
    window->setGeometry(100, 120, 500, 200);
    // The frame geometry includes the title bar and borders, so it can be larger than the 500 by
    // 200 set above.
    const QRect outer = window->frameGeometry();
    window->findChild<QAction*>("mnuClose")->trigger();
    EXPECT_FALSE(window->isVisible());
    const auto setting = [](const char* key) {
        return modZubi::gDbManager->GetSetting(AppInfo::Title(), "frmStatus", key, "");
    };
    EXPECT_EQ(setting("Top"), QString::number(outer.top()));
    EXPECT_EQ(setting("Left"), QString::number(outer.left()));
    // Bottom and Right are stored as exclusive edges. QRect::bottom() would be one less: top 100
    // and height 200 give 300 here, but 299 there.
    EXPECT_EQ(setting("Bottom"), QString::number(outer.top() + outer.height()));
    EXPECT_EQ(setting("Right"), QString::number(outer.left() + outer.width()));

    // A second window has no geometry in common with the first, so a match must come from the
    // stored values.
    frmStatus restored;
    restored.show();
    EXPECT_EQ(restored.RestoreLayout(), 0);
    EXPECT_EQ(restored.frameGeometry(), outer);

    // A maximised window stores nothing.
    modZubi::gDbManager->SaveSetting(AppInfo::Title(), "frmStatus", "Top", "7");
    restored.showMaximized();
    EXPECT_EQ(restored.SaveLayout(), -1);
    EXPECT_EQ(setting("Top"), "7");

    // A stored value that is not a number: the failure grows the caption, not the log.
    modZubi::gDbManager->SaveSetting(AppInfo::Title(), "frmStatus", "Left", "abc");
    restored.showNormal();
    EXPECT_EQ(restored.RestoreLayout(), -1);
    EXPECT_TRUE(restored.windowTitle().startsWith("Status Window: Error #13: "));
    EXPECT_TRUE(restored.windowTitle().endsWith(" in RestoreLayout"));
}

} // namespace
