// The main window offscreen, with the real discovery dialog, against simulated devices on a virtual
// segment: the first discovery at load, the list and its status line, the buttons, automated-mode
// marking, the scheduler and the shutdown order.
#include "ProgramFolder.h"
#include "SimulatedSegment.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "WaitCursor.h"
#include "basAutomation.h"
#include "basUtils.h"
#include "clsDbManager.h"
#include "clsZubPool.h"
#include "frmDiscover.h"
#include "frmZubi.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>

namespace {
// The cursor that the program puts over all its windows, if any.
std::optional<Qt::CursorShape> OverrideCursor() {
    // Qt returns a null pointer when no override cursor is set, so nullopt means "nothing set" and
    // stays distinct from an override that happens to be the plain arrow.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? std::optional(cursor->shape()) : std::nullopt;
}

// Fixture for all the window tests. Each test first fills the simulated segment, then builds the
// adapter pool, then calls Load, because the window runs its first discovery while loading. The
// start-up services are replaced by lambdas that record what the program asked for and which
// cursor stood at that moment.
class MainWindowTest : public ::testing::Test {
protected:
    // The automation settings and the engineering flag are globals that outlive a test, so they
    // are put back to their neutral values before each one. Tests for automated mode set them
    // again before Load.
    void SetUp() override {
        UserPrompt::ResetForTesting();
        basAutomation::gAutomationMode = false;
        basAutomation::gImageHardwareID = 0;
        basAutomation::gImageHardwareVersion = 0;
        basAutomation::gTargetMac.clear();
        modZubi::gEngineeringMode = false;
        modZubi::StartupServices services;
        services.text = [](int id) { return basUtils::LoadResStringWrapper(id); };
        services.programFolder = ProgramFolder::Path();
        services.fileExists = [](const QString&) { return false; };
        services.startProcess = [](const QString&, const QStringList&) { return false; };
        // Both vectors grow together, so entry i of cursorAtMessages belongs to entry i of
        // startupMessages.
        services.showMessage = [this](int id) {
            startupMessages.push_back(id);
            cursorAtMessages.push_back(OverrideCursor());
        };
        services.waitCursor = [] { return std::make_shared<WaitCursor>(); };
        // Stands in for the adapter scan. The cursor is noted first, while the caller's wait
        // cursor should be up. The refusal code is read from the pool that BuildNicPool has just
        // filled, so it must come after that call. Each adapter counted is also reported as wired
        // with an address.
        services.buildNicPool = [this] {
            cursorAtScans.push_back(OverrideCursor());
            modZubi::NicPoolSummary summary;
            summary.count = sim.BuildNicPool();
            summary.wiredWithIp = summary.count;
            summary.accessRefusedCode = Link().gNicPool().lAccessRefusedCode;
            return summary;
        };
        // The lambdas hold a pointer to this fixture, so they must be replaced before it is
        // destroyed; TearDown does that last.
        modZubi::SetServicesForTesting(services);
    }
    void TearDown() override {
        // The pointer is null when the test made no window or when the window has already been
        // deleted after closing. Otherwise the window is unloaded before it is deleted, while the
        // replaced services are still in place.
        if (window) {
            window->Form_Unload();
            delete window;
        }
        basAutomation::gAutomationMode = false;
        basAutomation::gImageHardwareID = 0;
        basAutomation::gImageHardwareVersion = 0;
        modZubi::SetServicesForTesting({});
    }

    // Three devices: one in normal mode, one running its loader, one that sends no optional field.
    void AddThreeDevices() {
        // Gives the row "Profile 1: Home": the number comes from the active-profile field, the
        // name from the string stored for that profile.
        SimZub& kitchen = sim.AddZub(1, "Kitchen");
        kitchen.SetWord(RID_ACTIVE_PROFILE, 1);
        kitchen.SetProfileString(1, RID_PROFILE_NAME, "Home");
        sim.AddZub(2, "Loader").device.loaderMode = true;
        SimZub& bare = sim.AddZub(3, "");
        bare.missingFields = {RID_ACTIVE_PROFILE, RID_RSSI, RID_IP_ADDRESS};
    }

