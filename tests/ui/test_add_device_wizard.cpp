// The add-device wizard offscreen against simulated devices on a virtual segment: its step machine
// and buttons, the settings page's checks, the search for the new device (with the hand-over of a
// device in its loader), the profile list, the write and the search again.
#include "AddDeviceSettings.h"
#include "LogCapture.h"
#include "RidList.h"
#include "SimNewDevice.h"
#include "SimulatedSegment.h"
#include "UserPrompt.h"
#include "WizardControls.h"
#include "basUtils.h"
#include "clsWLAN.h"
#include "clsZub.h"
#include "clsZubPool.h"
#include "frmAddByInfrastructureWizard.h"
#include "frmHelp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
using Answer = UserPrompt::Answer;

// Expected texts go through the same resource lookup by id, so the checks below compare ids and do
// not depend on the wording of a message.
QString Text(int id) {
    return basUtils::LoadResStringWrapper(id);
}

// The fixture plays both sides: it clicks the wizard's buttons and inspects what the simulated
// device received. Searches, delays and restarts run on the segment's virtual clock, and prompts
// are answered from a queue filled beforehand, so a click on Next returns with the whole step
// done.
class AddDeviceWizardTest : public ::testing::Test {
protected:
    // The new device joins the segment only 2500 virtual milliseconds after the start, so the
    // first search has to go on past its first passes to find it.
    AddDeviceWizardTest()
        : known(sim.AddZub(1, "Kitchen")), added(sim.AddZub(2, "")),
          newDevice(added, sim.segment.clock->NowMs() + 2500) {
        UserPrompt::ResetForTesting();
        added.SetFactoryFields("", 3);
        SimNewDevice::SetFactoryWireless(added);
        // Profile 1 alone gets a name. Profile 2 is left without one, which is why the profile box
        // is expected to show the fallback "Profile 2" beside "Living room".
        added.SetProfileString(1, RID_PROFILE_NAME, "Living room");
        added.rebootMs = 500;
        sim.BuildNicPool();
        // Device 1 goes into the pool of known devices and device 2 does not: that is the
        // difference the wizard's search works on. The text is the MAC that AddZub(1) builds, 02
        // AA 00 00 00 01.
        auto pooled = std::make_shared<clsZub>();
        pooled->MAC = QStringLiteral("02AA00000001");
        Link().gZubPool().Add(pooled);
    }
    // The wizard goes first, while the simulated link context is still installed and before the
    // prompts are reset, so that nothing asked while it closes stays in the shared history for the
    // next test.
    ~AddDeviceWizardTest() override {
        wizard.reset();
        UserPrompt::ResetForTesting();
    }

    // A second call replaces the window and destroys the former one, so a reference kept from an
    // earlier call dangles. The simulated devices are not reset: loops that call this again meet a
    // device that keeps what was written to it.
    frmAddByInfrastructureWizard& Open() {
        wizard = std::make_unique<frmAddByInfrastructureWizard>();
        // Stands in for the firmware wizard. Clearing loaderMode plays the effect of a completed
        // upload, so that a search afterwards meets the device in normal mode; the return value
        // reports the same outcome to the wizard.
        wizard->firmwareWizard = [this](std::shared_ptr<clsZub> device, int32_t hPakwire) {
            handedOver.push_back({device ? device->MAC : QString(), hPakwire});
            if (uploadCompletes) {
                added.device.loaderMode = false;
            }
            return uploadCompletes;
        };
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only stand in a function
        // that returns void.
        EXPECT_TRUE(wizard->OpenLink(QStringLiteral("eth-sim"), PROTOCOL_V8));
        wizard->Form_Load();
        return *wizard;
    }

    // From step 1 to step `step` with the SSID (and the given WEP key, if any) at step 2.
    void Forward(int step, const QString& wepKey = QString(),
                 const QString& ssid = QStringLiteral("HomeNet")) {
        frmAddByInfrastructureWizard& w = *wizard;
        // Works from whatever step is shown and does nothing if the wizard is already at or past
        // the target. Forward(2) therefore leaves the settings page untouched, since the page is
        // filled in only on the way out of step 2.
        while (w.CurrentStep() < step) {
            if (w.CurrentStep() == 2) {
                w.ebSSID()->setText(ssid);
                if (!wepKey.isEmpty()) {
                    w.btWEPenabled()->setChecked(true);
                    w.ebWEPKey()->setText(wepKey);
                    // Index 2 is the third entry of the list. The device gets the same zero-based
                    // number, and the key in the third slot of the key block.
                    w.cbWepKeyIndex()->setCurrentIndex(2);
                }
            }
            const int before = w.CurrentStep();
            ASSERT_TRUE(w.cmdNext()->isEnabled()) << "at step " << before;
            w.cmdNext()->click();
            // Without this check a step that refuses to advance would keep the loop running for
            // ever. A failure here returns from this helper only; the calling test goes on.
            ASSERT_EQ(w.CurrentStep(), before + 1);
        }
    }

    // Steps 1 to 3, then a failure inside step 4's routine: the new device needs the firmware wizard,
    // which fails.
    frmAddByInfrastructureWizard& FailInsideStepFour() {
        added.device.loaderMode = true;
        frmAddByInfrastructureWizard& w = Open();
        // Set after Open(), which installs its own callback and would overwrite this one.
        w.firmwareWizard = [](std::shared_ptr<clsZub>, int32_t) -> bool {
            throw std::runtime_error("no wizard");
        };
        Forward(3);
        // Clicked directly, because Forward() also demands a particular step number after the
        // click, and what the failure leaves behind is for the calling tests to judge.
        w.cmdNext()->click();
        return w;
    }

