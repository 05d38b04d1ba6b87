// The profile editor offscreen against a simulated device with everyday profiles, on virtual time:
// what a read shows, the checks as the user types, the writes and what the device holds afterwards,
// and the ways a write can fail.
#include "SimProfiles.h"
#include "SimulatedSegment.h"
#include "UserPrompt.h"
#include "basUtils.h"
#include "clsZub.h"
#include "frmProfiles.h"
#include "modZubiStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {
using UserPrompt::Answer;

// Expected messages are fetched by resource id, so a test table can hold plain numbers such as
// 3436 and turn them into text when it compares.
QString Text(int id) {
    return basUtils::LoadResStringWrapper(id);
}

// One simulated segment with a single device, the record that tells the editor which device to
// open, and an editor that is constructed but not yet opened. gtest builds a new fixture for each
// test, so changes to the device do not carry over. The prompts and gProfilesChanged live outside
// the fixture and have to be reset by hand.
class ProfileEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserPrompt::ResetForTesting();
        modZubi::gProfilesChanged = false;
        // A fatal failure here makes gtest skip the test body, which would otherwise run with dev
        // still null.
        ASSERT_EQ(sim.BuildNicPool(), 1);
        dev = &sim.AddZub(1, "Kitchen");
        SimProfiles::SetRealisticProfiles(*dev);
        // The record has to agree with the device just added. NumProfiles leaves out the factory
        // profile: 3 here means profiles 0 to 3, and tests that call SetProfileCount(9) set
        // NumProfiles to 8 in step.
        zub.MAC = QStringLiteral("02AA00000001");
        zub.NICName = QStringLiteral("eth-sim");
        zub.ProtocolVersion = PROTOCOL_V8;
        zub.NumProfiles = 3;
        zub.ActiveProfile = 1;
        zub.Name = QStringLiteral("Kitchen");
    }
    void TearDown() override { UserPrompt::ResetForTesting(); }

    // Opens the editor as the main window does and runs the steps once it is shown; then closes it
    // unless the steps did. False when the editor never showed.
    bool Open(const std::function<void()>& steps = {}) { return Open(editor, steps); }
    // Init does not return until the editor is closed, so the steps have to run from inside it. A
    // timer with no interval polls until the window is visible and is the active modal widget,
    // then runs them. If the first read fails, Init comes back without that moment and shown stays
    // false.
    bool Open(frmProfiles& window, const std::function<void()>& steps) {
        bool shown = false;
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
            if (!window.isVisible() || QApplication::activeModalWidget() != &window) {
                return;
            }
            // Stopped before the steps run, because they process events themselves while they read
            // and ask. A timer still running would start the same steps again, nested in the first
            // run.
            poll->stop();
            shown = true;
            if (steps) {
                steps();
            }
            // A failed ASSERT in the steps returns from their lambda, not from the test, so
            // control still arrives here and the window is closed. Without that, Init would go on
            // waiting and the test would hang.
            if (window.isVisible()) {
                // done() ends the dialog without the question about unsaved changes that cmdClose
                // and Escape bring, so a test may leave edits behind without an extra entry in
                // Asked().
                window.done(QDialog::Accepted);
            }
        });
        poll->start(0);
        window.Init(zub);
        // Needed when the window never showed: the timer belongs to the window and outlives this
        // call, while its lambda refers to locals of this function.
        poll->stop();
        return shown;
    }

    void SelectTab(int index) { SelectTab(editor, index); }
    // A real click on the middle of the tab, so the change goes the way a user's does, through the
    // question about unsaved settings and the read of the profile. Either can send the tab strip
    // back, which is why tests look at currentIndex or ShownProfile afterwards.
    static void SelectTab(frmProfiles& window, int index) {
        QTest::mouseClick(window.tbsProfiles, Qt::LeftButton, {},
                          window.tbsProfiles->tabRect(index).center());
    }
    // The text goes in key by key, so the editor's checks also run on the half-typed texts in
    // between. With an empty text the Delete key is the whole edit. Since these are key events and
    // not setText, a read-only box keeps its content.
    static void Retype(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // As an input method types: the text comes without a key of its own (keyClicks takes ASCII only).
    static void RetypeAnyText(QLineEdit* box, const QString& text) {
        Retype(box, QString());
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
        }
    }
    // A device name the device cannot store: marked, its Apply disabled, the reason in view.
    static void TypeNameBeyondLatin1AndSeeItRefused(frmProfiles& editor) {
        RetypeAnyText(editor.ebZubName, QStringLiteral("K\u00FCche \u2615"));
        EXPECT_TRUE(frmProfiles::IsRed(editor.ebZubName));
        EXPECT_FALSE(editor.cmdApplyName->isEnabled());
        EXPECT_FALSE(editor.lblEditWarning->isHidden());
        EXPECT_EQ(editor.lblEditWarning->text(), Text(3473));
    }
    // Clicks near the left edge, where a check box has its indicator. A check box wider than its
    // caption ignores a click on the empty part, so the middle of the widget would not do.
    static void Click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // The texts of the boxes asked, in order.
    static QStringList Asked() {
        // The history starts at the last ResetForTesting. A test that compares the whole list
        // therefore also shows that nothing else was asked, and in which order the questions came.
        QStringList texts;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            texts << asked.request.text;
        }
        return texts;
    }
    // Collects the marked boxes by object name, hidden ones and the device name box included.
    // Comparing the whole set finds a box marked by mistake as well as one whose mark is missing.
    std::set<QString> RedBoxes() const {
        std::set<QString> red;
        for (QWidget* box : editor.findChildren<QWidget*>()) {
            if ((qobject_cast<QLineEdit*>(box) || qobject_cast<QComboBox*>(box)) && frmProfiles::IsRed(box)) {
                red.insert(box->objectName());
            }
        }
        return red;
    }
    std::string Profile(int profile, int16_t rid) const {
        return SimProfiles::Text(*dev, profile, rid).value_or("<none>");
    }
    // Letter case is ignored, so bytes logged in hex are found in either spelling.
    bool LogMentions(const QString& text) const {
        for (const QString& line : sim.log.Messages()) {
            if (line.contains(text, Qt::CaseInsensitive)) {
                return true;
            }
        }
        return false;
    }

    // Members are destroyed in reverse order, so the editor goes before the segment it talks to.
    // dev refers to the device that AddZub returned and is not deleted here.
    SimulatedSegment sim;
    SimZub* dev = nullptr;
    clsZub zub;
    frmProfiles editor;
};
} // namespace