    // The discovery has finished when Form_Load returns, so tests can look at the list at once.
    // Whatever should be found, or should happen during that discovery, must be set up before this
    // call.
    void Load() {
        window = new frmZubi();
        window->Form_Load();
    }
    // Matches the whole text of column 0, so the address needs its colons and capitals. Returns
    // null when no row matches. A discovery empties the list, so look the row up again after one
    // instead of keeping the pointer.
    QTreeWidgetItem* Row(const QString& mac) const {
        const auto found = window->lvZub()->findItems(mac, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // visualItemRect gives viewport coordinates, which is why the clicks go to the viewport and
    // not to the list itself. The row must not be null and must be scrolled into view.
    void ClickRow(QTreeWidgetItem* row, bool twice = false) {
        QTreeWidget* list = window->lvZub();
        const QPoint at = list->visualItemRect(row).center();
        if (twice) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        }
    }
    // Counts whole-line matches. The discovery dialog logs one "ZUBs found" line per completed
    // run, so this count tells how many discoveries took place.
    int CountOf(const QString& message) const {
        int n = 0;
        for (const QString& line : sim.log.Messages()) {
            n += line == message ? 1 : 0;
        }
        return n;
    }
    // Compares only the beginning, so a line may end in details the test doesn't care about, but
    // the level has to match too. The search covers everything logged since the test began, not
    // just the latest step.
    bool Logged(const QString& start, int32_t level) const {
        for (const QString& line : sim.log.Messages(level)) {
            if (line.startsWith(start)) {
                return true;
            }
        }
        return false;
    }
    // Checks both buttons at once: configure is cmdProfiles, firmware is cmdFirmware. A false
    // result doesn't tell which of the two differed.
    bool Buttons(bool configure, bool firmware) const {
        return window->cmdProfiles()->isEnabled() == configure &&
               window->cmdFirmware()->isEnabled() == firmware;
    }
    // Text ids of the message dialogs in the order they were asked. Prompts of another kind, such
    // as Box, are left out.
    std::vector<int> MessageDialogs() const {
        std::vector<int> ids;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            if (asked.kind == UserPrompt::Kind::MessageDialog) {
                ids.push_back(asked.textId);
            }
        }
        return ids;
    }

    SimulatedSegment sim;
    // A QPointer does not own the window; it turns null when the window is deleted, which lets
    // TearDown avoid deleting it twice.
    QPointer<frmZubi> window;
    std::vector<int> startupMessages;
    std::vector<std::optional<Qt::CursorShape>> cursorAtMessages;
    std::vector<std::optional<Qt::CursorShape>> cursorAtScans;
};
} // namespace

TEST_F(MainWindowTest, FirstDiscoveryAtLoadListsEveryDeviceWithItsState) {
    AddThreeDevices();
    // Without an adapter in the pool, loading would start no discovery at all, so the test stops
    // here if the pool is not ready.
    ASSERT_EQ(sim.BuildNicPool(), 1);
    Load();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Zubi v2.6.5");
    QTreeWidget* list = window->lvZub();
    EXPECT_EQ(list->headerItem()->text(0), "MAC address");
    EXPECT_EQ(list->headerItem()->text(4), "Active profile");
    ASSERT_EQ(list->topLevelItemCount(), 3);

    struct Expected {
        const char* mac;
        QStringList cells;
    };
    // The rows cover three forms of the same columns: a full set of values, a device in its loader
    // whose address cell shows the mode instead, and a device whose missing fields show their
    // fallbacks.
    for (const Expected& e :
         {Expected{"02:AA:00:00:00:01",
                   {"02:AA:00:00:00:01", "Kitchen", "10.0.0.42", "Good", "Profile 1: Home"}},
          Expected{"02:AA:00:00:00:02",
                   {"02:AA:00:00:00:02", "Loader", "DOWNLOAD MODE!", "Good", "Profile 0"}},
          Expected{"02:AA:00:00:00:03",
                   {"02:AA:00:00:00:03", "", "255.255.255.255", "Not applicable", ""}}}) {
        SCOPED_TRACE(e.mac);
        QTreeWidgetItem* row = Row(QString::fromLatin1(e.mac));
        ASSERT_NE(row, nullptr);
        QStringList cells;
        for (int c = 0; c < 5; ++c) {
            cells << row->text(c);
        }
        EXPECT_EQ(cells, e.cells);
        EXPECT_FALSE(row->icon(0).isNull());
    }
    // QIcon has no equality operator, so the icons are rendered at 16 pixels and compared as
    // images. A device in its loader must look different from one in normal mode.
    EXPECT_NE(Row("02:AA:00:00:00:01")->icon(0).pixmap(16).toImage(),
              Row("02:AA:00:00:00:02")->icon(0).pixmap(16).toImage());

    // The device pool holds the discovery's own objects, in the order of the rows.
    const clsZubPool& pool = Link().gZubPool();
    // Has to be an assertion that stops the test, because the loop below indexes the pool up to 2.
    ASSERT_EQ(pool.colZub.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(basUtils::FormatMac(pool.colZub[static_cast<size_t>(i)]->MAC),
                  list->topLevelItem(i)->text(0));
    }
    EXPECT_EQ(window->lblStatus()->text(), "3 Wireless Audio Adapters found");
    // The first row is selected and the buttons follow it.
    EXPECT_EQ(list->selectedItems().value(0), list->topLevelItem(0));
    // One run is enough when devices answer; only an empty result makes the window run the dialog
    // a second time.
    EXPECT_EQ(CountOf("frmDiscover_Activate: 3 ZUBs found."), 1);
}