    // The buttons as "HCPNF" with '-' for a disabled one.
    std::string Buttons() const {
        // Only the enabled state counts, not whether a button is shown. "HC-N-" means that Help,
        // Cancel and Next can be used while Previous and Finish cannot.
        std::string s;
        s += wizard->cmdHelp()->isEnabled() ? 'H' : '-';
        s += wizard->cmdCancel()->isEnabled() ? 'C' : '-';
        s += wizard->cmdPrevious()->isEnabled() ? 'P' : '-';
        s += wizard->cmdNext()->isEnabled() ? 'N' : '-';
        s += wizard->cmdFinish()->isEnabled() ? 'F' : '-';
        return s;
    }

    // The payloads of the writes the new device received.
    std::vector<std::vector<uint8_t>> WritesReceived() const {
        std::vector<std::vector<uint8_t>> out;
        // The device's raw requests are read here, so writes it left unanswered count too.
        // added.writes differs: it holds single records, and only those of writes that were
        // applied.
        for (const SimRequest& request : added.device.received) {
            if ((request.header.frameType & FRAME_TYPE_MASK) == FRAME_WRITE) {
                out.push_back(request.payload);
            }
        }
        return out;
    }

    // Has to stay the first member: the two references below point into its deque of devices, and
    // newDevice works on one of them. Adding to the end of a deque does not move its elements, so
    // the reference to the first device survives the creation of the second.
    SimulatedSegment sim;
    SimZub& known;
    SimZub& added;
    SimNewDevice newDevice;
    std::unique_ptr<frmAddByInfrastructureWizard> wizard;
    struct HandOver {
        QString mac;
        int32_t handle;
    };
    std::vector<HandOver> handedOver;
    // Read when the callback runs, not when it is installed, so a test may change it before or
    // after Open().
    bool uploadCompletes = true;
};

TEST_F(AddDeviceWizardTest, StepMachineAndButtons) {
    struct Row {
        const char* action; // "next", "previous", "cancel-yes", "cancel-no", "finish"
        int step;
        const char* buttons;
    };
    // The rows form one walk, each starting where the one before ended. Step 2 first shows Next
    // disabled because the SSID is empty; the "ssid" row stays on the step and enables it. Step 4
    // offers no Previous once the device is found. Previous at step 7 jumps to step 1, and a
    // confirmed cancel there leads to step 10 and not out, since the access point is still
    // changed.
    const Row rows[] = {
        {"next", 2, "HCP--"}, {"ssid", 2, "HCPN-"},     {"next", 3, "HCPN-"},        {"previous", 2, "HCPN-"},
        {"next", 3, "HCPN-"}, {"next", 4, "HC-N-"},     {"next", 5, "HCPN-"},        {"next", 6, "HCPN-"},
        {"next", 7, "HCPN-"}, {"previous", 1, "HC-N-"}, {"cancel-yes", 10, "H---F"},
    };
    frmAddByInfrastructureWizard& w = Open();
    EXPECT_EQ(w.CurrentStep(), 1);
    EXPECT_EQ(Buttons(), "HC-N-");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        const std::string action = row.action;
        if (action == "next") {
            w.cmdNext()->click();
        } else if (action == "previous") {
            w.cmdPrevious()->click();
        } else if (action == "ssid") {
            w.ebSSID()->setText(QStringLiteral("HomeNet"));
        } else if (action == "cancel-yes") {
            UserPrompt::SetNextAnswer(Answer::Yes);
            w.cmdCancel()->click();
        }
        EXPECT_EQ(w.CurrentStep(), row.step);
        EXPECT_EQ(Buttons(), row.buttons);
    }
    // Step 10 shows the access point's own settings; Finish closes without a device.
    EXPECT_EQ(w.ebSSID()->text(), QStringLiteral("HomeNet"));
    // isVisibleTo() tells whether the label would be seen if the window were shown. This test
    // never shows the window, so isVisible() would be false for everything in it.
    EXPECT_TRUE(w.lbACL()->isVisibleTo(&w));
    w.cmdFinish()->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.AddedZub(), nullptr);
    EXPECT_EQ(w.LinkHandle(), -1) << "closing the window closes the link";
}

TEST_F(AddDeviceWizardTest, TheWholeWayFindsWritesAndFindsTheDeviceAgain) {
    frmAddByInfrastructureWizard& w = Open();
    Forward(8);
    EXPECT_EQ(w.lbResult()->text(), Text(3164));
    EXPECT_EQ(Buttons(), "HCPN-");
    // Compares the pointers: step 8 has to hand out the very object that step 4 found, not another
    // one with the same MAC.
    EXPECT_EQ(w.AddedZub(), w.NewZub());
    w.cmdNext()->click();
    EXPECT_EQ(w.CurrentStep(), 9);
    EXPECT_EQ(Buttons(), "H---F");
    w.cmdFinish()->click();
    ASSERT_NE(w.AddedZub(), nullptr);
    EXPECT_EQ(w.AddedZub()->MAC, QStringLiteral("02AA00000002"));
    // The smooth way asks nothing, so a search or a write that succeeded only after a question
    // would be caught here.
    EXPECT_TRUE(UserPrompt::History().empty());
}