TEST_F(ProfileEditorTest, OpensOnTheActiveProfileAndShowsItsAddressesInUse) {
    ASSERT_TRUE(Open([&] {
        // NumProfiles is 3 and the factory profile comes on top, which makes four tabs. Tab index
        // and profile number are the same, so the last caption is "Profile 3".
        EXPECT_EQ(editor.tbsProfiles->count(), 4);
        EXPECT_EQ(editor.tbsProfiles->tabText(3), QStringLiteral("Profile 3"));
        EXPECT_EQ(editor.tbsProfiles->currentIndex(), 1);
        EXPECT_EQ(editor.MarkedTab(), 1);
        EXPECT_EQ(editor.ebZubName->text(), QStringLiteral("Kitchen"));
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Home"));
        EXPECT_EQ(editor.ebZubSsid->text(), QStringLiteral("homenet"));
        EXPECT_TRUE(editor.cbDHCP->isChecked());
        // With DHCP on, the addresses shown are those in use and their boxes are locked. This
        // holds for the active profile; another profile with DHCP on has no such addresses, as
        // profile 0 shows in the next test.
        EXPECT_EQ(editor.ebIPAddress->text(), QStringLiteral("192.168.1.42"));
        EXPECT_EQ(editor.ebDNS2->text(), QStringLiteral("192.168.1.2"));
        EXPECT_FALSE(editor.ebIPAddress->isEnabled());
        // WEP on: no key is ever shown, and the box hides what is typed.
        EXPECT_TRUE(editor.ckZubWep->isChecked());
        EXPECT_EQ(editor.ebZubWep->text(), QStringLiteral("********"));
        EXPECT_EQ(editor.ebZubWep->echoMode(), QLineEdit::Password);
        EXPECT_EQ(editor.cbKeyIndex->currentIndex(), 0);
        EXPECT_FALSE(editor.cbUseProxy->isChecked());
        EXPECT_FALSE(editor.ebProxyServer->isEnabled());
        EXPECT_TRUE(editor.cbActive->isChecked());
        // A read leaves nothing marked as edited.
        EXPECT_FALSE(editor.SettingsChanged());
        EXPECT_FALSE(editor.cmdApply->isEnabled());
        EXPECT_TRUE(editor.lbWarning->isHidden());
        EXPECT_TRUE(editor.lblEditWarning->isHidden());
        EXPECT_TRUE(RedBoxes().empty());
    }));
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(ProfileEditorTest, OtherTabsShowStaticAddressesProxiesAndTheReadOnlyFactoryProfile) {
    // -1 is a word with all its bits set. The editor has to take the port as unsigned, so that
    // 0xFFFF appears as 65535 and not as a negative number.
    SimProfiles::SetProfileWord(*dev, 2, RID_PROXY_PORT, -1);
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        EXPECT_EQ(editor.ShownProfile(), 2);
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Studio"));
        EXPECT_FALSE(editor.cbDHCP->isChecked());
        EXPECT_EQ(editor.ebIPAddress->text(), QStringLiteral("192.168.5.20"));
        EXPECT_EQ(editor.ebNetmask->text(), QStringLiteral("255.255.255.0"));
        EXPECT_TRUE(editor.ebIPAddress->isEnabled());
        EXPECT_EQ(editor.ebProxyServer->text(), QStringLiteral("proxy.studio.lan"));
        EXPECT_EQ(editor.ebProxyServer->maxLength(), 32);
        EXPECT_EQ(editor.ebProxyPort->text(), QStringLiteral("65535"));
        EXPECT_TRUE(editor.ebProxyPort->isEnabled());
        EXPECT_FALSE(editor.cbActive->isChecked());
        EXPECT_EQ(editor.MarkedTab(), 1);

        SelectTab(3);
        // This name has 41 characters, while the profile shown just before limits the box to 32.
        // The limit must be raised before the text is set, because QLineEdit cuts a text to its
        // maximum length.
        EXPECT_EQ(editor.ebProxyServer->text(), QStringLiteral("cache-proxy.building-7.office.example.lan"));
        EXPECT_EQ(editor.ebProxyServer->maxLength(), 255);
        EXPECT_EQ(editor.ebProxyPort->text(), QStringLiteral("3128"));

        // DHCP on a profile that is not the active one: no addresses to show.
        SelectTab(0);
        EXPECT_TRUE(editor.cbDHCP->isChecked());
        EXPECT_EQ(editor.ebIPAddress->text(), QString());
        EXPECT_TRUE(editor.ebName->isReadOnly());
        EXPECT_FALSE(editor.ckZubWep->isEnabled());

        // Back from the factory profile to an editable one: the read-only state must be lifted
        // again, not just set.
        SelectTab(1);
        EXPECT_FALSE(editor.ebName->isReadOnly());
    }));
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(ProfileEditorTest, FieldsMissingFromTheAnswer) {
    // The missing fields work out differently on the two tabs. Profile 1 uses DHCP, so its netmask
    // comes from the addresses in use and is still there, while the IP address in use is not.
    // Profile 2 has static addresses, so its IP address is there and its netmask, whose static
    // field is missing, stays empty.
    dev->missingFields = {RID_IP_ADDRESS, RID_DEVICE_NAME, RID_STATIC_NETMASK};
    ASSERT_TRUE(Open([&] {
        EXPECT_EQ(editor.ebIPAddress->text(), QStringLiteral("Not Available"));
        EXPECT_EQ(editor.ebNetmask->text(), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(editor.ebZubName->text(), QString());
        SelectTab(2);
        EXPECT_EQ(editor.ebIPAddress->text(), QStringLiteral("192.168.5.20"));
        EXPECT_EQ(editor.ebNetmask->text(), QString());
    }));
    // The name was "Kitchen" before the read, so the editor works on the record passed to Init and
    // not on a copy. The caller sees what the read found, here an empty name.
    EXPECT_EQ(zub.Name, QString());
}

TEST_F(ProfileEditorTest, AServerNameLongerThanItsFieldIsShownAndWrittenBackWhole) {
    // Eight characters beyond the 32 of the ordinary field; the record of 42 bytes leaves room for
    // them, as one of 34 bytes does for 32.
    const std::string server(40, 'p');
    // A record eight bytes longer than the field is meant to be.
    dev->profiles[2][RID_PROXY_SERVER] = SimZub::Counted(server, 42);
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        EXPECT_EQ(editor.ebProxyServer->text().toStdString(), server);
        Retype(editor.ebName, QStringLiteral("Studio B"));
        QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
        EXPECT_FALSE(editor.SettingsChanged());
    }));
    // The name was read from the short field but is found in the long one after Apply, since 40
    // characters are too many for the short one. The user changed just the profile name, so Apply
    // also writes back settings that were not touched, and a text cut while reading would have
    // been stored cut.
    EXPECT_EQ(Profile(2, RID_PROXY_SERVER_LONG), server) << "never cut to what the box took";
}

TEST_F(ProfileEditorTest, AFailedReadOfAnotherTabGoesBackAndReadsThePreviousOneAgain) {
    ASSERT_TRUE(Open([&] {
        dev->device.respond = false;
        dev->device.acknowledge = false;
        // One click leads to two reads: profile 2, and after its failure profile 1 again, because
        // the previous view is read anew from the device and not restored from memory. Each failed
        // read reports itself, which gives the same text twice.
        SelectTab(2);
        // Both reads failed: the tab that was shown is selected again, with nothing valid on it.
        EXPECT_EQ(Asked(), (QStringList{Text(3223), Text(3223)}));
        EXPECT_EQ(editor.tbsProfiles->currentIndex(), 1);
        EXPECT_FALSE(editor.ValidProfile());
        // -1 means that no tab is marked as the active one, as nothing valid has been read.
        EXPECT_EQ(editor.MarkedTab(), -1);
        EXPECT_EQ(editor.ebZubName->text(), QStringLiteral("<unavailable>"));
        EXPECT_EQ(editor.ebName->text(), QString());
        EXPECT_FALSE(editor.lblEditWarning->isHidden());
        EXPECT_EQ(editor.lblEditWarning->text(), QStringLiteral("No communication with device"));

        // The device answers again: Refresh reads the shown profile.
        dev->device.respond = true;
        dev->device.acknowledge = true;
        QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
        EXPECT_TRUE(editor.ValidProfile());
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Home"));
        EXPECT_EQ(editor.MarkedTab(), 1);
    }));
    EXPECT_EQ(UserPrompt::History()[0].request.title, Text(3200));
    EXPECT_EQ(UserPrompt::History()[0].request.icon, UserPrompt::Icon::Exclamation);
}

TEST_F(ProfileEditorTest, NothingIsOfferedForWritingWhileTheShownProfileCouldNotBeRead) {
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        // The edit comes first so that there is something to withdraw: while the profile is valid,
        // Make Active is on offer, and the failed read has to take that back.
        Retype(editor.ebName, QStringLiteral("Studio B"));
        ASSERT_TRUE(editor.cbActive->isEnabled());
        dev->device.respond = false;
        dev->device.acknowledge = false;
        // Refresh with unsaved settings asks before it reads. Ok lets it go on, the read fails and
        // reports that, and so the list at the end holds 3477 before 3223.
        UserPrompt::SetNextAnswer(Answer::Ok);
        QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
        ASSERT_FALSE(editor.ValidProfile());
        EXPECT_EQ(editor.lblEditWarning->text(), QStringLiteral("No communication with device"));
        EXPECT_FALSE(editor.cbActive->isEnabled());
        EXPECT_FALSE(editor.cmdApply->isEnabled());
        // An edit on the empty view changes nothing of that.
        Retype(editor.ebName, QStringLiteral("Studio C"));
        EXPECT_FALSE(editor.cbActive->isEnabled());
        EXPECT_FALSE(editor.cmdApply->isEnabled());
    }));
    EXPECT_EQ(Asked(), (QStringList{Text(3477), Text(3223)}));
}

TEST_F(ProfileEditorTest, AFailedFirstReadClosesTheEditorBeforeItIsUsed) {
    dev->device.respond = false;
    // No steps are passed because none could run: Init comes back after the failed read and the
    // window has not been shown. There is one message, as there is no previous tab to go back to.
    EXPECT_FALSE(Open());
    EXPECT_EQ(Asked(), QStringList{Text(3223)});
    EXPECT_FALSE(modZubi::gProfilesChanged);
}

