// The adapter pool over the in-memory library: which adapters are usable, and what it warns about.
#include "FakeSegment.h"
#include "LogCapture.h"
#include "basDebug.h"
#include "clsNICpool.h"

#include <gtest/gtest.h>

namespace {
using basDebug::ERROR;
using basDebug::WARNING;
using basDebug::WATCH;

// Checks which fake adapters get into the pool, how they are numbered there and what the build
// records about wireless ones. A test describes its adapters with this helper, whose second
// argument becomes the last MAC byte, adds them to the segment, calls Start to install a link
// context, and then builds the pool. Results are read from the pool's list, its wireless summary
// fields and the captured log. Start has to come before the first use of Pool, which dereferences
// the context that Start creates.
FakeAdapter Adapter(const std::string& desc, uint8_t last, bool wireless = false, bool canOpen = true) {
    FakeAdapter a;
    a.desc = desc;
    a.name = desc + " (driver)";
    a.mac = {0x00, 0x11, 0x22, 0x33, 0x44, last};
    a.wireless = wireless;
    a.failOpen = !canOpen;
    return a;
}

class NicPoolTest : public ::testing::Test {
protected:
    // Kept out of the constructor so that a test can add its own adapters before the context is
    // made.
    void Start() {
        context = segment.MakeContext();
        scope = std::make_unique<ScopedLinkContext>(*context);
    }
    clsNICpool& Pool() { return context->gNicPool(); }