TEST_F(MainWindowTest, ButtonsFollowTheClickedDeviceAndDoubleClickOpensTheEditorOnlyWhenConfigureIsEnabled) {
    AddThreeDevices();
    sim.BuildNicPool();
    Load();
    int editorOpened = 0;
    // Stands in for the editor window. It counts its calls and checks that it was handed the
    // device of the selected row.
    window->deviceWindows.ShowProfileEditor = [&](clsZub& zub) {
        ++editorOpened;
        EXPECT_EQ(zub.Name, "Kitchen");
    };
    ClickRow(Row("02:AA:00:00:00:02"));
    EXPECT_TRUE(Logged("lvZub_ItemClick: Item=02:AA:00:00:00:02, Loader", basDebug::WATCH));
    EXPECT_TRUE(Buttons(false, true));
    // The loader device leaves configure disabled, so the double click must not get past that and
    // reach the editor.
    ClickRow(Row("02:AA:00:00:00:02"), true);
    EXPECT_EQ(editorOpened, 0);

    ClickRow(Row("02:AA:00:00:00:01"));
    EXPECT_TRUE(Buttons(true, true));
    // Moving the selection with the keyboard follows the device too.
    window->lvZub()->setFocus();
    QTest::keyClick(window->lvZub(), Qt::Key_Down);
    // Checked first so that a failure here points to the key press not moving the selection, and
    // not to the buttons.
    ASSERT_EQ(window->lvZub()->currentItem(), Row("02:AA:00:00:00:02"));
    EXPECT_TRUE(Buttons(false, true));
    QTest::keyClick(window->lvZub(), Qt::Key_Up);
    EXPECT_TRUE(Buttons(true, true));
    // The log keeps the run from Load, so later checks compare with this number instead of an
    // absolute count.
    const int discoveriesBefore = CountOf("frmDiscover_Activate: 3 ZUBs found.");
    ClickRow(Row("02:AA:00:00:00:01"), true);
    EXPECT_EQ(editorOpened, 1);
    // Nothing was written: no discovery follows the editor.
    EXPECT_EQ(CountOf("frmDiscover_Activate: 3 ZUBs found."), discoveriesBefore);

    // This editor sets the flag that says profiles were written. The window answers with exactly
    // one more discovery, while the editor above, which left the flag alone, caused none.
    window->deviceWindows.ShowProfileEditor = [&](clsZub&) { modZubi::gProfilesChanged = true; };
    QTest::mouseClick(window->cmdProfiles(), Qt::LeftButton);
    EXPECT_EQ(CountOf("frmDiscover_Activate: 3 ZUBs found."), discoveriesBefore + 1);
}

TEST_F(MainWindowTest, OneDeviceReadsSingularAndFirmwareRunsTheWizardThenDiscovers) {
    sim.AddZub(1, "Kitchen");
    sim.BuildNicPool();
    Load();
    EXPECT_EQ(window->lblStatus()->text(), "1 Wireless Audio Adapter found");
    EXPECT_TRUE(Buttons(true, true));
    QString wizardFor;
    window->deviceWindows.ShowFirmwareWizard = [&](clsZub& zub) { wizardFor = zub.MAC; };
    QTest::mouseClick(window->cmdFirmware(), Qt::LeftButton);
    // The device object holds the address as twelve bare digits; the colons are added only for
    // display, as in "02:AA:00:00:00:01".
    EXPECT_EQ(wizardFor, "02AA00000001");
    // One run at load and one after the wizard. Unlike the profile editor, the wizard needs to set
    // no flag for this.
    EXPECT_EQ(CountOf("frmDiscover_Activate: 1 ZUBs found."), 2);
}

