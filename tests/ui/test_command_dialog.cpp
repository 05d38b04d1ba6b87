// The command dialog on virtual time against a simulated device: a read and a write with its reboot
// wait, the retries of both kinds of send, giving up, Cancel (and Esc) during the send and during the
// reboot wait, the one-second pause, and the adapter opened and closed once per command.
#include "SimulatedSegment.h"
#include "clsPayload.h"
#include "clsZub.h"
#include "frmCommand.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class CommandDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.BuildNicPool(), 1);
        simZub = &sim.AddZub(1, "Kitchen");
        zub.MAC = QStringLiteral("02AA00000001");
        zub.NICName = QStringLiteral("eth-sim");
        zub.ProtocolVersion = PROTOCOL_V8;
        // Building the adapter pool opened and closed the adapter once already.
        opensBefore = Adapter().opens;
        closesBefore = Adapter().closes;
    }
    int Opens() const { return Adapter().opens - opensBefore; }
    int Closes() const { return Adapter().closes - closesBefore; }

    clsPayload NameRead() const {
        clsPayload payload;
        payload.mProtocolVersion = PROTOCOL_V8;
        payload.AddRID(RID_DEVICE_NAME);
        return payload;
    }
    clsPayload NameWrite(const QString& name) const {
        clsPayload payload;
        payload.mProtocolVersion = PROTOCOL_V8;
        payload.AddString(RID_DEVICE_NAME, name, 34);
        return payload;
    }
    // The frames of one type the PC sent to the device.
    int SentOfType(uint8_t type) const {
        const MacBytes device = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
        int n = 0;
        for (const auto& frame : sim.segment.adapters->Adapter(0).sent) {
            const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
            n += parsed.status == SnapFrameLayout::ParseStatus::Ok &&
                         (parsed.header.frameType & FRAME_TYPE_MASK) == type &&
                         parsed.header.destMac == device
                     ? 1
                     : 0;
        }
        return n;
    }
    bool Logged(const QString& line) const {
        for (const QString& message : sim.log.Messages()) {
            if (message == line) {
                return true;
            }
        }
        return false;
    }
    FakeAdapter& Adapter() const { return sim.segment.adapters->Adapter(0); }

    SimulatedSegment sim;
    SimZub* simZub = nullptr;
    clsZub zub;
    frmCommand dialog;
    int opensBefore = 0;
    int closesBefore = 0;
};
} // namespace

