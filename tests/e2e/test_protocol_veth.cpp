// End to end over a real veth pair: discovery of zubisim devices through the real adapter library,
// then a field read and a write that makes the device restart, all on the real clock.
#include "LinkContext.h"
#include "LogCapture.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "VethSegment.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsZub.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// Twelve hex digits without separators, the form that both the simulator's device arguments and
// FindZub take.
const QString kDevice = QStringLiteral("02AA00000011");
const QString kLoaderDevice = QStringLiteral("02AA00000012");

TEST(ProtocolOverVeth, DiscoverReadAndWriteWithRestart) {
    // This test runs in two processes. The outer one builds the segment, starts the simulator,
    // reruns this same test by name in the PC namespace and returns. In the rerun InPcNamespace is
    // true, so only the part below the branch executes.
    if (!VethSegment::InPcNamespace()) {
        VethSegment segment(QStringLiteral("zubip%1").arg(getpid()));
        if (auto reason = segment.Up()) {
            GTEST_SKIP() << reason->toStdString();
        }
        auto failed = segment.StartSimulator({kDevice, kLoaderDevice + QStringLiteral(",loader")});
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
        QString output;
        EXPECT_EQ(segment.RunInPcNamespace(QStringLiteral("ProtocolOverVeth.DiscoverReadAndWriteWithRestart"),
                                           output),
                  0)
            << output.toStdString();
        // Exit code 0 alone is not enough: a filter that matches no test, or a test that skips
        // itself, also ends with 0. The summary line proves that one test really passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    LogCapture log;
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<ThreadSleeper>(), std::make_shared<QtEventPump>());
    ScopedLinkContext scope(context);
    ASSERT_EQ(context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();

    clsDiscover discover;
    auto found = std::make_shared<clsZubPool>();
    MemoryProgressBar bar;
    MemoryLabelCaption label;
    ASSERT_TRUE(discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, 2)) << log.Dump().toStdString();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->colZub.size(), 2u) << log.Dump().toStdString();
    QString mac = kDevice;
    std::shared_ptr<clsZub> zub = found->FindZub(mac);
    ASSERT_TRUE(zub);
    EXPECT_EQ(zub->NICName, QStringLiteral("veth-pc"));
    EXPECT_FALSE(zub->IsInDownloadMode);
    EXPECT_EQ(zub->ProfileName, (QStringList{QStringLiteral("Profile 0"), QStringLiteral("Profile 1")}));
    EXPECT_EQ(zub->IpAddr, QStringLiteral("10.0.0.42"));
    mac = kLoaderDevice;
    ASSERT_TRUE(found->FindZub(mac));
    EXPECT_TRUE(found->FindZub(mac)->IsInDownloadMode);

    // A field read: the name of profile 1.
    clsSnapCommand command;
    command.ProtocolVersion = zub->ProtocolVersion;
    clsPayload read;
    read.mProtocolVersion = zub->ProtocolVersion;
    // The SSID belongs to a profile, so the select word goes in ahead of it. With 1 selected the
    // simulator answers net1.
    read.AddWord(RID_PROFILE_SELECT, 1);
    read.AddRID(RID_SSID);
    clsSnapResponse answer;
    ASSERT_TRUE(command.SendEx2(*zub, read, FRAME_READ, answer, nullptr)) << log.Dump().toStdString();
    QString ssid;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_SSID, ssid));
    EXPECT_EQ(ssid, QStringLiteral("net1"));

    // A write: the device restarts, is silent for a while and comes back in normal mode.
    clsPayload write;
    write.mProtocolVersion = zub->ProtocolVersion;
    write.AddString(RID_DEVICE_NAME, QStringLiteral("Hall"), 34);
    ASSERT_TRUE(command.SendEx2(*zub, write, FRAME_WRITE, answer, nullptr)) << log.Dump().toStdString();
    EXPECT_EQ(answer.ResponseCode, 0);
    // The answer to the write has already arrived, so a wait begun at once could still meet the
    // device before it falls silent. This pause has to pass in real time, which is why the context
    // has a ThreadSleeper.
    context.Sleeper().SleepMs(1000);
    zub->CancelWait = false;
    MemoryProgressBar rebootBar;
    EXPECT_EQ(zub->WaitForZubReboot(15000, &rebootBar), 0) << log.Dump().toStdString();
    EXPECT_GE(rebootBar.Value(), 1) << "the restart takes a few seconds";

    // The response code only says that the write was accepted. Reading the name back after the
    // restart shows that the device kept it.
    clsPayload readName;
    readName.mProtocolVersion = zub->ProtocolVersion;
    readName.AddRID(RID_DEVICE_NAME);
    ASSERT_TRUE(command.SendEx2(*zub, readName, FRAME_READ, answer, nullptr));
    QString name;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, name));
    EXPECT_EQ(name, QStringLiteral("Hall"));
}
} // namespace