TEST_F(MainWindowTest, NothingAnsweringRunsTheDialogTwiceThenShowsText1017) {
    sim.BuildNicPool();
    Load();
    // An empty result is tried once more before the user is told, so there are two runs but only
    // one message dialog, 1017.
    EXPECT_EQ(CountOf("frmDiscover_Activate: 0 ZUBs found."), 2);
    EXPECT_TRUE(Logged("Discover: no ZUBs found!", basDebug::WARNING));
    EXPECT_EQ(MessageDialogs(), std::vector<int>{1017});
    EXPECT_EQ(window->lblStatus()->text(), "0 Wireless Audio Adapters found");
    EXPECT_EQ(window->lvZub()->topLevelItemCount(), 0);
    EXPECT_TRUE(Buttons(false, false));
}

TEST_F(MainWindowTest, NoAdapterMeansNoDialogAndOneErrorLine) {
    // The device is there, but the pool is never built, so the window stops before it creates a
    // discovery dialog.
    sim.AddZub(1, "Kitchen");
    Load();
    EXPECT_EQ(window->DiscoveryDialog(), nullptr);
    EXPECT_TRUE(Logged("Discover: we have no valid NICs to perform our discovery through.", basDebug::ERROR));
    EXPECT_EQ(window->lblStatus()->text(), "No Wireless Audio Adapters can be found.");
    EXPECT_TRUE(Buttons(false, false));
    EXPECT_TRUE(MessageDialogs().empty());
    EXPECT_FALSE(window->tmrAutomationScheduler()->isActive()) << "no automated run outside automated mode";
}

TEST_F(MainWindowTest, CancelledDiscoveryLeavesAnEmptyListAndThePreviousPool) {
    sim.AddZub(1, "Kitchen");
    sim.AddZub(2, "Den");
    sim.BuildNicPool();
    Load();
    ASSERT_EQ(Link().gZubPool().colZub.size(), 2u);
    // Set only after Load, so the first discovery completes and fills the pool with two devices.
    // The hook runs while the dialog is waiting for answers, which lets the test press Cancel from
    // inside that wait. It may also run when no dialog is showing, hence the check.
    sim.pump->onPoll = [&](int) {
        if (frmDiscover* dialog = window->DiscoveryDialog(); dialog != nullptr && dialog->isVisible()) {
            QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        }
    };
    QTest::mouseClick(window->cmdDiscover(), Qt::LeftButton);
    sim.pump->onPoll = nullptr;
    EXPECT_EQ(window->lvZub()->topLevelItemCount(), 0);
    EXPECT_EQ(window->lblStatus()->text(), "No Wireless Audio Adapters can be found.");
    // The list is emptied when a discovery starts over, but the pool is replaced only by a
    // completed one. After a cancel the two therefore disagree: no rows, two devices.
    EXPECT_EQ(Link().gZubPool().colZub.size(), 2u);
    // Both buttons act on a selected row, and the emptied list has none.
    EXPECT_TRUE(Buttons(false, false));
    EXPECT_TRUE(Logged("Error #91: the discovery was cancelled and returned no device set in Discover",
                       basDebug::ERROR));

    // A click that still arrives without a selection logs and opens nothing.
    bool wizard = false;
    bool editor = false;
    window->deviceWindows.ShowFirmwareWizard = [&](clsZub&) { wizard = true; };
    window->deviceWindows.ShowProfileEditor = [&](clsZub&) { editor = true; };
    // The handlers are called directly because a disabled button ignores mouse clicks.
    window->cmdFirmware_Click();
    window->cmdProfiles_Click();
    EXPECT_FALSE(wizard);
    EXPECT_FALSE(editor);
    EXPECT_TRUE(Logged("Error #91: no device of the list is selected in cmdFirmware_Click", basDebug::ERROR));
}

