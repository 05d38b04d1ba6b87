/*
 * Checks the main window's caption, loading, help key and shutdown, and the window flags its
 * dialogs ask for. The caption and dialog tests build what they need themselves. The others go
 * through MainWindowTest, which puts a simulated segment behind the link layer and whose Load
 * creates the window, registers it and then loads it. The adapter pool, the mode flags and the
 * help window are global and outlive a test, so TearDown clears them. What a test puts into the
 * pool before Load decides whether discovery runs.
 */
#include "AppInfo.h"
#include "CoreTestSupport.h"
#include "DialogFrame.h"
#include "LinkContext.h"
#include "SimulatedSegment.h"
#include "WindowsTestSupport.h"
#include "basAutomation.h"
#include "clsNICpool.h"
#include "clsZub.h"
#include "frmAddByInfrastructureWizard.h"
#include "frmCommand.h"
#include "frmDiscover.h"
#include "frmFirmwareWizard.h"
#include "frmHelp.h"
#include "frmIPWizard.h"
#include "frmProfiles.h"
#include "frmZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

TEST(MainWindowCaption, VersionAndModeSuffixes) {
    struct Case {
        bool automation;
        bool engineering;
        QString caption;
    };
    // The program supplies the version itself, as it is not an argument of CaptionText, so a new
    // version has to be entered here too.
    const QString version = QStringLiteral("Zubi v2.6.5");
    const Case cases[] = {
        {false, false, version},
        {true, false, version + " (Automated Mode)"},
        {false, true, version + " (Engineering Version)"},
        {true, true, version + " (Automated Mode) (Engineering Version)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frmZubi::CaptionText("Zubi", c.automation, c.engineering), c.caption);
    }
}

// Every dialog asks the window manager for a title and a close button only; one that is minimised
// anyway (some window managers offer it whatever a window asks) comes back with its owner at once.
TEST(DialogFrames, TitleAndCloseButtonOnlyAndNeverLeftMinimised) {
    QWidget owner;
    clsZub zub;
    // Functions that build the dialogs, so that each dialog exists only for its own pass and is
    // destroyed before its owner.
    const std::pair<const char*, std::function<QDialog*()>> dialogs[] = {
        {"frmCommand", [&] { return new frmCommand(&owner); }},
        {"frmDiscover", [&] { return new frmDiscover(&owner); }},
        {"frmProfiles", [&] { return new frmProfiles(&owner); }},
        {"frmIPWizard", [&] { return new frmIPWizard(zub, &owner); }},
        {"frmAddByInfrastructureWizard", [&] { return new frmAddByInfrastructureWizard(&owner); }},
        {"frmFirmwareWizard", [&] { return new frmFirmwareWizard(&owner); }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog(make());
        const Qt::WindowFlags flags = dialog->windowFlags();
        // The window type is a value under a mask and not a single bit, so it is masked out and
        // compared whole; the hints below are separate bits.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }

    QDialog dialog(&owner);
    DialogFrame::Apply(&dialog);
    owner.show();
    dialog.show();
    // The test runs no event loop between these calls and the checks, so the restoring has to
    // happen within the state changes themselves.
    owner.setWindowState(Qt::WindowMinimized);
    dialog.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(dialog.windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(owner.windowState() & Qt::WindowMinimized);
}

class MainWindowTest : public ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        // A simulated segment behind the link layer: nothing here may reach the machine's adapters.
        segment.emplace();
        // Tests start without adapters; one that wants discovery to run adds its own before Load.
        Link().gNicPool().colNIC.clear();
    }
    void TearDown() override {
        // After Esc the window has already deleted itself, the QPointer is null and this deletes
        // nothing. Otherwise the window goes here, while the segment still exists.
        delete window.data();
        delete frmHelp::Instance();
        Link().gNicPool().colNIC.clear();
        segment.reset();
        basAutomation::gAutomationMode = false;
        modZubi::gEngineeringMode = false;
        ProgramFolderFixture::TearDown();
    }
    void Load(frmZubi::DiscoveryRunner discovery = {}) {
        window = new frmZubi(std::move(discovery));
        modZubi::gMainWindow = window;
        window->Form_Load();
    }
    QPointer<frmZubi> window;
    std::optional<SimulatedSegment> segment;
};

TEST_F(MainWindowTest, LoadShowsTheWindowWithItsCaptionAndDiscoversOverThePool) {
    // Set before Load, because the caption is expected to show the mode as soon as the window is
    // loaded.
    modZubi::gEngineeringMode = true;
    int discoveries = 0;
    auto nic = std::make_shared<clsNIC>();
    nic->SetName("v0");
    Link().gNicPool().colNIC.push_back(nic);
    Load([&](frmZubi&) {
        ++discoveries;
        // A null pool stands for a discovery without a result, which leaves the device buttons
        // disabled.
        return std::shared_ptr<clsZubPool>();
    });
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), frmZubi::CaptionText("Zubi", false, true));
    EXPECT_EQ(discoveries, 1);
    EXPECT_FALSE(window->findChild<QPushButton*>("IPW")->isVisible());
    EXPECT_FALSE(window->findChild<QPushButton*>("cmdProfiles")->isEnabled());
    EXPECT_FALSE(window->findChild<QPushButton*>("cmdFirmware")->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>("lblStatus")->text(), "No Wireless Audio Adapters can be found.");
}

TEST_F(MainWindowTest, WithoutAdaptersNoDiscoveryRunsAndOneErrorIsLogged) {
    LogCapture log;
    int discoveries = 0;
    Load([&](frmZubi&) {
        ++discoveries;
        return std::shared_ptr<clsZubPool>();
    });
    EXPECT_EQ(discoveries, 0);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(log.store.Contains("Discover: we have no valid NICs to perform our discovery through."));
    EXPECT_TRUE(UserPrompt::History().empty());
}

TEST_F(MainWindowTest, F1OpensTheMainHelpPage) {
    Load();
    // The key goes to the list and not to the window, so the window has to react to keys its
    // children receive.
    QTest::keyClick(window->findChild<QTreeWidget*>("lvZub"), Qt::Key_F1);
    ASSERT_NE(frmHelp::Instance(), nullptr);
    EXPECT_EQ(frmHelp::Instance()->CurrentPage(), File("help/1000.html"));
}

TEST_F(MainWindowTest, EscClosesAndShutsDownInOrder) {
    OpenDatabase();
    LogCapture log;
    // Without an adapter here the check for an empty pool after closing would prove nothing.
    Link().gNicPool().colNIC.push_back(std::make_shared<clsNIC>());
    Load();
    frmHelp::ShowHelp("1000");
    QPointer<frmHelp> help = frmHelp::Instance();
    ASSERT_TRUE(help && help->isVisible());

    QTest::keyClick(window, Qt::Key_Escape);
    // The help window may be deleted or just hidden; either counts as closed.
    EXPECT_FALSE(help && help->isVisible());
    EXPECT_TRUE(Link().gNicPool().colNIC.empty());
    EXPECT_TRUE(log.store.Contains("Stop driver service:"));
    // The database manager was released: closed and compacted.
    EXPECT_EQ(modZubi::gDbManager, nullptr);
    EXPECT_TRUE(QFile::exists(File("db1.mdb")));
    EXPECT_FALSE(QFile::exists(File("db1-compacted.mdb")));
    // Deferred deletions wait for an event loop, and none runs here. Sending their events by hand
    // destroys the window, so the pointers can be checked only afterwards.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(modZubi::gMainWindow, nullptr);
}

} // namespace