// At step 7 the access point still has the temporary settings, and going back leaves it so.
// Forward(8) has left step 7 by Next, which counts as restoring it, so the flag is false there.
TEST_F(AddDeviceWizardTest, PreviousAtStepsSevenAndEightGoesToTheStart) {
    for (const int from : {7, 8}) {
        SCOPED_TRACE(from);
        frmAddByInfrastructureWizard& w = Open();
        Forward(from);
        w.cmdPrevious()->click();
        EXPECT_EQ(w.CurrentStep(), 1);
        EXPECT_EQ(w.AccessPointChanged(), from == 7) << "only leaving step 7 forward restores it";
    }
}

TEST_F(AddDeviceWizardTest, CancelClosesAtOnceWhileTheAccessPointIsUnchanged) {
    struct Case {
        int step;
        Answer answer;
        bool closed;
        int stepAfter;
    };
    // At step 1 a No keeps the window where it is. At step 3 nothing has been changed yet, so a
    // Yes closes it at once. At step 5 the access point is already changed, and a Yes leads to
    // step 10, which shows the settings to restore.
    const Case cases[] = {{1, Answer::No, false, 1}, {3, Answer::Yes, true, 3}, {5, Answer::Yes, false, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        UserPrompt::ResetForTesting();
        frmAddByInfrastructureWizard& w = Open();
        // Closing is judged by isVisible() below, and a window that was never shown would pass for
        // a closed one.
        w.show();
        Forward(c.step);
        // The answer has to be queued before the click, because the question is asked and answered
        // inside it.
        UserPrompt::SetNextAnswer(c.answer);
        w.cmdCancel()->click();
        ASSERT_EQ(UserPrompt::History().size(), 1u);
        EXPECT_EQ(UserPrompt::History()[0].request.text, Text(3140));
        EXPECT_EQ(UserPrompt::History()[0].request.title, Text(3100));
        EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::YesNo);
        EXPECT_EQ(!w.isVisible(), c.closed);
        EXPECT_EQ(w.CurrentStep(), c.stepAfter);
    }
}

TEST_F(AddDeviceWizardTest, SettingsPageChecks) {
    frmAddByInfrastructureWizard& w = Open();
    Forward(2);
    // First showing: empty SSID, WEP off.
    EXPECT_TRUE(WizardControls::IsMarkedInvalid(w.ebSSID()));
    EXPECT_FALSE(w.ebWEPKey()->isVisibleTo(&w));
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    EXPECT_FALSE(w.lbNext()->isVisibleTo(&w));
    w.ebSSID()->setText(QStringLiteral("H"));
    EXPECT_TRUE(w.cmdNext()->isEnabled());
    EXPECT_TRUE(w.lbNext()->isVisibleTo(&w));
    // A device keeps an SSID of up to 32 characters: the box takes 32 typed ones, and no 33rd.
    struct Typed {
        int typed;
        int kept;
    };
    for (const Typed& t : {Typed{32, 32}, Typed{33, 32}}) {
        SCOPED_TRACE(t.typed);
        w.ebSSID()->clear();
        // Typed key by key, so that the 33rd character is really offered to the box and refused
        // there.
        QTest::keyClicks(w.ebSSID(), QString(t.typed, QLatin1Char('s')));
        EXPECT_EQ(w.ebSSID()->text(), QString(t.kept, QLatin1Char('s')));
        EXPECT_FALSE(WizardControls::IsMarkedInvalid(w.ebSSID()));
        EXPECT_TRUE(w.cmdNext()->isEnabled());
    }

    w.btWEPenabled()->setChecked(true);
    EXPECT_TRUE(w.ebWEPKey()->isVisibleTo(&w));
    // The key is a secret: typed, it is never shown.
    EXPECT_EQ(w.ebWEPKey()->echoMode(), QLineEdit::Password);
    struct Case {
        const char* key;
        bool valid;
    };
    // A key is valid with 5 or 13 characters of any kind shown here, or with 10 or 26 hexadecimal
    // digits. "012345678g" has the right length for digits, but its g is not one.
    const Case keys[] = {{"abcd", false},         {"abcde", true},
                         {"0123456789", true},    {"012345678g", false},
                         {"abcdefghijklm", true}, {"0123456789abcdef0123456789", true}};
    for (const Case& c : keys) {
        SCOPED_TRACE(c.key);
        w.ebWEPKey()->setText(QString::fromLatin1(c.key));
        EXPECT_EQ(WizardControls::IsMarkedInvalid(w.ebWEPKey()), !c.valid);
        EXPECT_EQ(w.cmdNext()->isEnabled(), c.valid);
    }
    // The last key of the table is valid and still in its box, so from here on the SSID alone
    // decides whether Next is enabled.
    w.ebSSID()->setText(QString::fromUtf8("caf\u00e9"));
    EXPECT_TRUE(w.cmdNext()->isEnabled()) << "Latin-1 is a device text";
    w.ebSSID()->setText(QString::fromUtf8("\u20ac"));
    EXPECT_FALSE(w.cmdNext()->isEnabled()) << "a character the device cannot store";
}