TEST_F(MainWindowTest, AutomatedModeGreysDevicesWhoseHardwareDoesNotFit) {
    basAutomation::gAutomationMode = true;
    // The first and last devices fit these values as simulated; the second is given 0x4321 as its
    // hardware id and so does not.
    basAutomation::gImageHardwareID = 0x1234;
    basAutomation::gImageHardwareVersion = 2;
    sim.AddZub(1, "First");
    sim.AddZub(2, "Other").SetLong(RID_HARDWARE_ID, 0x4321);
    sim.AddZub(3, "Last");
    sim.BuildNicPool();
    int ticks = 0;
    Load();
    // The result 3 is one of those that stop the scheduler, which is why the timer is expected to
    // be idle after the click below.
    window->deviceWindows.PerformAutomatedOperations = [&] {
        ++ticks;
        return 3;
    };
    EXPECT_EQ(window->windowTitle(), "Zubi v2.6.5 (Automated Mode)");
    QTreeWidget* list = window->lvZub();
    EXPECT_EQ(list->headerItem()->text(4), "Compatiblity Status");
    EXPECT_EQ(Row("02:AA:00:00:00:02")->text(4), "incompatible with firmware");
    EXPECT_NE(Row("02:AA:00:00:00:02")->foreground(0), Row("02:AA:00:00:00:01")->foreground(0));
    EXPECT_EQ(Row("02:AA:00:00:00:01")->text(4), "Profile 0");
    // With "First" and "Last" both fitting, the selection rests on the last one, whereas normal
    // mode selects the first row.
    EXPECT_EQ(list->selectedItems().value(0), Row("02:AA:00:00:00:03"));
    EXPECT_TRUE(Buttons(true, true));
    // The discovery dialog switched the scheduler on.
    EXPECT_TRUE(window->tmrAutomationScheduler()->isActive());

    ClickRow(Row("02:AA:00:00:00:02"));
    EXPECT_TRUE(Buttons(false, false));

    // Firmware names the selected device as the target and ticks at once.
    ClickRow(Row("02:AA:00:00:00:01"));
    // Stopped so that the single tick counted below can come only from the button and not from the
    // timer falling due.
    window->tmrAutomationScheduler()->stop();
    QTest::mouseClick(window->cmdFirmware(), Qt::LeftButton);
    EXPECT_EQ(basAutomation::gTargetMac, "02AA00000001");
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(window->tmrAutomationScheduler()->isActive());
}

TEST_F(MainWindowTest, AutomatedModeWithoutFirmwareFileMarksEveryDevice) {
    basAutomation::gAutomationMode = true;
    // The image's hardware id and version are still 0 from SetUp, so neither device counts as
    // fitting. With no fitting row, nothing is selected and both buttons stay off.
    sim.AddZub(1, "First");
    sim.AddZub(2, "Second");
    sim.BuildNicPool();
    Load();
    EXPECT_EQ(Row("02:AA:00:00:00:01")->text(4), "incompatible with firmware");
    EXPECT_EQ(Row("02:AA:00:00:00:02")->text(4), "incompatible with firmware");
    EXPECT_TRUE(window->lvZub()->selectedItems().isEmpty());
    EXPECT_TRUE(Buttons(false, false));
}

TEST_F(MainWindowTest, SchedulerTickKeepsRunningOnlyWhileTheOperationAsksForIt) {
    basAutomation::gAutomationMode = true;
    sim.BuildNicPool();
    Load();
    QTimer* timer = window->tmrAutomationScheduler();
    EXPECT_EQ(timer->interval(), 1000);
    // Results 2 and 1 keep the timer running; 0, 3 and -1 stop it.
    for (const int32_t result : {2, 1, 0, 3, -1}) {
        SCOPED_TRACE(result);
        window->deviceWindows.PerformAutomatedOperations = [result] { return result; };
        // Started anew for each result, since the previous one may have stopped it and would make
        // the check pass for the wrong reason.
        timer->start();
        window->tmrAutomationScheduler_Timer();
        EXPECT_EQ(timer->isActive(), result == 2 || result == 1);
    }
    // A tick that falls due inside the running operation (a modal wizard's loop) is dropped.
    int calls = 0;
    // The operation calls the tick handler from within itself. If that inner tick were not
    // dropped, it would call the operation again without end.
    window->deviceWindows.PerformAutomatedOperations = [&] {
        ++calls;
        window->tmrAutomationScheduler_Timer();
        return 2;
    };
    window->tmrAutomationScheduler_Timer();
    EXPECT_EQ(calls, 1);
    // A second tick gets through, which shows that the block lasts only as long as the operation
    // and is lifted afterwards.
    window->tmrAutomationScheduler_Timer();
    EXPECT_EQ(calls, 2);
    // Outside automated mode a tick does nothing.
    basAutomation::gAutomationMode = false;
    window->tmrAutomationScheduler_Timer();
    EXPECT_EQ(calls, 2);
}

TEST_F(MainWindowTest, DiscoverButtonWithoutAdaptersKeepsTheOldStatusLine) {
    sim.AddZub(1, "Kitchen");
    sim.BuildNicPool();
    Load();
    ASSERT_TRUE(Buttons(true, true));
    // The Discover button scans the adapters again before it opens the dialog. With none reported
    // it shows message 1101 and stops there, so the count of runs below stays at the one from
    // Load.
    sim.segment.adapters->scanReportsNone = true;
    QTest::mouseClick(window->cmdDiscover(), Qt::LeftButton);
    EXPECT_EQ(startupMessages, std::vector<int>{1101});
    EXPECT_EQ(window->lvZub()->topLevelItemCount(), 0);
    EXPECT_TRUE(Buttons(false, false));
    // The rows are gone, yet this line still tells the result of the discovery at load.
    EXPECT_EQ(window->lblStatus()->text(), "1 Wireless Audio Adapter found");
    EXPECT_EQ(CountOf("frmDiscover_Activate: 1 ZUBs found."), 1);
}

