// End to end over a real veth pair: the main window and the profile editor, offscreen, with the real
// adapter library in a network namespace of the test's own, against zubisim's everyday profiles.
// Configure opens the editor on the listed device; a profile and the device name are changed through
// the widgets and applied (each write waits for the device's real restart); the window discovers
// again when the editor closes, and a read of its own finds the new values in the simulator.
#include "LinkContext.h"
#include "LogCapture.h"
#include "ProductionServices.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "VethSegment.h"
#include "clsNICpool.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsZub.h"
#include "clsZubPool.h"
#include "frmProfiles.h"
#include "frmZubi.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
const QString kDevice = QStringLiteral("02AA00000031");

void Retype(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

TEST(ProfileEditorOverVeth, ConfigureChangesAProfileAndTheNameOnTheDevice) {
    if (!VethSegment::InPcNamespace()) {
        VethSegment segment(QStringLiteral("zubie%1").arg(getpid()));
        if (auto reason = segment.Up()) {
            GTEST_SKIP() << reason->toStdString();
        }
        auto failed = segment.StartSimulator({kDevice + QStringLiteral(",name=Kitchen,realistic")});
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
        QString output;
        EXPECT_EQ(segment.RunInPcNamespace(
                      QStringLiteral("ProfileEditorOverVeth.ConfigureChangesAProfileAndTheNameOnTheDevice"),
                      output),
                  0)
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    LogCapture log;
    modZubi::SetServicesForTesting(ProductionServices::Startup({}));
    ASSERT_EQ(Link().gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();

    // The program's own main window with its own editor, as start-up makes it.
    ProductionServices::Startup({}).createMainWindow();
    frmZubi* window = modZubi::gMainWindow;
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->lvZub()->topLevelItemCount(), 1) << log.Dump().toStdString();
    EXPECT_EQ(window->lvZub()->topLevelItem(0)->text(1), QStringLiteral("Kitchen"));
    ASSERT_TRUE(window->cmdProfiles()->isEnabled());

    bool edited = false;
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [&] {
        auto* editor = qobject_cast<frmProfiles*>(QApplication::activeModalWidget());
        if (editor == nullptr || !editor->isVisible()) {
            return;
        }
        poll->stop();
        EXPECT_EQ(editor->ebName->text(), QStringLiteral("Home"));
        // A second tab chosen while the first one's read runs is refused: the tab strip comes back to
        // the tab read, and no other tab takes its caption.
        bool duringRead = false;
        QTimer::singleShot(0, editor, [&] {
            duringRead = editor->ShownProfile() == 2 && !editor->ValidProfile();
            QTest::mouseClick(editor->tbsProfiles, Qt::LeftButton, {},
                              editor->tbsProfiles->tabRect(3).center());
        });
        QTest::mouseClick(editor->tbsProfiles, Qt::LeftButton, {}, editor->tbsProfiles->tabRect(2).center());
        EXPECT_TRUE(duringRead);
        EXPECT_EQ(editor->ebName->text(), QStringLiteral("Studio"));
        EXPECT_EQ(editor->tbsProfiles->currentIndex(), 2);
        EXPECT_EQ(editor->tbsProfiles->tabText(3), QStringLiteral("Profile 3"));
        Retype(editor->ebName, QStringLiteral("Studio E2E"));
        Retype(editor->ebProxyPort, QStringLiteral("8081"));
        Retype(editor->ebIPAddress, QStringLiteral("192.168.5.77"));
        QTest::mouseClick(editor->cmdApply, Qt::LeftButton);
        EXPECT_FALSE(editor->SettingsChanged());
        EXPECT_EQ(editor->ebName->text(), QStringLiteral("Studio E2E"));

        Retype(editor->ebZubName, QStringLiteral("Hall"));
        QTest::mouseClick(editor->cmdApplyName, Qt::LeftButton);
        EXPECT_FALSE(editor->NameChanged());
        QTest::mouseClick(editor->cmdClose, Qt::LeftButton);
        edited = !editor->isVisible();
    });
    poll->start(50);
    QTest::mouseClick(window->cmdProfiles(), Qt::LeftButton);
    poll->stop();
    ASSERT_TRUE(edited) << log.Dump().toStdString();

    // The main window discovered again after the editor's writes.
    ASSERT_EQ(window->lvZub()->topLevelItemCount(), 1) << log.Dump().toStdString();
    EXPECT_EQ(window->lvZub()->topLevelItem(0)->text(1), QStringLiteral("Hall"));

    // What the simulated device holds now, read without the windows.
    QString mac = kDevice;
    const std::shared_ptr<clsZub> zub = Link().gZubPool().FindZub(mac);
    ASSERT_TRUE(zub);
    clsPayload read;
    read.mProtocolVersion = zub->ProtocolVersion;
    read.AddRID(RID_DEVICE_NAME);
    read.AddWord(RID_PROFILE_SELECT, 2);
    for (const int16_t rid : {RID_PROFILE_NAME, RID_PROXY_PORT, RID_STATIC_IP_ADDRESS, RID_SSID}) {
        read.AddRID(rid);
    }
    clsSnapCommand command;
    command.ProtocolVersion = zub->ProtocolVersion;
    clsSnapResponse answer;
    ASSERT_TRUE(command.SendEx2(*zub, read, FRAME_READ, answer, nullptr)) << log.Dump().toStdString();
    QString text;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, text));
    EXPECT_EQ(text, QStringLiteral("Hall"));
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_PROFILE_NAME, text));
    EXPECT_EQ(text, QStringLiteral("Studio E2E"));
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_SSID, text));
    EXPECT_EQ(text, QStringLiteral("studio-ap"));
    int16_t port = 0;
    EXPECT_TRUE(answer.GetRIDFieldAsWord(RID_PROXY_PORT, port));
    EXPECT_EQ(port, 8081);
    int32_t address = 0;
    EXPECT_TRUE(answer.GetRIDFieldAsLong(RID_STATIC_IP_ADDRESS, address));
    EXPECT_EQ(address, 192 | 168 << 8 | 5 << 16 | 77 << 24);

    window->Form_Unload();
    delete window;
    modZubi::gMainWindow = nullptr;
    modZubi::SetServicesForTesting({});
}
} // namespace