TEST_F(AddDeviceWizardTest, StepFiveProfileBoxAndEditMode) {
    frmAddByInfrastructureWizard& w = Open();
    Forward(5);
    ASSERT_EQ(w.cbProfile()->count(), 2);
    EXPECT_EQ(w.cbProfile()->itemText(0), QStringLiteral("Living room"));
    EXPECT_EQ(w.cbProfile()->itemText(1), QStringLiteral("Profile 2"));
    EXPECT_EQ(w.cbProfile()->currentIndex(), 0);
    // Profile numbers count from 1 and list entries from 0, so entry 0 is profile 1.
    EXPECT_EQ(w.ProfileNumber(), 1);
    w.cbProfile()->setCurrentIndex(1);
    EXPECT_EQ(w.ProfileNumber(), 2);

    // The typed name is checked whenever the box is shown, with the settings locked or not: 32
    // characters are a name the device keeps, 33 are not.
    const QString longest(32, QLatin1Char('n'));
    const QString tooLong(33, QLatin1Char('n'));
    w.cbProfile()->setEditText(longest);
    EXPECT_FALSE(WizardControls::IsMarkedInvalid(w.cbProfile()));
    EXPECT_TRUE(w.cmdNext()->isEnabled());
    // Unlike the SSID box, this one accepts the 33rd character and marks the name as invalid, so
    // the check and not a length limit has to block Next.
    w.cbProfile()->setEditText(tooLong);
    EXPECT_TRUE(WizardControls::IsMarkedInvalid(w.cbProfile()));
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    w.cbProfile()->setEditText(QString());
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    w.cbProfile()->setEditText(QStringLiteral("Den"));
    EXPECT_TRUE(w.cmdNext()->isEnabled());
    EXPECT_FALSE(WizardControls::IsMarkedInvalid(w.ebSSID())) << "the locked settings are not checked";
    // Unlocks the SSID and WEP fields, which brings their checks into play as well; the name has
    // to be judged exactly as before.
    w.cbEditFrm()->setChecked(true);
    w.cbProfile()->setEditText(longest);
    EXPECT_FALSE(WizardControls::IsMarkedInvalid(w.cbProfile()));
    EXPECT_TRUE(w.cmdNext()->isEnabled());
    w.cbProfile()->setEditText(tooLong);
    EXPECT_TRUE(WizardControls::IsMarkedInvalid(w.cbProfile()));
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    w.cbProfile()->setEditText(QStringLiteral("Hall"));
    EXPECT_TRUE(w.cmdNext()->isEnabled());
    // Edits of SSID and WEP are dropped by clearing the box again; the typed name stays.
    w.ebSSID()->setText(QStringLiteral("Other"));
    w.cbEditFrm()->setChecked(false);
    EXPECT_EQ(w.ebSSID()->text(), QStringLiteral("HomeNet"));
    EXPECT_EQ(w.cbProfile()->currentText(), QStringLiteral("Hall"));
    w.cmdNext()->click();
    EXPECT_EQ(w.DeviceSettings().SSID, QStringLiteral("HomeNet"));
    ASSERT_EQ(w.CurrentStep(), 6);
    // Entry 2 is the profile chosen above through list index 1. A text value starts with a
    // two-byte length, so its characters begin at offset 2.
    EXPECT_EQ(
        QString::fromLatin1(reinterpret_cast<const char*>(added.profiles[2][RID_PROFILE_NAME].data() + 2), 4),
        QStringLiteral("Hall"));
}

TEST_F(AddDeviceWizardTest, StepFiveShownAgainSelectsTheProfileChosenBefore) {
    frmAddByInfrastructureWizard& w = Open();
    Forward(5);
    w.cbProfile()->setCurrentIndex(1);
    w.cmdNext()->click();
    ASSERT_EQ(w.lbResult()->text(), Text(3157));
    // Drops the records of the first write, so that front() below is the first record of the
    // second one.
    added.writes.clear();
    w.cmdPrevious()->click();
    ASSERT_EQ(w.CurrentStep(), 5);
    EXPECT_EQ(w.cbProfile()->currentIndex(), 1);
    EXPECT_EQ(w.ProfileNumber(), 2);
    w.cmdNext()->click();
    ASSERT_FALSE(added.writes.empty());
    EXPECT_EQ(added.writes.front().rid, RID_ACTIVE_PROFILE);
    // Profile 2 must be addressed again without a new choice in the box: filling the list anew on
    // the way back must not reset the selection to the first entry.
    EXPECT_EQ(added.writes.front().value, SimZub::Word(2)) << "the write goes to the profile chosen";
}

TEST_F(AddDeviceWizardTest, ANameTypedIntoTheProfileBoxIsWrittenAsTypedIntoTheProfileChosen) {
    frmAddByInfrastructureWizard& w = Open();
    w.show();
    // Keyboard focus goes to widgets of the active window only, and the focus changes below are
    // part of what is tested.
    QApplication::setActiveWindow(&w);
    Forward(5);
    w.cbProfile()->setFocus();
    w.cbProfile()->lineEdit()->selectAll();
    // "P" is chosen because it begins "Profile 2", the other entry: a completing box would turn it
    // into that name.
    QTest::keyClicks(w.cbProfile()->lineEdit(), QStringLiteral("P"));
    EXPECT_EQ(w.cbProfile()->currentText(), QStringLiteral("P")) << "nothing completes the typed name";
    w.cmdNext()->setFocus();
    EXPECT_EQ(w.ProfileNumber(), 1) << "leaving the box chooses no other entry";
    w.cbProfile()->setFocus();
    // An editable Qt combo box by default adds the typed text as a new entry on Return, hence the
    // check of the count below.
    QTest::keyClick(w.cbProfile()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.CurrentStep(), 6) << "Enter answers Next";
    EXPECT_EQ(w.cbProfile()->count(), 2) << "and adds no entry";
    // Two bytes are compared, the letter and the zero after it, to show that nothing of the longer
    // former name "Living room" is left behind.
    EXPECT_EQ(
        QString::fromLatin1(reinterpret_cast<const char*>(added.profiles[1][RID_PROFILE_NAME].data() + 2), 2),
        QStringLiteral("P") + QChar(0));
}