// The adapter scan with its pauses blocks the windows: the wait cursor stands over them while it
// runs, and is gone before the discovery dialog (whose Cancel must look clickable) or the message
// that no adapter is usable.
TEST_F(MainWindowTest, AdapterScanShowsTheWaitCursorUntilItEnds) {
    using Cursors = std::vector<std::optional<Qt::CursorShape>>;
    sim.AddZub(1, "Kitchen");
    sim.BuildNicPool();
    Load();
    Cursors duringDiscovery;
    // Set after Load, so it records only the discovery started by the click. The first entry shows
    // the cursor as the dialog begins to wait.
    sim.pump->onPoll = [&](int) { duringDiscovery.push_back(OverrideCursor()); };
    QTest::mouseClick(window->cmdDiscover(), Qt::LeftButton);
    sim.pump->onPoll = nullptr;
    // Just one entry, because Load works with the pool it finds and doesn't scan; the scan comes
    // from the button.
    EXPECT_EQ(cursorAtScans, Cursors{Qt::WaitCursor});
    // Stops the test if nothing was recorded, as front() on an empty vector is undefined.
    ASSERT_FALSE(duringDiscovery.empty());
    EXPECT_EQ(duringDiscovery.front(), std::nullopt);
    EXPECT_EQ(window->lvZub()->topLevelItemCount(), 1);
    EXPECT_EQ(OverrideCursor(), std::nullopt);

    sim.segment.adapters->scanReportsNone = true;
    QTest::mouseClick(window->cmdDiscover(), Qt::LeftButton);
    EXPECT_EQ(cursorAtScans, (Cursors{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(startupMessages, std::vector<int>{1101});
    EXPECT_EQ(cursorAtMessages, Cursors{std::nullopt});
    EXPECT_EQ(OverrideCursor(), std::nullopt);
}

// The first four columns keep their designed widths and the last takes the room that is left, so
// that no horizontal scroll bar stands under the list; a cell that needs more widens its column.
TEST_F(MainWindowTest, LastColumnFillsTheList) {
    // The lambdas below capture this by reference, so they may be called only after it is set,
    // following Load.
    QTreeWidget* list = nullptr;
    const auto columnsFill = [&] {
        // The list lays itself out in steps: rows, scroll bars, then the visible area.
        for (int step = 0; step < 3; ++step) {
            QApplication::processEvents();
        }
        int total = 0;
        for (int column = 0; column < list->columnCount(); ++column) {
            total += list->columnWidth(column);
        }
        EXPECT_EQ(total, list->viewport()->width());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    };
    AddThreeDevices();
    sim.BuildNicPool();
    Load();
    list = window->lvZub();
    // Designed, or wider where this screen's font needs more for a cell or heading.
    const auto firstFourDesigned = [&] {
        // Widths in twips, 1440 to the inch: 2000 come to about 133 pixels at 96 dots per inch.
        const int designed[] = {2000, 3000, 1500, 1100};
        for (int column = 0; column < 4; ++column) {
            // The cast is needed because QTreeView makes sizeHintForColumn protected, while its
            // base class leaves it public. The wider of the cell hint and the heading hint is what
            // the column needs at least.
            const int needed = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column),
                                        list->header()->sectionSizeHint(column));
            EXPECT_EQ(list->columnWidth(column), std::max(Twips::ToPixelsX(designed[column], window), needed))
                << column;
        }
    };
    firstFourDesigned();
    columnsFill();
    // A column narrowed by hand gives its room to the last one.
    const int lastWidth = list->columnWidth(4);
    // Taking 30 pixels from column 1 must add exactly 30 to column 4, so that the total still
    // equals the viewport's width.
    list->header()->resizeSection(1, list->columnWidth(1) - 30);
    columnsFill();
    EXPECT_EQ(list->columnWidth(4), lastWidth + 30);

    // Enough rows for a vertical scroll bar: the last column gives it the room.
    for (int i = 0; i < 30; ++i) {
        // The constructor adds the row to the list, which then owns it; clear() deletes it again.
        new QTreeWidgetItem(list, {QStringLiteral("02:AA:00:00:01:%1").arg(i), "x", "", "", ""});
    }
    columnsFill();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    list->clear();
    columnsFill();

    // A profile cell longer than the room left: its column grows to show it whole, and only then
    // a horizontal scroll bar comes.
    sim.AddZub(4, "Long").SetProfileString(0, RID_PROFILE_NAME, std::string(30, 'W'));
    // Fills the list from a real discovery, as the rows added by hand were cleared above. The
    // fourth device's active profile is 0, whose name of thirty wide letters no longer fits.
    window->Discover();
    QApplication::processEvents();
    ASSERT_NE(Row("02:AA:00:00:00:04"), nullptr);
    EXPECT_GE(list->columnWidth(4), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(4));
    // The viewport's width less the start of column 4 is the room left for it. Being wider than
    // that is what calls for the horizontal scroll bar.
    EXPECT_GT(list->columnWidth(4), list->viewport()->width() - list->header()->sectionPosition(4));
    firstFourDesigned();
}

TEST_F(MainWindowTest, RefusedRawAccessIsToldWithItsCauseAndCommandInsteadOfNoAdapters) {
    sim.AddZub(1, "Kitchen");
    struct Case {
        int code;
        int causeTextId;
        const char* command;
    };
    // Pairs the error from opening the adapter with the text that explains it and the start of the
    // command offered. The first two share a command but not a cause. Each command ends in an open
    // quote; the program's path and the closing quote are added in the check.
    const Case cases[] = {
        {EPERM, 1122, "sudo setcap cap_net_raw+ep '"},
        {ENOENT, 1121, "sudo setcap cap_net_raw+ep '"},
        {EACCES, 1123, "sudo chmod 755 '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        UserPrompt::ResetForTesting();
        startupMessages.clear();
        sim.segment.adapters->Adapter(0).failOpen = true;
        sim.segment.adapters->Adapter(0).openErrno = c.code;
        // The start-up step, then Discover in the window.
        EXPECT_EQ(modZubi::RefreshNicPool(), 0);
        // Only the first case finds no window. Its adapter pool is empty, so Load opens no prompt
        // of its own and the count of two below holds for that case as well.
        if (!window) {
            Load();
        }
        QTest::mouseClick(window->cmdDiscover(), Qt::LeftButton);
        EXPECT_TRUE(startupMessages.empty()) << "no 'no adapters' message";
        // One prompt from RefreshNicPool and one from the button.
        ASSERT_EQ(UserPrompt::History().size(), 2u);
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            EXPECT_EQ(asked.kind, UserPrompt::Kind::Box);
            EXPECT_EQ(asked.request.helpTag, "1120");
            EXPECT_TRUE(asked.request.text.startsWith(basUtils::LoadResStringWrapper(1120)));
            // The text may hold a placeholder that the program fills in, so only the part before
            // the first '%' is compared. Without a '%' indexOf gives -1, and left(-1) returns the
            // whole text.
            const QString cause = basUtils::LoadResStringWrapper(c.causeTextId);
            EXPECT_TRUE(asked.request.text.contains(cause.left(cause.indexOf(QLatin1Char('%')))))
                << asked.request.text.toStdString();
            // The command stands apart from the text, to be copied whole.
            EXPECT_EQ(asked.request.command,
                      QLatin1String(c.command) + ProgramFolder::File("zubi-rawsock") + "'");
            EXPECT_FALSE(asked.request.text.contains(asked.request.command));
            // None of these commands takes a new log-in to work.
            EXPECT_FALSE(asked.request.text.contains("log in again")) << asked.request.text.toStdString();
        }
    }
    // With access granted the adapter opens again and the devices are listed.
    UserPrompt::ResetForTesting();
    sim.segment.adapters->Adapter(0).failOpen = false;
    QTest::mouseClick(window->cmdDiscover(), Qt::LeftButton);
    // The history is tested for being empty first, because reading entry 0 of an empty one would
    // be out of bounds.
    EXPECT_TRUE(UserPrompt::History().empty() || UserPrompt::History()[0].kind != UserPrompt::Kind::Box);
    EXPECT_EQ(window->lvZub()->topLevelItemCount(), 1);
}

TEST_F(MainWindowTest, EscWithTheFocusOnTheListClosesTheWindow) {
    sim.AddZub(1, "Kitchen");
    sim.BuildNicPool();
    Load();
    ASSERT_EQ(window->lvZub()->topLevelItemCount(), 1);
    // The key goes to the list and not to the window, as the list would otherwise be free to
    // swallow it. It must end in the same handler as the close button, and the emptied adapter
    // pool shows that shutdown ran.
    QTest::keyClick(window->lvZub(), Qt::Key_Escape);
    EXPECT_TRUE(Logged("cmdClose_Click", basDebug::WATCH));
    EXPECT_EQ(Link().gNicPool().GetNicCount(), 0);
}

TEST_F(MainWindowTest, ClosingTheWindowDuringADiscoveryCancelsItAndShutsDown) {
    sim.AddZub(1, "Kitchen");
    sim.BuildNicPool();
    // Load is not used here: the hook needs the window to exist and must be in place before
    // Form_Load starts the discovery.
    window = new frmZubi();
    // Closes the window from inside the running discovery, on the third poll. The window is
    // checked because it can be gone by then.
    sim.pump->onPoll = [&](int call) {
        if (call == 3 && window) {
            window->close();
        }
    };
    window->Form_Load();
    sim.pump->onPoll = nullptr;
    EXPECT_TRUE(Logged("frmDiscover_Activate: Discovery process cancelled.", basDebug::USER));
    EXPECT_EQ(Link().gNicPool().GetNicCount(), 0);
    EXPECT_TRUE(Logged("Error #91: the discovery was cancelled", basDebug::ERROR));
    EXPECT_TRUE(MessageDialogs().empty());
    // The window is deleted through a deferred event, and no event loop is running here to deliver
    // it, so it is sent by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

namespace {
// Records, when the driver-service line arrives, what shutdown had done before it.
class ShutdownRecorder : public LogRecorder {
public:
    // The line goes to the base class first, so it is recorded as usual; the snapshot is taken at
    // the moment it arrives, in the middle of the shutdown.
    void PostMessage(const QString& message, int64_t elapsed, int32_t& level,
                     const QString& module) override {
        LogRecorder::PostMessage(message, elapsed, level, module);
        if (message.startsWith(QStringLiteral("Stop driver service"))) {
            atDriverStop = {true, Link().gNicPool().GetNicCount(), modZubi::gDbManager != nullptr,
                            other != nullptr && other->isVisible()};
        }
    }
    // Each default is the value the test rejects, so a driver-service line that never arrives
    // makes the checks fail instead of passing unnoticed.
    struct State {
        bool seen = false;
        int32_t nics = -1;
        bool database = false;
        bool otherWindowVisible = true;
    } atDriverStop;
    // Turns null once the dialog is deleted, so a deleted dialog counts as not visible.
    QPointer<QDialog> other;
};

// Notes the name of each window as it is asked to close.
class CloseRecorder : public QObject {
public:
    // Keeps only a reference, so the list must outlive the recorder. In the test it is declared
    // first and therefore destroyed last.
    explicit CloseRecorder(QStringList& closed) : closed_(closed) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            closed_ << watched->objectName();
        }
        // False lets the event go on to the window; true would swallow it and the window would not
        // close.
        return false;
    }

private:
    QStringList& closed_;
};
} // namespace