TEST_F(CommandDialogTest, AReadHandsBackTheAnswerAfterTheOneSecondPause) {
    clsSnapResponse answer;
    const int64_t sleptBefore = sim.segment.clock->SleptMs();
    ASSERT_TRUE(dialog.InitSendCustom(zub, NameRead(), FRAME_READ, answer, QStringLiteral("Retrieving"), 15,
                                      false, 1.0f));
    QString name;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, name));
    EXPECT_EQ(name, QStringLiteral("Kitchen"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Retrieving"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(sim.segment.clock->SleptMs() - sleptBefore, 1000);
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(Closes(), 1);
    EXPECT_FALSE(Adapter().open);

    // The same dialog object runs a second exchange of its own, opening and closing the adapter again.
    ASSERT_TRUE(
        dialog.InitSendCustom(zub, NameRead(), FRAME_READ, answer, QStringLiteral("Again"), 15, false, 1.0f));
    EXPECT_EQ(SentOfType(FRAME_READ), 2);
    EXPECT_EQ(Opens(), 2);
    EXPECT_EQ(Closes(), 2);
}

TEST_F(CommandDialogTest, AWriteWaitsForTheRebootAndKeepsTheAdapterOpenThroughIt) {
    clsSnapResponse answer;
    const int64_t start = sim.segment.clock->NowMs();
    ASSERT_TRUE(dialog.InitSend(zub, NameWrite(QStringLiteral("Hall")), FRAME_WRITE, answer,
                                QStringLiteral("Writing"), true));
    EXPECT_EQ(simZub->reboots, 1);
    ASSERT_EQ(simZub->writes.size(), 1u);
    EXPECT_EQ(simZub->writes[0].rid, RID_DEVICE_NAME);
    // Back only after its silent restart.
    EXPECT_GE(sim.segment.clock->NowMs() - start, simZub->rebootDelayMs + simZub->rebootMs);
    // The reboot wait's own opens share the dialog's: one open and one close for the whole command.
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(Closes(), 1);
    EXPECT_FALSE(Adapter().open);
}

TEST_F(CommandDialogTest, RetriesThenGivesUp) {
    simZub->device.acknowledge = false;
    struct Case {
        const char* name;
        int32_t retries;
        float timeout;
        int sends;
        int64_t minimumMs;
    };
    // Standard send: 6 sends at the 0.2 s acknowledge time-out; custom: 15 sends of 1 s each.
    for (const Case& c :
         {Case{"standard", 0, 0.0f, 6, 6 * 200 + 1000}, Case{"custom", 15, 1.0f, 15, 15 * 1000 + 1000}}) {
        SCOPED_TRACE(c.name);
        Adapter().sent.clear();
        clsSnapResponse answer;
        const int64_t start = sim.segment.clock->NowMs();
        EXPECT_FALSE(dialog.InitSendCustom(zub, NameRead(), FRAME_READ, answer, QStringLiteral("Read"),
                                           c.retries, false, c.timeout));
        EXPECT_EQ(SentOfType(FRAME_READ), c.sends);
        EXPECT_GE(sim.segment.clock->NowMs() - start, c.minimumMs);
        EXPECT_FALSE(Adapter().open);
    }
}

TEST_F(CommandDialogTest, AFailedSendStillWaitsForTheRebootAndStaysFalse) {
    simZub->device.acknowledge = false;
    clsSnapResponse answer;
    EXPECT_FALSE(dialog.InitSend(zub, NameWrite(QStringLiteral("Hall")), FRAME_WRITE, answer,
                                 QStringLiteral("Writing"), true));
    // The device was found again, so no reboot-wait warning: the send alone made it fail.
    EXPECT_TRUE(Logged(QStringLiteral("WaitForZubReboot: selected ZUB '02AA00000001' has been found")));
    EXPECT_FALSE(
        Logged(QStringLiteral("Form_Activate: ZUB.WaitForZubReboot returned failure with 15 second wait.")));
}

TEST_F(CommandDialogTest, ADeviceThatDoesNotComeBackFailsAfterFifteenSeconds) {
    simZub->rebootMs = 60000;
    clsSnapResponse answer;
    const int64_t start = sim.segment.clock->NowMs();
    EXPECT_FALSE(dialog.InitSend(zub, NameWrite(QStringLiteral("Hall")), FRAME_WRITE, answer,
                                 QStringLiteral("Writing"), true));
    EXPECT_TRUE(
        Logged(QStringLiteral("Form_Activate: ZUB.WaitForZubReboot returned failure with 15 second wait.")));
    const int64_t took = sim.segment.clock->NowMs() - start;
    EXPECT_GE(took, 15000 + 1000);
    EXPECT_LT(took, 30000);
    EXPECT_FALSE(Adapter().open);
}

TEST_F(CommandDialogTest, CancelEndsTheSendAndTheRebootWait) {
    enum When { DuringSend, DuringRebootWait, EscDuringRebootWait };
    for (const When when : {DuringSend, DuringRebootWait, EscDuringRebootWait}) {
        SCOPED_TRACE(when);
        sim.log.lines.clear();
        simZub->device.acknowledge = when != DuringSend;
        simZub->rebootMs = 60000;
        const int rebootsBefore = simZub->reboots;
        sim.pump->onPoll = [&](int) {
            const bool inWait = simZub->reboots > rebootsBefore;
            if (when == DuringSend) {
                QTest::mouseClick(dialog.btCancel(), Qt::LeftButton);
            } else if (inWait && when == DuringRebootWait) {
                QTest::mouseClick(dialog.btCancel(), Qt::LeftButton);
            } else if (inWait) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        };
        clsSnapResponse answer;
        const int64_t start = sim.segment.clock->NowMs();
        EXPECT_FALSE(dialog.InitSend(zub, NameWrite(QStringLiteral("Hall")), FRAME_WRITE, answer,
                                     QStringLiteral("Writing"), true));
        sim.pump->onPoll = nullptr;
        // Well before either the six sends or the fifteen-second wait would have ended on their own.
        EXPECT_LT(sim.segment.clock->NowMs() - start, 6000);
        EXPECT_TRUE(Logged(
            QStringLiteral("Form_Activate: ZUB.WaitForZubReboot returned failure with 15 second wait.")));
        EXPECT_FALSE(Adapter().open);
        simZub->rebootMs = 0;
        sim.segment.clock->Advance(61000);
    }
}

TEST_F(CommandDialogTest, ALaterActivationKeepsTheUsersCancel) {
    simZub->rebootMs = 60000;
    const int rebootsBefore = simZub->reboots;
    bool cancelled = false;
    sim.pump->onPoll = [&](int) {
        if (simZub->reboots > rebootsBefore && !cancelled) {
            cancelled = true;
            QTest::mouseClick(dialog.btCancel(), Qt::LeftButton);
            // The user switches windows and back: the dialog is activated again.
            dialog.Form_Activate();
        }
    };
    clsSnapResponse answer;
    const int64_t start = sim.segment.clock->NowMs();
    EXPECT_FALSE(dialog.InitSend(zub, NameWrite(QStringLiteral("Hall")), FRAME_WRITE, answer,
                                 QStringLiteral("Writing"), true));
    EXPECT_LT(sim.segment.clock->NowMs() - start, 6000);
}

TEST_F(CommandDialogTest, AnAdapterThatDoesNotOpenShowsNothingAndLeavesTheAnswer) {
    zub.NICName = QStringLiteral("gone");
    clsSnapResponse answer;
    answer.label = 77;
    EXPECT_FALSE(dialog.InitSend(zub, NameRead(), FRAME_READ, answer, QStringLiteral("Read"), false));
    EXPECT_EQ(answer.label, 77);
    EXPECT_TRUE(Logged(QStringLiteral("InitSendCustom: OpenNdisDeviceByDesc failed for NIC 'gone'.")));
    EXPECT_EQ(SentOfType(FRAME_READ), 0);
    EXPECT_EQ(Opens(), 0);
}