// One editor stays open on profile 2 for the whole table. That profile is editable, has static
// addresses, uses a proxy and has WEP off, so the address and proxy boxes can be typed into at
// once, and a row about keys switches WEP on first.
TEST_F(ProfileEditorTest, ChecksAsTheUserTypes) {
    // A row names an edit, the exact set of boxes it must leave marked, and the resource id of the
    // message expected in the label.
    struct Row {
        const char* name;
        std::function<void(frmProfiles&)> edit;
        std::set<QString> red;
        int label; // 0: valid
    };
    // Clicks WEP on before typing, as the profile has it off. The pointer to the key is captured
    // and not the text, which is fine for the string literals passed in.
    const auto wepKey = [](const char* key) {
        return [key](frmProfiles& e) {
            Click(e.ckZubWep);
            Retype(e.ebZubWep, QString::fromLatin1(key));
        };
    };
    // Takes a pointer to member instead of a box, so the row stays plain data and is bound to an
    // editor when it runs.
    const auto box = [](QLineEdit* frmProfiles::*member, const char* text) {
        return [member, text](frmProfiles& e) { Retype(e.*member, QString::fromLatin1(text)); };
    };
    // A key passes as 5 or 13 characters, or as 10 or 26 hex digits, which make the same 5 and 13
    // bytes. "012345678G" has ten characters, but G is no hex digit, so it fits neither form.
    // Ports are tried on both sides of each limit: 0 and 1, 65535 and 65536.
    const Row rows[] = {
        {"key of 5 characters", wepKey("ABCDE"), {}, 0},
        {"key of 13 characters", wepKey("ABCDEFGHIJKLM"), {}, 0},
        {"key of 10 hex digits", wepKey("0123456789"), {}, 0},
        {"key of 26 hex digits", wepKey("0123456789abcdef0123456789"), {}, 0},
        {"10 characters not all hex", wepKey("012345678G"), {"ebZubWep"}, 3436},
        {"key of 8 characters", wepKey("ABCDEFGH"), {"ebZubWep"}, 3436},
        {"key index chosen",
         [](frmProfiles& e) {
             Click(e.ckZubWep);
             Retype(e.ebZubWep, QStringLiteral("ABCDE"));
             e.cbKeyIndex->setCurrentIndex(3);
             // Qt emits activated for a choice made by the user and not for setCurrentIndex, so
             // the signal is sent by hand to stand for that choice.
             emit e.cbKeyIndex->activated(3);
         },
         {},
         0},
        {"bad IP address", box(&frmProfiles::ebIPAddress, "300.1.1.1"), {"ebIPAddress"}, 3438},
        {"address cut short", box(&frmProfiles::ebGateway, "192.168.5"), {"ebGateway"}, 3438},
        {"two bad addresses",
         [](frmProfiles& e) {
             // Two faults of the same kind: both boxes must be marked, so the checks may not stop
             // at the first bad address, although one message covers both.
             Retype(e.ebNetmask, QStringLiteral("x"));
             Retype(e.ebDNS1, QStringLiteral("1.2.3.4.5"));
         },
         {"ebNetmask", "ebDNS1"},
         3438},
        {"empty secondary DNS", box(&frmProfiles::ebDNS2, ""), {}, 0},
        {"blank secondary DNS", box(&frmProfiles::ebDNS2, " "), {"ebDNS2"}, 3438},
        {"DHCP on with anything in the boxes",
         [](frmProfiles& e) {
             // The address is typed while the box is still open, and marked as bad. Switching DHCP
             // on then has to clear the mark, because the addresses are no longer checked.
             Retype(e.ebIPAddress, QStringLiteral("nonsense"));
             Click(e.cbDHCP);
         },
         {},
         0},
        {"empty proxy server", box(&frmProfiles::ebProxyServer, ""), {"ebProxyServer"}, 3440},
        {"proxy server 0.0.0.0 port 80",
         [](frmProfiles& e) {
             Retype(e.ebProxyServer, QStringLiteral("0.0.0.0"));
             Retype(e.ebProxyPort, QStringLiteral("80"));
         },
         {},
         0},
        // A character beyond Latin-1 would reach the device as '?': another server, another network.
        {"proxy server beyond Latin-1",
         [](frmProfiles& e) { RetypeAnyText(e.ebProxyServer, QStringLiteral("proxy\u20ACnet")); },
         {"ebProxyServer"},
         3440},
        {"port 0", box(&frmProfiles::ebProxyPort, "0"), {"ebProxyPort"}, 3469},
        {"port 1", box(&frmProfiles::ebProxyPort, "1"), {}, 0},
        {"port 65535", box(&frmProfiles::ebProxyPort, "65535"), {}, 0},
        {"port 65536", box(&frmProfiles::ebProxyPort, "65536"), {"ebProxyPort"}, 3469},
        {"port -1", box(&frmProfiles::ebProxyPort, "-1"), {"ebProxyPort"}, 3469},
        {"port a word", box(&frmProfiles::ebProxyPort, "http"), {"ebProxyPort"}, 3469},
        {"port empty", box(&frmProfiles::ebProxyPort, ""), {"ebProxyPort"}, 3469},
        {"port 99999", box(&frmProfiles::ebProxyPort, "99999"), {"ebProxyPort"}, 3469},
        {"proxy off: nothing checked",
         [](frmProfiles& e) {
             // The same idea for the proxy: the port is marked first, and switching the proxy off
             // has to take the mark away.
             Retype(e.ebProxyPort, QStringLiteral("x"));
             Click(e.cbUseProxy);
         },
         {},
         0},
        {"empty profile name", box(&frmProfiles::ebName, ""), {"ebName"}, 3472},
        {"profile name of blanks", box(&frmProfiles::ebName, "  "), {}, 0},
        {"profile name in Latin-1",
         [](frmProfiles& e) { RetypeAnyText(e.ebName, QStringLiteral("Caf\u00E9")); },
         {},
         0},
        {"profile name beyond Latin-1",
         [](frmProfiles& e) { RetypeAnyText(e.ebName, QStringLiteral("Caf\u00E9\u2615")); },
         {"ebName"},
         3472},
        {"empty name and a bad address: the later check names it",
         [](frmProfiles& e) {
             // Two marks but one label: the name's 3472 has to replace the address's 3438,
             // although the address was the last thing typed.
             Retype(e.ebName, QString());
             Retype(e.ebIPAddress, QStringLiteral("1.2.3"));
         },
         {"ebName", "ebIPAddress"},
         3472},
        {"blank SSID without WEP", box(&frmProfiles::ebZubSsid, ""), {}, 0},
        {"SSID in Latin-1",
         [](frmProfiles& e) { RetypeAnyText(e.ebZubSsid, QStringLiteral("caf\u00E9")); },
         {},
         0},
        {"SSID beyond Latin-1",
         [](frmProfiles& e) { RetypeAnyText(e.ebZubSsid, QStringLiteral("caf\u00E9\u2615")); },
         {"ebZubSsid"},
         3439},
        {"blank SSID with WEP",
         [](frmProfiles& e) {
             // An empty SSID is valid without WEP, as an earlier row shows. Together with WEP it
             // is refused, with 3476 and not the 3439 used for characters that cannot be stored.
             // The key typed first is valid, so the SSID is the one box marked.
             Click(e.ckZubWep);
             Retype(e.ebZubWep, QStringLiteral("ABCDE"));
             Retype(e.ebZubSsid, QString());
         },
         {"ebZubSsid"},
         3476},
    };
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Every row has to start from the profile as the device holds it, so the edits of the
            // row before are dropped by a Refresh. The answer is prepared just when there are
            // edits: without them Refresh does not ask, and the answer would be left for some
            // later question.
            if (editor.SettingsChanged()) {
                UserPrompt::SetNextAnswer(Answer::Ok);
                QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
            }
            // Stops the table if the reset did not work; otherwise the following rows would fail
            // because of edits that are not their own.
            ASSERT_EQ(editor.ebName->text(), QStringLiteral("Studio"));
            row.edit(editor);
            const bool valid = row.label == 0;
            EXPECT_EQ(RedBoxes(), row.red);
            EXPECT_EQ(editor.lblEditWarning->isHidden(), valid);
            if (!valid) {
                EXPECT_EQ(editor.lblEditWarning->text(), Text(row.label));
            }
            EXPECT_EQ(editor.cmdApply->isEnabled(), valid);
            // Make Active follows the validity of the boxes, not whether they are saved. Valid but
            // unsaved settings leave it enabled, and SetNewActiveProfile then refuses, as a later
            // test shows.
            EXPECT_EQ(editor.cbActive->isEnabled(), valid);
            // This label tells of unsaved edits, so it is in view for the valid rows as well.
            EXPECT_FALSE(editor.lbWarning->isHidden());
        }
    }));
}