TEST_F(AddDeviceWizardTest, ProfileNamesFallBackWhenTheyCannotBeRead) {
    // The new device answers discovery but not the read of its profile names.
    added.intercept = [inner = added.intercept](const SimRequest& request,
                                                bool write) -> std::optional<SimReply> {
        // Only reads addressed to the device itself go silent. Group requests, which the search
        // uses, and writes are passed on to the handler that was there before, if there was one.
        if (!write && !request.toGroup) {
            SimReply silent;
            silent.respond = false;
            return silent;
        }
        return inner ? inner(request, write) : std::nullopt;
    };
    frmAddByInfrastructureWizard& w = Open();
    Forward(5);
    ASSERT_EQ(w.cbProfile()->count(), 2);
    // Profile 1 does have a name on the device, "Living room"; the numbered text shows that the
    // failed read was replaced by a fallback and did not stop the step.
    EXPECT_EQ(w.cbProfile()->itemText(0), QStringLiteral("Profile 1"));
    EXPECT_EQ(w.cbProfile()->itemText(1), QStringLiteral("Profile 2"));
    EXPECT_EQ(w.cbProfile()->currentIndex(), 0);
}

TEST_F(AddDeviceWizardTest, StepFourWithOnlyPoolDevicesAsksAgainAndNeverTakesThem) {
    // A time the virtual clock does not reach, so the new device stays off the segment and only
    // the known one can answer.
    newDevice.appearAtMs = INT64_MAX;
    frmAddByInfrastructureWizard& w = Open();
    Forward(3);
    // Answers are used in the order they are queued: Yes starts the second search, No ends it.
    UserPrompt::SetNextAnswer(Answer::Yes);
    UserPrompt::SetNextAnswer(Answer::No);
    const int64_t start = sim.segment.clock->NowMs();
    w.cmdNext()->click();
    EXPECT_EQ(w.CurrentStep(), 4);
    ASSERT_EQ(UserPrompt::History().size(), 2u);
    for (const UserPrompt::Asked& asked : UserPrompt::History()) {
        EXPECT_EQ(asked.request.text, Text(3148));
        EXPECT_EQ(asked.request.title, Text(3100));
        EXPECT_EQ(asked.request.buttons, UserPrompt::Buttons::YesNo);
        EXPECT_EQ(asked.request.icon, UserPrompt::Icon::Exclamation);
    }
    // Twenty passes of about one second give some 20000 ms. This is virtual time, so the test
    // itself does not wait that long.
    EXPECT_GE(sim.segment.clock->NowMs() - start, 19000) << "two searches of ten passes";
    EXPECT_LE(sim.segment.clock->NowMs() - start, 23000);
    EXPECT_EQ(w.lbResult()->text(), Text(3150));
    EXPECT_EQ(Buttons(), "HC---");
    EXPECT_EQ(w.NewZub(), nullptr) << "a device of the pool is never the new one";
    int groupRequests = 0;
    for (const SimRequest& request : known.device.received) {
        groupRequests += request.toGroup ? 1 : 0;
    }
    // Two searches of ten passes with one group request each. The known device was asked every
    // time, so it was passed over and not merely missed.
    EXPECT_EQ(groupRequests, 20);
}

TEST_F(AddDeviceWizardTest, ADeviceInItsLoaderIsHandedToTheFirmwareWizard) {
    for (const bool completes : {true, false}) {
        SCOPED_TRACE(completes);
        UserPrompt::ResetForTesting();
        handedOver.clear();
        // Set in each round, because the completed upload of the first one has put the device into
        // normal mode.
        added.device.loaderMode = true;
        uploadCompletes = completes;
        frmAddByInfrastructureWizard& w = Open();
        Forward(3);
        w.cmdNext()->click();
        ASSERT_EQ(handedOver.size(), 1u);
        EXPECT_EQ(handedOver[0].mac, QStringLiteral("02AA00000002"));
        EXPECT_EQ(handedOver[0].handle, w.LinkHandle()) << "the firmware wizard works over the wizard's link";
        ASSERT_GE(UserPrompt::History().size(), 1u);
        EXPECT_EQ(UserPrompt::History()[0].request.text, Text(3174));
        EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::Ok);
        EXPECT_EQ(w.CurrentStep(), 4);
        if (completes) {
            EXPECT_EQ(w.lbResult()->text(), Text(3149)) << "a fresh search found it in normal mode";
            EXPECT_FALSE(w.NewZub()->IsInDownloadMode);
            EXPECT_EQ(Buttons(), "HC-N-");
        } else {
            // A failed upload leaves step 4 without a usable device: Next stays disabled and
            // Previous is the way to try again.
            EXPECT_EQ(w.lbResult()->text(), Text(3173));
            EXPECT_EQ(Buttons(), "HCP--");
        }
    }
}

