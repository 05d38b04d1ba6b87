// The discovery dialog against simulated devices: progress and activity line, the count line,
// Cancel and Esc, and the activated-once guard.
#include "SimulatedSegment.h"
#include "basAutomation.h"
#include "frmDiscover.h"
#include "modZubiStartup.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Runs the modal dialog on a simulated segment. Since exec blocks until the dialog closes, the
// tests look at it or click in it through the pump's onPoll callback, which runs while discovery
// is under way.
class DiscoverDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        basAutomation::gAutomationMode = false;
        // Starts as true so that a test can see the dialog clear it. Both flags are global and
        // would otherwise carry over from an earlier test.
        modZubi::gProfilesChanged = true;
        ASSERT_EQ(sim.BuildNicPool(), 1);
        dialog.enableAutomationScheduler = [this] { ++schedulerEnabled; };
    }
    // Runs even after a failed assertion, so automated mode does not leak into other tests.
    void TearDown() override { basAutomation::gAutomationMode = false; }

    void ShowModal() {
        dialog.Form_Load();
        dialog.exec();
    }
    int CountOf(const QString& message) const {
        // Counts exact matches instead of stopping at the first, so a discovery that ran twice
        // shows up as 2.
        int n = 0;
        for (const QString& line : sim.log.Messages()) {
            n += line == message ? 1 : 0;
        }
        return n;
    }

    // Declared before the dialog, so it is built first and destroyed last.
    SimulatedSegment sim;
    frmDiscover dialog;
    int schedulerEnabled = 0;
};
} // namespace

TEST_F(DiscoverDialogTest, FindsTheDevicesShowsTheAdapterAndClosesItself) {
    sim.AddZub(1, "Kitchen");
    sim.AddZub(2, "Den");
    int maxSeen = -1;
    int valueSeen = -1;
    // The bar's progress has to be sampled during the run. Keeping the highest value means a later
    // drop would not hide that 1 was reached.
    sim.pump->onPoll = [&](int) {
        maxSeen = dialog.ProgressBar()->maximum();
        valueSeen = std::max(valueSeen, dialog.ProgressBar()->value());
    };
    ShowModal();
    ASSERT_NE(dialog.ZubsFound, nullptr);
    EXPECT_EQ(dialog.ZubsFound->colZub.size(), 2u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "ZUBI - Discovering Wireless Audio Adapters");
    EXPECT_EQ(dialog.lbActivity()->text(), "Using adapter: eth-sim");
    EXPECT_EQ(dialog.CancelButton()->text(), "Canc&el");
    // Two attempts per adapter: the bar runs from 0 to 1.
    EXPECT_EQ(maxSeen, 1);
    EXPECT_EQ(valueSeen, 1);
    EXPECT_FALSE(modZubi::gProfilesChanged);
    EXPECT_EQ(CountOf("frmDiscover_Activate: 2 ZUBs found."), 1);
    EXPECT_EQ(schedulerEnabled, 0);
}

TEST_F(DiscoverDialogTest, NothingFoundLogsZeroAndHandsBackAnEmptySet) {
    ShowModal();
    // A run that finishes without answers gives an empty set; a null pointer is the result of a
    // cancelled one.
    ASSERT_NE(dialog.ZubsFound, nullptr);
    EXPECT_TRUE(dialog.ZubsFound->colZub.empty());
    EXPECT_EQ(CountOf("frmDiscover_Activate: 0 ZUBs found."), 1);
}

TEST_F(DiscoverDialogTest, CancelButtonAndEscEndTheDiscoveryWithoutASet) {
    sim.AddZub(1, "Kitchen");
    enum How { Button, EscOnDialog, EscOnButton };
    // The same dialog serves all three rounds, so each later round also shows that a cancelled
    // dialog can be used again.
    for (const How how : {EscOnButton, Button, EscOnDialog}) {
        SCOPED_TRACE(how);
        sim.log.lines.clear();
        // The pump's call count runs on across rounds, so the trigger is relative: if 12 calls
        // were made before, the input comes at call 15, once per round.
        const int callsBefore = sim.pump->calls;
        sim.pump->onPoll = [&](int call) {
            if (call - callsBefore != 3) {
                return;
            }
            if (how == Button) {
                QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
            } else if (how == EscOnDialog) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                // Here the key goes to the button instead of the dialog and must still cancel the
                // run.
                QTest::keyClick(dialog.CancelButton(), Qt::Key_Escape);
            }
        };
        ShowModal();
        EXPECT_EQ(dialog.ZubsFound, nullptr);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(CountOf("frmDiscover_Activate: Discovery process cancelled."), 1);
        // Stopped within the listening window it was in, not after the whole run.
        EXPECT_LT(sim.pump->calls - callsBefore, 20);
    }
}

TEST_F(DiscoverDialogTest, AutomatedModeEnablesTheSchedulerAlsoAfterACancel) {
    basAutomation::gAutomationMode = true;
    sim.AddZub(1, "Kitchen");
    ShowModal();
    EXPECT_EQ(schedulerEnabled, 1);
    // The first showing ran to its end; this one is cancelled from its first poll on, and the
    // count must still rise from 1 to 2.
    sim.pump->onPoll = [&](int) { QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton); };
    ShowModal();
    EXPECT_EQ(dialog.ZubsFound, nullptr);
    EXPECT_EQ(schedulerEnabled, 2);
}

TEST_F(DiscoverDialogTest, AnActivationDuringTheRunStartsNoSecondDiscovery) {
    sim.AddZub(1, "Kitchen");
    sim.pump->onPoll = [&](int call) {
        if (call == 2) {
            // Set back to true in the middle of the run, so that a second start would give itself
            // away by clearing it as well as by logging another result line.
            modZubi::gProfilesChanged = true;
            dialog.Form_Activate();
        }
    };
    ShowModal();
    EXPECT_EQ(CountOf("frmDiscover_Activate: 1 ZUBs found."), 1);
    // Only the first activation of a showing clears the flag.
    EXPECT_TRUE(modZubi::gProfilesChanged);
    sim.pump->onPoll = nullptr;
    // The guard covers one showing only: a new one runs discovery again, taking the logged count
    // from 1 to 2 and clearing the flag.
    ShowModal();
    EXPECT_EQ(CountOf("frmDiscover_Activate: 1 ZUBs found."), 2);
    EXPECT_FALSE(modZubi::gProfilesChanged);
}