TEST_F(MainWindowTest, ShutdownUnloadsOtherWindowsEmptiesThePoolThenReleasesTheDatabase) {
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    ASSERT_TRUE(QFile::exists(ProgramFolder::File(QStringLiteral("db1_clean.mdb"))));
    sim.AddZub(1, "Kitchen");
    sim.BuildNicPool();
    modZubi::gDbManager = std::make_unique<clsDbManager>(working.path(), ProgramFolder::Path());
    ShutdownRecorder recorder;
    Load();
    // Three other windows, shown one after the other: closed the most recent first.
    QStringList closed;
    CloseRecorder closeRecorder(closed);
    QDialog* other = nullptr;
    for (const char* name : {"first", "second", "third"}) {
        other = new QDialog();
        other->setObjectName(QString::fromLatin1(name));
        // The dialogs have no parent, so closing is what deletes them.
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->installEventFilter(&closeRecorder);
        other->show();
    }
    // Holds the last dialog made, "third".
    recorder.other = other;
    window->close();
    EXPECT_EQ(closed.join(QLatin1Char(',')), "third,second,first");
    EXPECT_TRUE(recorder.atDriverStop.seen);
    EXPECT_FALSE(recorder.atDriverStop.otherWindowVisible);
    EXPECT_EQ(recorder.atDriverStop.nics, 0);
    // The manager still exists when the driver service is stopped and is gone once close()
    // returns; together the two checks fix the order.
    EXPECT_TRUE(recorder.atDriverStop.database);
    EXPECT_EQ(modZubi::gDbManager, nullptr);
    // The released manager compacted the database into a file that opens again.
    EXPECT_TRUE(QFile::exists(QDir(working.path()).filePath(QStringLiteral("db1.mdb"))));
    const auto reopened = std::make_unique<clsDbManager>(working.path(), ProgramFolder::Path());
    EXPECT_TRUE(reopened->HasDatabase());
}