// The hourglass belongs to the searches and the write: a question, and the firmware wizard with its
// own pages, get the normal pointer; the search that a Yes starts gets the hourglass again.
TEST_F(AddDeviceWizardTest, QuestionsAndTheFirmwareWizardGetTheNormalPointer) {
    // Qt returns a null override cursor when none is set, so any override cursor counts as the
    // hourglass.
    const auto hourglass = [] { return QApplication::overrideCursor() != nullptr; };
    std::vector<std::pair<int, bool>> asked; // text id, hourglass up
    int answered = 0;
    // Replaces the queue of answers, so that the pointer can be examined at the very moment a
    // question is up. Texts other than these two are answered but not noted.
    const UserPrompt::Handler previous = UserPrompt::SetHandler([&](const UserPrompt::Request& request) {
        for (const int id : {3148, 3174}) {
            if (request.text == Text(id)) {
                asked.push_back({id, hourglass()});
            }
        }
        // Yes to the first "search again?", No to the second.
        return request.buttons == UserPrompt::Buttons::YesNo ? (answered++ == 0 ? Answer::Yes : Answer::No)
                                                             : Answer::Ok;
    });
    // The handler refers to local variables of this test. The guard is declared after them and so
    // runs before they go, also when the test ends early.
    const auto restore = qScopeGuard([&previous] { UserPrompt::SetHandler(previous); });
    added.device.loaderMode = true;
    uploadCompletes = false;
    frmAddByInfrastructureWizard& w = Open();
    // Starts as true, so that the check below also fails if the firmware wizard was never called.
    bool hourglassInFirmwareWizard = true;
    w.firmwareWizard = [&](std::shared_ptr<clsZub>, int32_t) {
        hourglassInFirmwareWizard = hourglass();
        return false;
    };
    Forward(3);
    w.cmdNext()->click();
    EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{3174, false}}));
    EXPECT_FALSE(hourglassInFirmwareWizard);
    EXPECT_EQ(w.lbResult()->text(), Text(3173));
    EXPECT_FALSE(hourglass());

    // No device this time: asked twice whether to search again.
    UserPrompt::ResetForTesting();
    // Every question is noted as 3148 here, since no other is expected in this part; the result
    // text checked at the end confirms that it was the search that gave up.
    UserPrompt::SetHandler([&](const UserPrompt::Request&) {
        asked.push_back({3148, hourglass()});
        return answered++ == 0 ? Answer::Yes : Answer::No;
    });
    asked.clear();
    answered = 0;
    added.device.loaderMode = false;
    newDevice.appearAtMs = INT64_MAX;
    w.cmdPrevious()->click();
    w.cmdNext()->click();
    // The second entry matters most: the search started by Yes puts the hourglass up again, and it
    // has to be down once more before the next question.
    EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{3148, false}, {3148, false}}));
    EXPECT_EQ(w.lbResult()->text(), Text(3150));
    EXPECT_FALSE(hourglass());
}

TEST_F(AddDeviceWizardTest, AFailureInsideAStepIsLoggedAndLeavesTheWizardUsable) {
    LogCapture log;
    frmAddByInfrastructureWizard& w = FailInsideStepFour();
    // The exception thrown in the firmware wizard must end in the button's handler as one log line
    // with its text; it must not escape from click().
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("Error #51: no wizard in cmdNext_Click")), 1)
        << log.Dump().toStdString();
    EXPECT_TRUE(w.cmdCancel()->isEnabled());
    EXPECT_TRUE(w.cmdHelp()->isEnabled());
    UserPrompt::SetNextAnswer(Answer::Yes);
    w.cmdCancel()->click();
    EXPECT_EQ(w.CurrentStep(), 10) << "the access point was changed: its settings are shown";
}

TEST_F(AddDeviceWizardTest, PreviousAfterAFailureInsideAStepGoesToTheStepBeforeTheOneShown) {
    frmAddByInfrastructureWizard& w = FailInsideStepFour();
    ASSERT_EQ(w.CurrentPage()->objectName(), QStringLiteral("fraStep3")) << "step 4's page is shown";
    EXPECT_EQ(Buttons(), "HCP--") << "nothing goes forward from the failed step";
    w.cmdPrevious()->click();
    EXPECT_EQ(w.CurrentStep(), 3);
    // The SSID typed at step 2 was "HomeNet", so this text shows that going back displays the
    // device's factory network and not the user's own.
    EXPECT_EQ(w.ebSSID()->text(), QStringLiteral("Mestrell")) << "step 3 shows the factory settings";
}