TEST_F(ProfileEditorTest, AReadKeyIsNotCheckedUntilTheUserTouchesWep) {
    ASSERT_TRUE(Open([&] {
        // The active profile has WEP on, and its key box holds eight asterisks, which would not
        // pass as a key. An edit elsewhere must not bring that text under the check, or no profile
        // with WEP could be changed without typing its key again.
        Retype(editor.ebName, QStringLiteral("Home 2"));
        EXPECT_TRUE(editor.cmdApply->isEnabled());
        // Off and on again: the placeholder is no key.
        Click(editor.ckZubWep);
        // The box is ticked again as it was after the read, but the key now counts as the user's
        // own. Eight asterisks have none of the accepted lengths, which gives 3436.
        Click(editor.ckZubWep);
        EXPECT_EQ(RedBoxes(), std::set<QString>{"ebZubWep"});
        EXPECT_EQ(editor.lblEditWarning->text(), Text(3436));
        EXPECT_FALSE(editor.cmdApply->isEnabled());
    }));
}

TEST_F(ProfileEditorTest, TheDeviceNameTakesOneToThirtyTwoCharacters) {
    ASSERT_TRUE(Open([&] {
        EXPECT_FALSE(editor.cmdApplyName->isEnabled());
        Retype(editor.ebZubName, QString(32, QLatin1Char('n')));
        EXPECT_TRUE(editor.cmdApplyName->isEnabled());
        EXPECT_FALSE(frmProfiles::IsRed(editor.ebZubName));
        // The box takes no 33rd character.
        QTest::keyClicks(editor.ebZubName, QStringLiteral("x"));
        EXPECT_EQ(editor.ebZubName->text().size(), 32);
        Retype(editor.ebZubName, QString());
        EXPECT_FALSE(editor.cmdApplyName->isEnabled());
        EXPECT_TRUE(frmProfiles::IsRed(editor.ebZubName));
        // An emptied name is still a change that has not been saved, even though it cannot be
        // applied.
        EXPECT_TRUE(editor.NameChanged());
    }));
    // The box cannot hold 33 characters, so the upper limit of the check itself is tried directly.
    EXPECT_FALSE(ProfileSettings::IsValidDeviceName(QString(33, QLatin1Char('n'))));
}

// A network name and a profile name of 32 characters, the most a profile holds, read from the
// device: shown whole, written back whole by Apply, and a 33rd character typed is refused.
TEST_F(ProfileEditorTest, ThirtyTwoCharacterNetworkAndProfileNamesAreShownAndWrittenWhole) {
    // Both texts end in a character that occurs nowhere else in them, so a loss at the very end is
    // easy to see in a failure. The length checks below make sure that the literals really fill
    // the field.
    const std::string ssid = "net-0123456789abcdefghijklmnopq$";
    const std::string name = "Studio B 0123456789 abcdefghijk!";
    ASSERT_EQ(ssid.size(), 32u);
    ASSERT_EQ(name.size(), 32u);
    dev->SetProfileString(2, RID_SSID, ssid);
    dev->SetProfileString(2, RID_PROFILE_NAME, name);
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        const std::pair<QLineEdit*, std::string> boxes[] = {{editor.ebZubSsid, ssid}, {editor.ebName, name}};
        for (const auto& [box, whole] : boxes) {
            SCOPED_TRACE(box->objectName().toStdString());
            EXPECT_EQ(box->text().toStdString(), whole);
            box->setFocus();
            // Moves the cursor to the end with nothing selected. A key typed over a selection
            // would replace it, and the length limit would not be put to the test.
            box->end(false);
            QTest::keyClicks(box, QStringLiteral("x"));
            EXPECT_EQ(box->text().toStdString(), whole) << "the box took a 33rd character";
        }
        // The edit is made in the port box on purpose: both names then go back to the device as
        // they were read, not as they were typed.
        Retype(editor.ebProxyPort, QStringLiteral("3129"));
        ASSERT_TRUE(editor.cmdApply->isEnabled());
        QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
        EXPECT_FALSE(editor.SettingsChanged());
    }));
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_EQ(SimProfiles::Word(*dev, 2, RID_PROXY_PORT), 3129);
    EXPECT_EQ(Profile(2, RID_SSID), ssid);
    EXPECT_EQ(Profile(2, RID_PROFILE_NAME), name);
}

TEST_F(ProfileEditorTest, ADeviceNameBeyondLatin1IsRefusedAndNeverWritten) {
    ASSERT_TRUE(Open([&] {
        TypeNameBeyondLatin1AndSeeItRefused(editor);
        // Nothing reaches the device, whatever asks for the write.
        editor.SaveName();
        EXPECT_TRUE(editor.NameChanged());
        // An edit of the settings keeps the name's refusal in view.
        Retype(editor.ebName, QStringLiteral("Home 2"));
        EXPECT_EQ(editor.lblEditWarning->text(), Text(3473));
        // Name and settings are checked separately but share one label. A refused name leaves the
        // profile's own Apply available.
        EXPECT_TRUE(editor.cmdApply->isEnabled());

        RetypeAnyText(editor.ebZubName, QStringLiteral("K\u00FCche"));
        EXPECT_FALSE(frmProfiles::IsRed(editor.ebZubName));
        EXPECT_TRUE(editor.lblEditWarning->isHidden());
        QTest::mouseClick(editor.cmdApplyName, Qt::LeftButton);
        EXPECT_FALSE(editor.NameChanged());
    }));
    // The one write is that of the corrected name. The direct SaveName call further up must not
    // have added another.
    EXPECT_EQ(dev->writes.size(), 1u);
    EXPECT_EQ(Profile(-1, RID_DEVICE_NAME), "K\xFC"
                                            "che");
    EXPECT_TRUE(Asked().isEmpty());
}

// After a failed read nothing of the profile can be checked, but a device name that cannot be
// written is refused all the same, and the refusal stays in view over the empty view's own label.
TEST_F(ProfileEditorTest, ADeviceNameBeyondLatin1IsRefusedAlsoAfterAFailedRead) {
    ASSERT_TRUE(Open([&] {
        // Typed before the read fails, so that the name's Apply is already enabled and has a state
        // to return to. A changed name does not make Refresh ask, which is why the list at the end
        // holds nothing but the failed read.
        Retype(editor.ebZubName, QStringLiteral("Kitchen 2"));
        ASSERT_TRUE(editor.cmdApplyName->isEnabled());
        dev->device.respond = false;
        dev->device.acknowledge = false;
        QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
        ASSERT_FALSE(editor.ValidProfile());
        // The device answers again: a write would reach it.
        dev->device.respond = true;
        dev->device.acknowledge = true;

        TypeNameBeyondLatin1AndSeeItRefused(editor);
        editor.SaveName();
        Retype(editor.ebName, QStringLiteral("Home 2"));
        EXPECT_EQ(editor.lblEditWarning->text(), Text(3473));

        // A name that can be written: the label says again why the profile offers nothing, and the
        // name's Apply is back as it was.
        RetypeAnyText(editor.ebZubName, QStringLiteral("K\u00FCche"));
        EXPECT_FALSE(frmProfiles::IsRed(editor.ebZubName));
        EXPECT_EQ(editor.lblEditWarning->text(), Text(3434));
        EXPECT_TRUE(editor.cmdApplyName->isEnabled());
        // The two Apply buttons part ways here: the name can be written without a valid profile,
        // the profile cannot.
        EXPECT_FALSE(editor.cmdApply->isEnabled());
    }));
    // The device could have taken a write by the time SaveName was called, so an empty list shows
    // that the refusal came from the editor. The valid name typed last is not applied in this
    // test.
    EXPECT_TRUE(dev->writes.empty());
    EXPECT_EQ(Asked(), QStringList{Text(3223)});
}

