// Echo requests to loopback, and the targets refused before sending. Whatever sends runs inside a
// network namespace of the test's own, so that a faulty refusal still cannot reach a real network.
#include "LinkContext.h"
#include "LogCapture.h"
#include "OwnNetNamespace.h"
#include "TerminationSignal.h"
#include "VirtualClock.h"
#include "basDebug.h"
#include "modPing.h"
#include "modSNAP.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {
TEST(DottedIPToLongTest, FourPartsOnly) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // A sign is no digit: IsValidIPAddress refuses "+4" as well, so the conversion does too.
    const Case cases[] = {
        {"10.0.0.1", true, 0x0100000A}, {"255.255.255.255", true, -1}, {"192.168.000.001", true, 0x0100A8C0},
        {"1. 2.3.4", true, 0x04030201}, {"1.2.3", false, 0},           {"1.2.3.4.5", false, 0},
        {"1.2.3.300", false, 0},        {"300.1.1", false, 0},         {"", false, 0},
        {"1.2.3.-4", false, 0},         {"1.2.3.+4", false, 0},        {"1.2.3.4 ", true, 0x04030201},
        {"1.2.3.4\t", false, 0},        {"not an address", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = 12345;
        EXPECT_EQ(modPing::DottedIPToLong(QString::fromLatin1(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

class PingTest : public ::testing::Test {
protected:
    PingTest()
        : clock(std::make_shared<VirtualClock>()),
          context(std::make_shared<ZubisuppLibrary>(), clock, clock, std::make_shared<CountingEventPump>()),
          scope(context) {}
    LogCapture log;
    std::shared_ptr<VirtualClock> clock;
    LinkContext context;
    ScopedLinkContext scope;
};

TEST_F(PingTest, LoopbackAnswersTheFirstEcho) {
    bool inside = false;
    OwnNetNamespace::RunTestInside("PingTest.LoopbackAnswersTheFirstEcho", inside);
    if (!inside) {
        return;
    }
    modPing::IcmpEchoReply reply;
    EXPECT_GE(modPing::SendEcho(QStringLiteral("127.0.0.1"), reply), 0) << log.Dump().toStdString();
    EXPECT_EQ(reply.Status, 0);
    EXPECT_TRUE(modSNAP::PingDevice(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(clock->SleptMs(), 0) << "no pause after an answered echo";
}

// Once a termination signal came outside a firmware transfer the program is ending: not even a target
// that answers is sent an echo request.
TEST_F(PingTest, NoEchoIsSentOnceTheProgramIsEnding) {
    bool inside = false;
    OwnNetNamespace::RunTestInside("PingTest.NoEchoIsSentOnceTheProgramIsEnding", inside);
    if (!inside) {
        return;
    }
    ASSERT_TRUE(TerminationSignal::Catch());
    TerminationSignal::ResetForTesting();
    std::raise(SIGTERM);
    modPing::IcmpEchoReply reply;
    modPing::SendEcho(QStringLiteral("127.0.0.1"), reply);
    EXPECT_EQ(reply.Status, modPing::kStatusRefused);
    EXPECT_FALSE(modSNAP::PingDevice(QStringLiteral("127.0.0.1")));
    TerminationSignal::ResetForTesting();
}

TEST_F(PingTest, RefusedTargetsFailAtOnceWithAWarning) {
    bool inside = false;
    OwnNetNamespace::RunTestInside("PingTest.RefusedTargetsFailAtOnceWithAWarning", inside);
    if (!inside) {
        return;
    }
    for (const char* target : {"255.255.255.255", "224.0.0.1", "0.0.0.0", "1.2.3", "1.2.3.999"}) {
        SCOPED_TRACE(target);
        log.Clear();
        EXPECT_FALSE(modSNAP::PingDevice(QString::fromLatin1(target)));
        EXPECT_EQ(log.CountAtLevel(basDebug::WARNING), 1) << log.Dump().toStdString();
    }
    EXPECT_EQ(clock->SleptMs(), 0);
}
TEST_F(PingTest, UnansweredTargetIsTriedFourTimesWithAPauseAfterEach) {
    bool inside = false;
    OwnNetNamespace::RunTestInside("PingTest.UnansweredTargetIsTriedFourTimesWithAPauseAfterEach", inside);
    if (!inside) {
        return;
    }
    // The namespace has no route beyond loopback: no echo is answered.
    EXPECT_FALSE(modSNAP::PingDevice(QStringLiteral("10.99.0.1")));
    EXPECT_EQ(clock->SleptMs(), 4 * 500);
}
} // namespace