TEST_F(AddDeviceWizardTest, TheCallerGetsNoDeviceAfterAConfirmedCancelOrAReturnToTheStart) {
    struct Case {
        const char* name;
        std::function<void(frmAddByInfrastructureWizard&)> act;
        int step; // after the action; 0: closed
    };
    const Case cases[] = {
        {"Cancel confirmed at step 8",
         [](frmAddByInfrastructureWizard& w) {
             // By step 8 the access point has been restored, so a confirmed cancel closes the
             // window at once and does not pass through step 10.
             UserPrompt::SetNextAnswer(Answer::Yes);
             w.cmdCancel()->click();
         },
         0},
        {"Previous from step 8", [](frmAddByInfrastructureWizard& w) { w.cmdPrevious()->click(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserPrompt::ResetForTesting();
        frmAddByInfrastructureWizard& w = Open();
        w.show();
        Forward(8);
        // Makes sure there was a device to take back; otherwise the null at the end would prove
        // nothing.
        ASSERT_NE(w.AddedZub(), nullptr) << "step 8 found the device again";
        c.act(w);
        EXPECT_EQ(w.isVisible(), c.step != 0);
        if (c.step != 0) {
            EXPECT_EQ(w.CurrentStep(), c.step);
        }
        EXPECT_EQ(w.AddedZub(), nullptr);
    }
}

TEST_F(AddDeviceWizardTest, TheWriteIsThePageAsBytes) {
    // A Latin-1 text in a string record of 32 characters, as hex: its length word, then the text.
    const auto text = [](const char* value) {
        // Gives 34 bytes: the length in the low byte of a two-byte word, the text, and zeros up to
        // 32 characters. "HomeNet" becomes 07 00, its seven letters and 25 zeros. A longer text
        // than 32 would make the padding count negative.
        QByteArray bytes(value);
        const QByteArray length(1, static_cast<char>(bytes.size()));
        return (length + QByteArray(1, '\0') + bytes + QByteArray(32 - bytes.size(), '\0')).toHex();
    };
    // The block of four 16-byte key slots with the key in the slot of its index.
    const auto keys = [](int index, const QByteArray& key) {
        // Slot n starts at byte n * 16 with a two-byte length, and the key follows. For index 2
        // the length is at 32 and the key starts at 34; the longest key, 13 bytes, ends at 46 and
        // stays inside its slot, which ends at 47.
        QByteArray block(64, '\0');
        block[index * 16] = static_cast<char>(key.size());
        block.replace(index * 16 + 2, key.size(), key);
        return block.toHex();
    };
    const auto headWith = [&text](const char* ssid) {
        // A record is a length word, a two-byte identifier and the value, low byte first. The
        // length counts 16-bit words of identifier and value together: 0200 covers 2 + 2 bytes,
        // and 1200, which is 18 words, covers 2 + 34 bytes of a text.
        return QByteArray("020010000100"
                          "0200dc050100"
                          "12001200") +
               text("Living room") + "120002fc" + text(ssid) + "020081fc0000"; // never ad hoc
    };
    const QByteArray head = headWith("HomeNet");
    // Exactly 32 characters, so the record has no padding at all and a lost last character would
    // show.
    const char* const longestSsid = "ssid-of-thirty-two-characters-32";
    struct Case {
        const char* name;
        const char* key; // typed at step 2, index 3 of the list (2); none: WEP off
        QByteArray expected;
        const char* ssid = "HomeNet";
    };
    // A key of five characters is sent as those characters, while hexadecimal digits are packed in
    // pairs: 10 digits become 5 bytes and 26 become 13, whatever their case. The index record
    // comes last and holds the zero-based 2. With WEP off both key records are left out.
    const Case cases[] = {
        {"WEP off", "", head + "020020fc0000"},
        {"five characters", "k3y!Z", head + "020020fc0100" + "2100b0fc" + keys(2, "k3y!Z") + "0200b1fc0200"},
        {"ten hexadecimal digits", "0A1b2C3d4E",
         head + "020020fc0100" + "2100b0fc" + keys(2, QByteArray::fromHex("0a1b2c3d4e")) + "0200b1fc0200"},
        {"26 hexadecimal digits", "00112233445566778899aabbcc",
         head + "020020fc0100" + "2100b0fc" + keys(2, QByteArray::fromHex("00112233445566778899aabbcc")) +
             "0200b1fc0200"},
        {"SSID of 32 characters, whole", "", headWith(longestSsid) + "020020fc0000", longestSsid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device outlives each round, so its earlier requests must go or the count of writes
        // below would include them.
        added.device.received.clear();
        Open();
        Forward(6, QString::fromLatin1(c.key), QString::fromLatin1(c.ssid));
        const auto writes = WritesReceived();
        // All records travel in a single write, so the device cannot end up with half of the
        // settings.
        ASSERT_EQ(writes.size(), 1u);
        // toHex() gives lower-case digits, so the expected texts have to be in lower case too.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(writes[0].data()),
                             static_cast<qsizetype>(writes[0].size()))
                      .toHex(),
                  c.expected);
    }
}

TEST_F(AddDeviceWizardTest, TheWriteCarriesSixOrEightRecords) {
    struct Case {
        const char* key;
        size_t bytes;
        std::vector<int16_t> rids;
    };
    // Four records with a one-word value take 6 bytes each and the two texts 38 each: 24 + 76 =
    // 100. A key adds its block of 68 bytes and the index record of 6, which makes 174. The lists
    // are one shorter than the number of records sent, because the device does not log the one
    // that selects the profile as a write of its own.
    const Case cases[] = {
        {"", 100, {RID_ACTIVE_PROFILE, RID_PROFILE_NAME, RID_SSID, RID_ADHOC_ALLOWED, RID_WEP_ENABLED}},
        {"abcde",
         174,
         {RID_ACTIVE_PROFILE, RID_PROFILE_NAME, RID_SSID, RID_ADHOC_ALLOWED, RID_WEP_ENABLED, RID_WEP_KEYS,
          RID_WEP_KEY_INDEX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        added.writes.clear();
        added.device.received.clear();
        Open();
        Forward(6, QString::fromLatin1(c.key));
        EXPECT_EQ(wizard->lbResult()->text(), Text(3157));
        const auto writes = WritesReceived();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].size(), c.bytes);
        std::vector<int16_t> rids;
        for (const SimZub::Write& write : added.writes) {
            rids.push_back(write.rid);
        }
        EXPECT_EQ(rids, c.rids) << "RID_PROFILE_SELECT addresses the records after it";
        EXPECT_EQ(added.profiles[1][RID_ADHOC_ALLOWED], SimZub::Word(0));
        if (c.bytes == 174) {
            EXPECT_EQ(added.profiles[1][RID_WEP_KEY_INDEX], SimZub::Word(2));
            const SimZub::Value& keys = added.profiles[1][RID_WEP_KEYS];
            ASSERT_EQ(keys.size(), 64u);
            // Index 2 times 16 bytes is offset 32, where the length of "abcde" stands. The zero at
            // offset 0 shows that the first slot stayed empty.
            EXPECT_EQ(keys[32], 5) << "the key sits in the slot of its index";
            EXPECT_EQ(keys[0], 0);
        }
    }
}

TEST_F(AddDeviceWizardTest, AWriteAnsweredOnlyAfterARetryCarriesEachRecordOnce) {
    newDevice.unansweredWrites = 1;
    frmAddByInfrastructureWizard& w = Open();
    // Queued before Forward(), because the question comes up inside the click that leaves step 5.
    UserPrompt::SetNextAnswer(Answer::Yes);
    Forward(6);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].request.text, Text(3156));
    EXPECT_EQ(w.lbResult()->text(), Text(3157));
    const auto writes = WritesReceived();
    ASSERT_GE(writes.size(), 2u);
    for (const auto& payload : writes) {
        // The payload must have the same size on every attempt. Records added to those of the
        // attempt before would show up here as a longer write.
        EXPECT_EQ(payload.size(), 100u);
    }
    EXPECT_EQ(added.writes.size(), 5u) << "the answered write was applied once";
}