TEST_F(ProfileEditorTest, ATypedDeviceNameSurvivesEveryReadUntilItIsApplied) {
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The steps build on one another and run in this order: the second moves to profile 2, the
    // third changes that profile, and the fourth makes it the active one. Each ends with values
    // read from a device that still calls itself "Kitchen", which must not replace the typed name.
    const Step steps[] = {
        {"Refresh", [&] { QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton); }},
        {"another tab", [&] { SelectTab(2); }},
        {"the profile's Apply",
         [&] {
             Retype(editor.ebName, QStringLiteral("Studio B"));
             QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
         }},
        {"Make Active",
         [&] {
             // The question is asked and answered inside the click, so the answer has to be ready
             // before it.
             UserPrompt::SetNextAnswer(Answer::Yes);
             QTest::mouseClick(editor.cbActive, Qt::LeftButton);
         }},
    };
    ASSERT_TRUE(Open([&] {
        Retype(editor.ebZubName, QStringLiteral("Hall"));
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.run();
            EXPECT_TRUE(editor.ValidProfile());
            EXPECT_EQ(editor.ebZubName->text(), QStringLiteral("Hall"));
            EXPECT_TRUE(editor.NameChanged());
            EXPECT_TRUE(editor.cmdApplyName->isEnabled());
        }
        EXPECT_EQ(editor.ActiveProfile(), 2);
        EXPECT_EQ(Profile(2, RID_PROFILE_NAME), "Studio B");
        // The name is written by its own Apply only.
        EXPECT_EQ(Profile(-1, RID_DEVICE_NAME), "Kitchen");
        // A name that has not been applied counts as an unsaved change, so Close asks. After the
        // name's Apply the second Close goes through without a question, which leaves a single
        // 3314 in the list.
        UserPrompt::SetNextAnswer(Answer::Cancel);
        QTest::mouseClick(editor.cmdClose, Qt::LeftButton);
        ASSERT_TRUE(editor.isVisible());

        QTest::mouseClick(editor.cmdApplyName, Qt::LeftButton);
        EXPECT_EQ(Profile(-1, RID_DEVICE_NAME), "Hall");
        QTest::mouseClick(editor.cmdClose, Qt::LeftButton);
        EXPECT_FALSE(editor.isVisible());
    }));
    EXPECT_EQ(Asked(), (QStringList{Text(3299), Text(3314)}));
}

TEST_F(ProfileEditorTest, ApplyWritesTheProfileAndReadsItAgain) {
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        Retype(editor.ebName, QStringLiteral("Studio B"));
        Retype(editor.ebProxyPort, QStringLiteral("3129"));
        Retype(editor.ebDNS2, QString());
        Click(editor.ckZubWep);
        Retype(editor.ebZubWep, QStringLiteral("s3cr3"));
        editor.cbKeyIndex->setCurrentIndex(3);
        emit editor.cbKeyIndex->activated(3);
        ASSERT_TRUE(editor.cmdApply->isEnabled());
        QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
        EXPECT_FALSE(editor.SettingsChanged());
        EXPECT_FALSE(editor.cmdApply->isEnabled());
        EXPECT_TRUE(editor.lbWarning->isHidden());
        // Read back from the device.
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Studio B"));
        EXPECT_EQ(editor.ebDNS2->text(), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(editor.ebZubWep->text(), QStringLiteral("********"));
    }));
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_TRUE(modZubi::gProfilesChanged);
    EXPECT_EQ(Profile(2, RID_PROFILE_NAME), "Studio B");
    EXPECT_EQ(SimProfiles::Word(*dev, 2, RID_PROXY_PORT), 3129);
    EXPECT_EQ(SimProfiles::DottedAddress(*dev, 2, RID_STATIC_DNS2), "0.0.0.0");
    EXPECT_EQ(SimProfiles::Word(*dev, 2, RID_WEP_ENABLED), 1);
    EXPECT_EQ(SimProfiles::Word(*dev, 2, RID_WEP_KEY_INDEX), 3);
    const SimZub::Value keys = dev->profiles[2][RID_WEP_KEYS];
    ASSERT_EQ(keys.size(), 64u);
    // The keys lie in slots of 16 bytes, so slot 3 starts at 3 * 16 = 48. The characters follow
    // two bytes further on, which puts the five of this key at 50 to 54.
    EXPECT_EQ(std::string(keys.begin() + 50, keys.begin() + 55), "s3cr3");
    // The neighbouring profile is compared as a whole record, to show that the write went to
    // profile 2 alone.
    EXPECT_EQ(dev->profiles[1][RID_PROFILE_NAME], SimZub::Counted("Home", 34));
    // Neither the key nor the bytes of the write reach the log.
    EXPECT_FALSE(LogMentions(QStringLiteral("s3cr3")));
    // The same five characters as hex bytes, once with blanks and once run together, since a dump
    // of the message could give the key away in either form.
    EXPECT_FALSE(LogMentions(QStringLiteral("73 33 63 72 33")));
    EXPECT_FALSE(LogMentions(QStringLiteral("7333637233")));
}

TEST_F(ProfileEditorTest, RenameAndMakeActive) {
    ASSERT_TRUE(Open([&] {
        Retype(editor.ebZubName, QStringLiteral("Hall"));
        QTest::mouseClick(editor.cmdApplyName, Qt::LeftButton);
        EXPECT_FALSE(editor.NameChanged());
        EXPECT_FALSE(editor.cmdApplyName->isEnabled());
        EXPECT_EQ(editor.ebZubName->text(), QStringLiteral("Hall"));
        // No override cursor may be left over once the write is done, or the hourglass would stay
        // on for the whole application.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        SelectTab(2);
        UserPrompt::SetNextAnswer(Answer::Yes);
        QTest::mouseClick(editor.cbActive, Qt::LeftButton);
        EXPECT_EQ(editor.ActiveProfile(), 2);
        EXPECT_EQ(editor.MarkedTab(), 2);
        EXPECT_TRUE(editor.cbActive->isChecked());
    }));
    EXPECT_EQ(Asked(), QStringList{Text(3299)});
    EXPECT_EQ(UserPrompt::History()[0].request.title, QStringLiteral("WARNING"));
    EXPECT_EQ(Profile(-1, RID_DEVICE_NAME), "Hall");
    EXPECT_EQ(SimProfiles::Word(*dev, -1, RID_ACTIVE_PROFILE), 2);
    EXPECT_TRUE(modZubi::gProfilesChanged);
    // Each of the two writes is followed by a restart of the device: one for the name, one for the
    // active profile.
    EXPECT_EQ(dev->reboots, 2);
}

TEST_F(ProfileEditorTest, MakeActiveThatIsRefusedOrNotWantedLeavesTheBoxUnchecked) {
    ASSERT_TRUE(Open([&] {
        // The factory profile gets a message of its own, 3298, in place of the question whether to
        // go on, and its box is unchecked again.
        SelectTab(0);
        QTest::mouseClick(editor.cbActive, Qt::LeftButton);
        EXPECT_FALSE(editor.cbActive->isChecked());

        SelectTab(2);
        UserPrompt::SetNextAnswer(Answer::No);
        QTest::mouseClick(editor.cbActive, Qt::LeftButton);
        EXPECT_FALSE(editor.cbActive->isChecked());

        // With unsaved settings: refused before anything is sent.
        Retype(editor.ebName, QStringLiteral("Studio B"));
        // The tick is set and the function called directly, as a click would have left things. The
        // refusal must come with the box unchecked and nothing sent.
        editor.cbActive->setChecked(true);
        editor.SetNewActiveProfile(2);
        EXPECT_FALSE(editor.cbActive->isChecked());
        EXPECT_TRUE(dev->writes.empty());
        EXPECT_FALSE(modZubi::gProfilesChanged);

        // The device refuses the write: the box unchecks all the same, ready for another try.
        UserPrompt::SetNextAnswer(Answer::Ok);
        QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
        dev->refuseWrites = true;
        UserPrompt::SetNextAnswer(Answer::Yes);
        QTest::mouseClick(editor.cbActive, Qt::LeftButton);
        EXPECT_FALSE(editor.cbActive->isChecked());
        EXPECT_TRUE(editor.cbActive->isEnabled());
        EXPECT_EQ(editor.ActiveProfile(), 1);
    }));
    // In order: the factory profile refused, the question answered No, unsaved settings refused,
    // Refresh asking about the edit, the question answered Yes, and the failed write.
    EXPECT_EQ(Asked(), (QStringList{Text(3298), Text(3299), Text(3264), Text(3477), Text(3299), Text(3223)}));
    // The flag was still false after the refusals inside the editor. It is set by the attempt to
    // write, even though the device took nothing, so callers may not read it as proof of a change.
    EXPECT_TRUE(modZubi::gProfilesChanged);
}