    LogCapture log;
    FakeSegment segment;
    std::unique_ptr<LinkContext> context;
    std::unique_ptr<ScopedLinkContext> scope;
};

TEST_F(NicPoolTest, PoolsOnlyAdaptersThatOpenAndNumbersThemInPoolOrder) {
    segment.AddAdapter(Adapter("eth0", 1, false, false));
    FakeAdapter wired = Adapter("eth1", 2);
    // A value that does not mean connected: it must reach ConnectStatus unchanged, and it keeps
    // GetNIC from returning this adapter.
    wired.connectStatus = 7;
    segment.AddAdapter(wired);
    FakeAdapter wifi = Adapter("wlan0", 3, true);
    wifi.ssid = "HomeNet";
    wifi.hasIp = false;
    segment.AddAdapter(wifi);
    Start();

    // eth0 fails its trial open and is left out, so eth1 and wlan0, at library indexes 1 and 2,
    // become pool numbers 0 and 1.
    ASSERT_EQ(Pool().BuildNicPool(), 2);
    ASSERT_EQ(Pool().colNIC.size(), 2u);
    const clsNIC& first = *Pool().colNIC[0];
    EXPECT_EQ(first.Name(), QStringLiteral("eth1"));
    EXPECT_EQ(first.Caption(), QStringLiteral("eth1 (driver)"));
    EXPECT_EQ(first.MAC(), QStringLiteral("001122334402"));
    EXPECT_EQ(first.ConnectStatus(), 7);
    EXPECT_EQ(first.AdapterTypeID(), 0);
    EXPECT_EQ(Pool().colNIC[1]->SSID(), QStringLiteral("HomeNet"));

    EXPECT_EQ(log.Count(WARNING,
                        QStringLiteral("VerifyNicSupport failed (caption = 'eth0 (driver)', name = 'eth0')")),
              1);
    EXPECT_EQ(log.Count(WATCH, QStringLiteral("BuildNicPool: NIC #0 found: \"eth1\"")), 1);
    EXPECT_EQ(log.Count(WATCH, QStringLiteral("Adding NIC #1 (\"wlan0\") to adapter list.")), 1);
    EXPECT_EQ(log.Count(WATCH, QStringLiteral("IP enabled=False, Wireless=True, SSID=\"HomeNet\"")), 1);

    EXPECT_TRUE(Pool().bWNicPresent);
    EXPECT_EQ(Pool().sWNicName, QStringLiteral("wlan0"));
    EXPECT_FALSE(Pool().bIpOnWNic);
    ASSERT_NE(Pool().GetWNic(), nullptr);
    EXPECT_EQ(Pool().GetWNic()->Name(), QStringLiteral("wlan0"));
    // Counts by IP and not by connection: eth1 is included although GetNIC passes it over.
    EXPECT_EQ(Pool().GetWiredNicCountWithIP(), 1);
    EXPECT_EQ(Pool().GetNIC(), nullptr) << "the only wired adapter is not connected";
    // Runs over the library's adapters and not the pool's, so the rejected eth0 is covered too.
    for (int i = 0; i < segment.adapters->AdapterCount(); ++i) {
        EXPECT_FALSE(segment.adapters->Adapter(i).open) << "the open test closes what it opened";
    }
}

// The summary fields describe wireless adapters the library reports, even one that failed to open,
// while GetWNic searches the pool. A caller can therefore see bWNicPresent true and still get a
// null pointer.
TEST_F(NicPoolTest, WirelessAdapterThatCannotOpenIsSummarisedButNotReturned) {
    segment.AddAdapter(Adapter("eth0", 1));
    FakeAdapter wifi = Adapter("wlan0", 2, true, false);
    wifi.failSsid = true;
    segment.AddAdapter(wifi);
    Start();
    EXPECT_EQ(Pool().BuildNicPool(), 1);
    EXPECT_TRUE(Pool().bWNicPresent);
    EXPECT_EQ(Pool().sWNicName, QStringLiteral("wlan0"));
    EXPECT_EQ(Pool().GetWNic(), nullptr);

    // The next build, with the wireless adapter gone, leaves no stale summary.
    segment.adapters->Adapter(1).desc = "eth9";
    segment.adapters->Adapter(1).wireless = false;
    segment.adapters->Adapter(1).failOpen = false;
    // eth0 has pool index 0 in both builds, so a different pointer afterwards means a new object
    // and not another adapter.
    auto before = Pool().colNIC[0];
    EXPECT_EQ(Pool().BuildNicPool(), 2);
    EXPECT_FALSE(Pool().bWNicPresent);
    EXPECT_TRUE(Pool().sWNicName.isEmpty());
    EXPECT_NE(Pool().colNIC[0], before) << "a build makes new adapter objects";
}

// A later wireless adapter replaces the summary of an earlier one as a whole: bIpOnWNic is false
// because wlan1 has no IP, whatever wlan0 has.
TEST_F(NicPoolTest, TwoWirelessAdaptersSummariseTheHigherIndex) {
    segment.AddAdapter(Adapter("wlan0", 1, true));
    FakeAdapter second = Adapter("wlan1", 2, true);
    second.hasIp = false;
    segment.AddAdapter(second);
    Start();
    EXPECT_EQ(Pool().BuildNicPool(), 2);
    EXPECT_EQ(Pool().sWNicName, QStringLiteral("wlan1"));
    EXPECT_FALSE(Pool().bIpOnWNic);
    EXPECT_EQ(Pool().GetWNic()->Name(), QStringLiteral("wlan1"));
}

// Failed reads of name, connection or IP leave the adapter in the pool with its starting values. A
// failed description read drops the adapter, which is why one of the two remains.
TEST_F(NicPoolTest, FailedReadsKeepInitialValuesAndLogOnlyDescriptionAndIp) {
    FakeAdapter broken = Adapter("eth0", 1);
    broken.failName = true;
    broken.failConnected = true;
    broken.failIp = true;
    segment.AddAdapter(broken);
    FakeAdapter nameless = Adapter("eth1", 2);
    nameless.failDesc = true;
    segment.AddAdapter(nameless);
    Start();
    EXPECT_EQ(Pool().BuildNicPool(), 1);
    const clsNIC& nic = *Pool().colNIC[0];
    EXPECT_TRUE(nic.Caption().isEmpty());
    EXPECT_EQ(nic.ConnectStatus(), -1);
    EXPECT_FALSE(nic.HasIP());
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("BuildNicPool: ZUBISUPP_GetAdapterDesc failed!")), 1);
    EXPECT_EQ(log.Count(basDebug::TRACE, QStringLiteral("ZUBISUPP_HasAdapterIP failed for NicNum")), 1);
}

TEST_F(NicPoolTest, NoAdapterGivesAnEmptyPoolAndOneError) {
    Start();
    EXPECT_EQ(Pool().BuildNicPool(), 0);
    EXPECT_TRUE(Pool().colNIC.empty());
    // The adapter count is retried when it comes back as 0, yet the error must appear once and not
    // once per scan.
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("the number of network adapters is reported to be 0")), 1);
    EXPECT_FALSE(Pool().bWNicPresent);
}
} // namespace