TEST_F(AddDeviceWizardTest, AFailedWriteShowsItsFailureAndAllowsGoingBack) {
    // Far more than the wizard sends before the No below ends its attempts, so no write gets an
    // answer.
    newDevice.unansweredWrites = 100;
    frmAddByInfrastructureWizard& w = Open();
    UserPrompt::SetNextAnswer(Answer::No);
    // Reaches step 6 although the write fails: the step number advances and the page reports the
    // failure, so the checks in Forward() still hold.
    Forward(6);
    EXPECT_EQ(w.lbActivity()->text(), Text(3155));
    EXPECT_EQ(w.lbResult()->text(), Text(3158));
    EXPECT_EQ(Buttons(), "HCP--");
}

TEST_F(AddDeviceWizardTest, StepEightMatchesTheMacWhateverItsCaseOrColons) {
    frmAddByInfrastructureWizard& w = Open();
    Forward(7);
    // Changes the object the wizard remembers from step 4, while the device on the segment still
    // answers with its plain MAC. Step 8 finds it only if both are brought to one form before they
    // are compared.
    w.NewZub()->MAC = QStringLiteral("02:aa:00:00:00:02");
    w.cmdNext()->click();
    EXPECT_EQ(w.lbResult()->text(), Text(3164));
    EXPECT_NE(w.AddedZub(), nullptr);
}

TEST_F(AddDeviceWizardTest, InitWithAnUnknownAdapterShowsTheErrorAndReturnsNothing) {
    LogCapture log;
    frmAddByInfrastructureWizard w;
    auto device = std::make_shared<clsZub>();
    // Starts as a real device, so that the null afterwards can only come from Init() clearing it.
    std::shared_ptr<clsZub> result = device;
    w.Init(QStringLiteral("no such adapter"), result, PROTOCOL_V8);
    EXPECT_EQ(result, nullptr);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].request.text, Text(3170));
    EXPECT_EQ(UserPrompt::History()[0].request.icon, UserPrompt::Icon::Critical);
    EXPECT_FALSE(w.isVisible());
    // The adapter was not opened, so the way out must not go on to use or close a link handle.
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("invalid handle")), 0) << log.Dump().toStdString();
}

TEST_F(AddDeviceWizardTest, HelpPages) {
    struct Case {
        const char* name;
        std::function<void(frmAddByInfrastructureWizard&)> act;
        const char* page;
    };
    const Case cases[] = {
        {"F1 during a step",
         [](frmAddByInfrastructureWizard& w) { QTest::keyRelease(w.ebSSID(), Qt::Key_F1); },
         "help/3100.html"},
        {"Help button", [](frmAddByInfrastructureWizard& w) { w.cmdHelp()->click(); }, "help/3100.html"},
        {"sharing information", [](frmAddByInfrastructureWizard& w) { w.step4WwwSharing_Click(); },
         "help/5000.html"},
    };
    frmAddByInfrastructureWizard& w = Open();
    // Puts the page with the SSID box on show, as F1 is sent to that box.
    Forward(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act(w);
        ASSERT_NE(frmHelp::Instance(), nullptr);
        // Only the end of the path is compared, since the part before it depends on where the help
        // files lie.
        EXPECT_TRUE(frmHelp::Instance()->CurrentPage().endsWith(QString::fromLatin1(c.page)));
        // Removes the window, so that each case has to open the help itself and cannot pass on the
        // page left by the one before.
        delete frmHelp::Instance();
    }
}

// Needs no window or device: the payload is built from plain values alone, which allows a profile
// number, 3, that the wizard tests do not reach.
TEST(AddDeviceSettingsTest, SettingsPayloadBytes) {
    clsWLAN settings;
    settings.SSID = QStringLiteral("Net");
    settings.Infrastructure = 1;
    settings.Encryption = 1;
    const clsPayload off = AddDeviceSettings::SettingsPayload(3, QStringLiteral("P"), settings, PROTOCOL_V8);
    const std::vector<uint8_t> bytes = off.Bytes();
    ASSERT_EQ(bytes.size(), 100u);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes.data()), 100).toHex();
    // The profile number 3 has to appear in both of the first two records. The third is the name
    // record: 18 words, the text length 1, and 50, which is the letter P.
    EXPECT_TRUE(hex.startsWith("020010000300"
                               "0200dc050300"
                               "120012000100"
                               "50"));
    // Infrastructure 1 becomes a zero in the ad hoc record, and Encryption 1 stands for no WEP, so
    // the last record is zero too and no key records follow it.
    EXPECT_TRUE(hex.endsWith("020081fc0000"
                             "020020fc0000"));
}
} // namespace