TEST_F(ProfileEditorTest, AFailedWriteKeepsTheEditsUnsaved) {
    enum Fault { Refused, Silent, NotBackAfterReboot };
    for (const Fault fault : {Refused, Silent, NotBackAfterReboot}) {
        SCOPED_TRACE(fault);
        // The three faults share one fixture, so the history and the flag are cleared for each
        // round, and each round has an editor of its own that starts without edits.
        UserPrompt::ResetForTesting();
        modZubi::gProfilesChanged = false;
        frmProfiles window;
        ASSERT_TRUE(Open(window, [&] {
            SelectTab(window, 2);
            // The device goes wrong in the middle of the edit.
            dev->refuseWrites = fault == Refused;
            dev->device.respond = fault != Silent;
            dev->device.acknowledge = fault != Silent;
            // A restart of 60 seconds is longer than the editor waits, while 3 seconds is not.
            // This is virtual time, so the long wait does not slow the test.
            dev->rebootMs = fault == NotBackAfterReboot ? 60000 : 3000;

            Retype(window.ebName, QStringLiteral("Studio B"));
            QTest::mouseClick(window.cmdApply, Qt::LeftButton);
            EXPECT_TRUE(window.SettingsChanged());
            EXPECT_EQ(window.ebName->text(), QStringLiteral("Studio B"));
            EXPECT_TRUE(window.cmdApply->isEnabled());
            EXPECT_FALSE(window.lbWarning->isHidden());

            Retype(window.ebZubName, QStringLiteral("Hall"));
            QTest::mouseClick(window.cmdApplyName, Qt::LeftButton);
            EXPECT_TRUE(window.NameChanged());
            EXPECT_TRUE(window.cmdApplyName->isEnabled());
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);

            // Close asks; Cancel keeps the window and the edits.
            QTest::mouseClick(window.cmdClose, Qt::LeftButton);
            // No answer was prepared for this question, and the window stays: without one, the
            // editor does not get leave to close.
            EXPECT_TRUE(window.isVisible());
        }));
        // One message each from the profile's Apply, the name's Apply and Close. The two writes
        // report with different texts, and both are the same for all three faults.
        EXPECT_EQ(Asked(), (QStringList{Text(3234), Text(3223), Text(3314)}));
        EXPECT_EQ(UserPrompt::History()[0].request.title, Text(3200));
        EXPECT_TRUE(modZubi::gProfilesChanged);
        dev->refuseWrites = false;
        dev->device.respond = true;
        dev->device.acknowledge = true;
        dev->rebootMs = 0;
        // Two minutes are more than the 60 seconds of the long restart, so the device is back
        // before the next round opens its editor.
        sim.segment.clock->Advance(120000);
    }
}

TEST_F(ProfileEditorTest, EveryQuestionShowsTheNormalPointer) {
    std::vector<bool> hourglassAtQuestions;
    // The handler runs while the question is being asked, the one moment at which the pointer can
    // be checked. It agrees to each question, Yes or Ok according to the buttons, so that every
    // action goes on to its next message.
    const UserPrompt::Handler previous = UserPrompt::SetHandler([&](const UserPrompt::Request& request) {
        hourglassAtQuestions.push_back(QApplication::overrideCursor() != nullptr);
        return request.buttons == UserPrompt::Buttons::YesNo ? Answer::Yes : Answer::Ok;
    });
    // Puts the earlier handler back on every way out, a failed ASSERT included, because the one
    // set here refers to locals of this test.
    const auto restore = qScopeGuard([&previous] { UserPrompt::SetHandler(previous); });
    ASSERT_TRUE(Open([&] {
        SelectTab(2);
        // With writes refused, both Apply buttons and Make Active end in a message, so the
        // messages after a write are covered along with the questions before it.
        dev->refuseWrites = true;
        Retype(editor.ebZubName, QStringLiteral("Hall"));
        QTest::mouseClick(editor.cmdApplyName, Qt::LeftButton);
        Retype(editor.ebName, QStringLiteral("Studio B"));
        QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
        // Drops the unsaved profile name. Make Active would otherwise be refused before it asks
        // its question.
        QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
        QTest::mouseClick(editor.cbActive, Qt::LeftButton);
    }));
    EXPECT_EQ(Asked(), (QStringList{Text(3223), Text(3234), Text(3477), Text(3299), Text(3223)}));
    // Five entries, one for each text in the list above; comparing the whole vector checks the
    // number as well as the values.
    EXPECT_EQ(hourglassAtQuestions, std::vector<bool>(5, false));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProfileEditorTest, AnotherTabWithUnsavedChangesAsksFirst) {
    ASSERT_TRUE(Open([&] {
        Retype(editor.ebName, QStringLiteral("Home 2"));
        UserPrompt::SetNextAnswer(Answer::Cancel);
        SelectTab(2);
        // The click has moved the tab strip by the time the question is asked, so Cancel has to
        // move it back. That must not read profile 1 again, as the read would replace the edit the
        // user wanted to keep.
        EXPECT_EQ(editor.tbsProfiles->currentIndex(), 1);
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Home 2"));
        EXPECT_TRUE(editor.SettingsChanged());

        UserPrompt::SetNextAnswer(Answer::Ok);
        SelectTab(2);
        EXPECT_EQ(editor.tbsProfiles->currentIndex(), 2);
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Studio"));
        EXPECT_FALSE(editor.SettingsChanged());
    }));
    // Written out instead of fetched by id, so a change to the wording shows up here.
    const QString question = QStringLiteral("You have unsaved changes in this dialog.  Viewing a different "
                                            "profile (or refreshing the current one) will "
                                            "cause you to lose your changes.  Do you wish to proceed?");
    EXPECT_EQ(Asked(), (QStringList{question, question}));
    EXPECT_EQ(UserPrompt::History()[0].request.title, Text(3478));
    EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::OkCancel);
    EXPECT_EQ(Profile(1, RID_PROFILE_NAME), "Home");
}

// A second tab chosen while the first one's read waits for the device is refused: the tab strip goes
// back to the tab read, so the selected tab, the captions and the view agree, and Apply writes the
// profile the selected tab names.
TEST_F(ProfileEditorTest, ATabChosenWhileAnotherIsReadGoesBackToTheTabRead) {
    // Nine profiles on the device count the factory one, while the 8 in the record does not. Both
    // are set before the editor opens, as it builds its tabs from the record.
    dev->SetProfileCount(9);
    zub.NumProfiles = 8;
    ASSERT_TRUE(Open([&] {
        bool chosen = false;
        // Called while the editor waits for the device. The condition singles out the moment when
        // profile 3 has been chosen but its read is not finished. The flag is set before the
        // click, because the hook can be called again from within the click and would otherwise
        // click without end.
        sim.pump->onPoll = [&](int) {
            if (!chosen && editor.ShownProfile() == 3 && !editor.ValidProfile()) {
                chosen = true;
                SelectTab(5);
            }
        };
        // The hook refers to a local of this lambda, so it has to be removed before the lambda
        // returns, also after a failed ASSERT.
        const auto clearHook = qScopeGuard([this] { sim.pump->onPoll = nullptr; });
        // The device takes half a second to answer, and the read yields to the event queue meanwhile.
        dev->device.responseDelayMs = 500;
        // Cleared so that the counts below cover the two clicks and not the opening of the editor.
        sim.log.lines.clear();
        SelectTab(3);
        // If the hook did not get to click, everything after this would pass without testing
        // anything.
        ASSERT_TRUE(chosen);

        EXPECT_EQ(editor.ShownProfile(), 3);
        EXPECT_EQ(editor.tbsProfiles->currentIndex(), 3);
        EXPECT_EQ(editor.ebName->text(), QStringLiteral("Office"));
        for (int tab = 0; tab < editor.tbsProfiles->count(); ++tab) {
            EXPECT_EQ(editor.tbsProfiles->tabText(tab).toStdString(), "Profile " + std::to_string(tab));
        }
        // One refusal, and the tab strip moved back without choosing a tab once more.
        const QString refusal =
            QStringLiteral("Cannot read profile data while a transaction is in progress!");
        int choices = 0;
        int refusals = 0;
        for (const QString& line : sim.log.Messages()) {
            choices += line.startsWith(QStringLiteral("tbsProfiles_Click:")) ? 1 : 0;
            refusals += line == refusal ? 1 : 0;
        }
        // Two choices for two clicks. A third would mean that the editor had taken its own
        // correction of the tab strip for another choice by the user.
        EXPECT_EQ(choices, 2);
        EXPECT_EQ(refusals, 1);

        Retype(editor.ebName, QStringLiteral("Office B"));
        QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
        EXPECT_FALSE(editor.SettingsChanged());
        const int selected = editor.tbsProfiles->currentIndex();
        EXPECT_EQ(selected, 3);
        EXPECT_EQ(editor.tbsProfiles->tabText(selected), QStringLiteral("Profile 3"));
        EXPECT_EQ(Profile(selected, RID_PROFILE_NAME), "Office B");
    }));
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_EQ(Profile(3, RID_PROFILE_NAME), "Office B");
    EXPECT_EQ(Profile(5, RID_PROFILE_NAME), "Holiday flat");
}

TEST_F(ProfileEditorTest, CloseAsksOnlyWithUnsavedChanges) {
    ASSERT_TRUE(Open([&] {
        Retype(editor.ebProxyServer, QString());
        // The empty server is a fault while the proxy is on. Switching the proxy off makes the
        // settings valid but still unsaved, which is enough for Close to ask.
        Click(editor.cbUseProxy);
        UserPrompt::SetNextAnswer(Answer::Cancel);
        QTest::mouseClick(editor.cmdClose, Qt::LeftButton);
        EXPECT_TRUE(editor.isVisible());
        UserPrompt::SetNextAnswer(Answer::Ok);
        // Escape has to go the same way as the Close button and ask too, which gives the second
        // 3314.
        QTest::keyClick(&editor, Qt::Key_Escape);
        EXPECT_FALSE(editor.isVisible());
    }));
    EXPECT_EQ(Asked(), (QStringList{Text(3314), Text(3314)}));
    EXPECT_EQ(UserPrompt::History()[0].request.title, Text(3315));
    EXPECT_TRUE(dev->writes.empty());

    UserPrompt::ResetForTesting();
    // A second editor, since the first has been closed with its edits. The history was cleared
    // just before, so the empty list speaks for this window alone.
    frmProfiles unchanged;
    ASSERT_TRUE(Open(unchanged, [&] {
        QTest::mouseClick(unchanged.cmdClose, Qt::LeftButton);
        EXPECT_FALSE(unchanged.isVisible());
    }));
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(ProfileEditorTest, TheFactoryProfileTakesNoEditFromTheKeyboard) {
    ASSERT_TRUE(Open([&] {
        SelectTab(0);
        // The proxy and address settings lie behind the info texts: Tab must not reach them either.
        std::set<QString> reached;
        editor.activateWindow();
        // focusWidget() is null as long as no window of the application is active, and the loop
        // below sends its keys to whatever it returns.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.ebName->setFocus();
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            if (focus && (editor.fraProxy->isAncestorOf(focus) || editor.fraDHCP->isAncestorOf(focus))) {
                reached.insert(focus->objectName());
                // If the focus does get into one of these frames, Space and a digit try to change
                // the control there. The test then reports whether a setting could really be
                // changed, and not just that the box was reached.
                QTest::keyClick(focus, Qt::Key_Space);
                QTest::keyClicks(focus, QStringLiteral("1"));
            }
        }
        EXPECT_TRUE(reached.empty());
        EXPECT_FALSE(editor.SettingsChanged());
        EXPECT_FALSE(editor.cmdApply->isEnabled());

        // Any other profile takes them again.
        SelectTab(2);
        // The same click that must do nothing on the factory profile has to count as an edit here,
        // so the lock is shown to be lifted again.
        Click(editor.cbUseProxy);
        EXPECT_TRUE(editor.SettingsChanged());
    }));
    EXPECT_TRUE(Asked().isEmpty());
}

// The boxes the factory profile shows, each typed into or clicked as a user would: with WEP off
// (the key box closed) and on (the key box open but locked). Nothing is taken, Apply has nothing to
// write, and the factory profile on the device stays as it was.
TEST_F(ProfileEditorTest, TheFactoryProfileTakesNothingTypedIntoItsBoxes) {
    struct Row {
        const char* name;
        std::function<void(frmProfiles&)> edit;
    };
    const auto type = [](QLineEdit* frmProfiles::*member) {
        return [member](frmProfiles& e) {
            // A click comes first, as a user would begin, and then the typing; neither may get
            // past the lock.
            QTest::mouseClick(e.*member, Qt::LeftButton);
            Retype(e.*member, QStringLiteral("x1"));
        };
    };
    // Tries the mouse and the keyboard. If both took effect, the tick would be back where it
    // started, so the check of SettingsChanged is the one that would catch it.
    const auto tick = [](QCheckBox* frmProfiles::*member) {
        return [member](frmProfiles& e) {
            Click(e.*member);
            QTest::keyClick(e.*member, Qt::Key_Space);
        };
    };
    const Row rows[] = {
        {"profile name", type(&frmProfiles::ebName)},
        {"SSID", type(&frmProfiles::ebZubSsid)},
        {"WEP key", type(&frmProfiles::ebZubWep)},
        {"ad hoc", tick(&frmProfiles::ckZubAdHoc)},
        {"WEP", tick(&frmProfiles::ckZubWep)},
        {"key index",
         [](frmProfiles& e) {
             e.cbKeyIndex->setFocus();
             QTest::keyClick(e.cbKeyIndex, Qt::Key_Down);
         }},
    };
    ASSERT_TRUE(Open([&] {
        for (const bool wep : {false, true}) {
            SCOPED_TRACE(wep ? "WEP on" : "WEP off");
            // Changed on the device itself while the editor is open, so the new value comes into
            // view with the next read and not through an edit.
            SimProfiles::SetProfileWord(*dev, 0, RID_WEP_ENABLED, wep ? 1 : 0);
            SelectTab(0);
            QTest::mouseClick(editor.cmdRefresh, Qt::LeftButton);
            ASSERT_EQ(editor.ShownProfile(), 0);
            ASSERT_EQ(editor.ckZubWep->isChecked(), wep);
            // What the key box shows depends on WEP, so its text is noted for each round and
            // compared after each row.
            const QString key = editor.ebZubWep->text();
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                row.edit(editor);
                EXPECT_EQ(editor.ebName->text(), QStringLiteral("Factory"));
                EXPECT_EQ(editor.ebZubSsid->text(), QStringLiteral("Mestrell"));
                EXPECT_EQ(editor.ebZubWep->text(), key);
                EXPECT_TRUE(editor.ckZubAdHoc->isChecked());
                EXPECT_EQ(editor.ckZubWep->isChecked(), wep);
                EXPECT_EQ(editor.cbKeyIndex->currentIndex(), 0);
                EXPECT_FALSE(editor.SettingsChanged());
                EXPECT_FALSE(editor.cmdApply->isEnabled());
                EXPECT_TRUE(editor.lbWarning->isHidden());
                // The button is disabled; it is clicked all the same to see that no write comes of
                // it.
                QTest::mouseClick(editor.cmdApply, Qt::LeftButton);
                EXPECT_TRUE(dev->writes.empty());
            }
            // Leaves the factory profile so that in the next round the click on tab 0 is a real
            // change of tab and reads the profile again.
            SelectTab(1);
        }
    }));
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_FALSE(modZubi::gProfilesChanged);
}

TEST_F(ProfileEditorTest, TheFirstReadsDialogStandsOverTheWindowThatOpenedTheEditor) {
    QWidget owner;
    owner.setGeometry(40, 30, 700, 500);
    owner.show();
    // Where the command dialog of each read appears.
    struct ShownAt : QObject {
        std::vector<QPoint> centres;
        // Installed on the application, so it sees the events of dialogs that do not exist yet and
        // to which the test has no pointer. It returns false so that each event goes on to its
        // receiver.
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && object->objectName() == QLatin1String("frmCommand")) {
                // The position is taken by a zero timer, after the event has been dealt with. The
                // dialog is the timer's context object, so the call is dropped if the dialog is
                // destroyed first.
                auto* dialog = static_cast<QWidget*>(object);
                // Placed once its own show has run.
                QTimer::singleShot(0, dialog,
                                   [this, dialog] { centres.push_back(dialog->frameGeometry().center()); });
            }
            return false;
        }
    } shownAt;
    qApp->installEventFilter(&shownAt);
    // Declared after its owner and therefore destroyed before it. In the other order the owner
    // would delete a child that lives on the stack.
    frmProfiles window(&owner);
    ASSERT_TRUE(Open(window, [&] { SelectTab(window, 2); }));
    qApp->removeEventFilter(&shownAt);
    // Two reads, two dialogs: the first comes before the editor itself is shown, the second with
    // the click on tab 2. Both are expected over the owner.
    ASSERT_EQ(shownAt.centres.size(), 2u);
    for (const QPoint& centre : shownAt.centres) {
        // The distance is the sum of both axes. A few pixels are allowed, as halving odd sizes
        // rounds.
        EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 4)
            << centre.x() << "," << centre.y();
    }
}

namespace {
// Where the user would lose part of the window: a caption cut by its control, a control outside the
// frame that holds it, controls of different frames lying on each other, a tab behind scroll arrows.
std::vector<std::string> LayoutFaults(const frmProfiles& window) {
    // Each fault is a line of text, so comparing with an empty list prints what is wrong and
    // where. The sizes are those of the current layout, which means the window must have been
    // shown.
    std::vector<std::string> faults;
    const auto fault = [&faults](const QWidget* w, const QString& what) {
        faults.push_back(w->objectName().toStdString() + ": " + what.toStdString());
    };
    const auto size = [](QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); };
    const QWidget* body = window.body;
    // Visibility is judged relative to the window, so a control in a hidden frame counts as hidden
    // together with it.
    const auto shown = [&window](const QWidget* w) { return w->isVisibleTo(&window); };
    // Each control belongs to the frame directly on the window's body, or stands there on its own.
    const auto group = [body](const QWidget* w) {
        // Climbs until the parent is the body. That ends because all callers pass widgets from
        // below the body; the body itself would run past the top.
        while (w->parentWidget() != body) {
            w = w->parentWidget();
        }
        return w;
    };
    std::vector<const QWidget*> controls;
    for (const QWidget* w : body->findChildren<QWidget*>()) {
        if (!shown(w) || w->parentWidget()->inherits("QTabBar")) {
            continue; // the tab bar's own scroll arrows are judged below
        }
        // A widget's geometry is given in its parent's coordinates, so it can be compared directly
        // with the parent's own rectangle.
        if (!w->parentWidget()->rect().contains(w->geometry())) {
            fault(w, QStringLiteral("outside its frame"));
        }
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            // The size hint of a label that wraps is based on a width of Qt's own choosing. Here
            // the question is how tall the text gets at the width the label really has.
            const QSize need = label->wordWrap()
                                   ? QSize(label->width(), label->heightForWidth(label->width()))
                                   : label->sizeHint();
            if (!label->text().isEmpty() && (need.width() > w->width() || need.height() > w->height())) {
                fault(w, QStringLiteral("caption needs %1, has %2").arg(size(need), size(w->size())));
            }
        } else if (const auto* box = qobject_cast<const QCheckBox*>(w)) {
            const QSize need = box->sizeHint();
            if (need.width() > w->width() || need.height() > w->height()) {
                fault(w, QStringLiteral("caption needs %1, has %2").arg(size(need), size(w->size())));
            }
        } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            // Measures the room the style leaves for the caption inside the button's border. An
            // ampersand marks the shortcut key and takes no room of its own, so it is taken out
            // before the text is measured.
            const int room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            const int need =
                button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&')));
            if (need > room) {
                fault(w, QStringLiteral("caption needs %1 pixels, has %2").arg(need).arg(room));
            }
        } else if (const auto* frame = qobject_cast<const QGroupBox*>(w)) {
            if (frame->fontMetrics().horizontalAdvance(frame->title()) > frame->width()) {
                fault(w, QStringLiteral("title wider than the frame"));
            }
            // A frame directly on the body takes part in the overlap test as a whole. One nested
            // in another frame is left out, and its controls are judged through the outer frame
            // they belong to.
            if (w->parentWidget() == body) {
                controls.push_back(w);
            }
            continue;
        }
        controls.push_back(w);
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        // Starting after i compares each pair once and no control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            // Controls of one frame are judged by their captions; a frame with its own controls too.
            if (group(a) == group(b)) {
                continue;
            }
            // Positions are relative to each control's parent, so both are mapped to the body
            // before they can be compared.
            const QRect ra(a->mapTo(body, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(body, QPoint(0, 0)), b->size());
            if (ra.intersects(rb)) {
                fault(a, QStringLiteral("overlaps ") + b->objectName());
            }
        }
    }
    const QTabBar* tabs = window.tbsProfiles;
    // The arrows are child widgets of the tab bar and stay hidden while all tabs fit. One that is
    // shown means that some tab has to be scrolled to.
    for (const QWidget* arrow : tabs->findChildren<QWidget*>()) {
        if (shown(arrow)) {
            fault(tabs, QStringLiteral("scroll arrows shown"));
        }
    }
    if (tabs->sizeHint().height() > tabs->height()) {
        fault(tabs, QStringLiteral("tabs cut at the bottom"));
    }
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->rect().contains(tabs->tabRect(i))) {
            fault(tabs, tabs->tabText(i) + QStringLiteral(" cut"));
        }
    }
    // The body must start at the window's corner and fill it; otherwise the checks made against
    // the body would say nothing about what the window shows.
    if (body->geometry() != window.rect()) {
        fault(body, QStringLiteral("not the window's size"));
    }
    return faults;
}
} // namespace

// Every profile of a device with the most profiles a device has, as the try-it device has them, in
// the order a user clicks through them: the factory profile with its info texts, editable ones with
// DHCP on and with static addresses. A check box keeps what the profile before it left when the answer
// lacks its field, so each profile must read whole, with nothing shown as invalid.
TEST_F(ProfileEditorTest, EveryProfileIsReadableOnTheWindow) {
    dev->SetProfileCount(9);
    zub.NumProfiles = 8;
    ASSERT_TRUE(Open([&] {
        EXPECT_EQ(editor.tbsProfiles->count(), 9);
        // Begins with the tab the editor opens on and ends with the factory profile, so its info
        // texts have to take the place of frames that were in view until then.
        for (const int tab : {1, 2, 3, 4, 5, 6, 7, 8, 0}) {
            SCOPED_TRACE(tab);
            SelectTab(tab);
            ASSERT_EQ(editor.ShownProfile(), tab);
            EXPECT_TRUE(editor.ValidProfile());
            EXPECT_EQ(RedBoxes(), std::set<QString>{});
            EXPECT_TRUE(editor.lblEditWarning->isHidden()) << editor.lblEditWarning->text().toStdString();
            // The expected ticks come from the device's own words, not from a list here, so a box
            // left over from the previous tab shows up wherever two neighbours differ.
            EXPECT_EQ(editor.cbUseProxy->isChecked(), SimProfiles::Word(*dev, tab, RID_USE_PROXY) == 1);
            EXPECT_EQ(editor.ckZubWep->isChecked(), SimProfiles::Word(*dev, tab, RID_WEP_ENABLED) == 1);
            EXPECT_EQ(editor.ckZubAdHoc->isChecked(), SimProfiles::Word(*dev, tab, RID_ADHOC_ALLOWED) == 1);
            EXPECT_EQ(editor.cbDHCP->isChecked(), SimProfiles::Word(*dev, tab, RID_DHCP) == 1);
            EXPECT_EQ(LayoutFaults(editor), std::vector<std::string>{});
            // The frames the profile does not use are hidden, not stacked behind the others.
            EXPECT_EQ(editor.fraInfo->isHidden(), tab != 0);
            EXPECT_EQ(editor.fraProxy->isHidden(), tab == 0);
            EXPECT_EQ(editor.fraDHCP->isHidden(), tab == 0);
        }
        // The message label takes each of its texts whole.
        for (const int id : {3434, 3435, 3436, 3437, 3438, 3439, 3440, 3469, 3472, 3473, 3476}) {
            // Measured as a single line, so each text has to fit the width of the label without
            // wrapping. The texts are measured directly because the clicks above bring none of
            // them into view.
            EXPECT_LE(editor.lblEditWarning->fontMetrics().horizontalAdvance(Text(id)),
                      editor.lblEditWarning->width())
                << id;
        }
    }));
}
