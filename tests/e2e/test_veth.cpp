// End to end over a real veth pair: the real libzubisupp.so against zubisim, and real echo requests.
// Each test sets up the namespaces, then re-runs itself inside the PC namespace to do the work.
#include "LinkContext.h"
#include "LogCapture.h"
#include "ProgramFolder.h"
#include "SnapFrame.h"
#include "VethSegment.h"
#include "clsNICpool.h"
#include "modNdis.h"
#include "modSNAP.h"
#include "rawsock_client.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kDevice = QStringLiteral("02AA00000001");
const QString kLoaderDevice = QStringLiteral("02AA00000002");

QString Prefix(const char* tag) {
    return QStringLiteral("zubi%1%2").arg(getpid()).arg(QLatin1String(tag));
}

// Gives the helper its capability, as the run script does; on failure, the reason to skip with.
std::optional<QString> GrantHelperCapability() {
    if (geteuid() != 0) {
        return QStringLiteral("setting a file capability needs root; run the tests as root, as CI does");
    }
    QProcess setcap;
    setcap.setProcessChannelMode(QProcess::MergedChannels);
    setcap.start(QStringLiteral("setcap"),
                 {QStringLiteral("cap_net_raw+ep"), ProgramFolder::File(QStringLiteral("zubi-rawsock"))});
    if (!setcap.waitForFinished(10000) || setcap.exitStatus() != QProcess::NormalExit ||
        setcap.exitCode() != 0) {
        return QStringLiteral("cannot set the helper's capability: ") +
               QString::fromLocal8Bit(setcap.readAll()) + setcap.errorString();
    }
    return std::nullopt;
}

// Sets up the segment and runs the named test inside it; skips visibly where no namespace can be made.
void RunOnVethSegment(const char* tag, const char* testName, const QStringList& devices, bool unprivileged) {
    if (unprivileged) {
        if (auto reason = GrantHelperCapability()) {
            GTEST_SKIP() << reason->toStdString();
        }
    }
    VethSegment segment(Prefix(tag));
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    if (!devices.isEmpty()) {
        auto failed = segment.StartSimulator(devices);
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    }
    QString output;
    EXPECT_EQ(segment.RunInPcNamespace(QString::fromLatin1(testName), output, unprivileged), 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

class NoSleep : public ISleeper {
public:
    void SleepMs(int64_t) override {}
};

struct Frame {
    std::array<char, 13> mac{};
    int16_t version = 0;
    uint8_t type = 0;
    int16_t label = 0;
    uint8_t rc = 0;
    int16_t length = 0;
    std::vector<uint8_t> payload;
    QString Sender() const { return QString::fromLatin1(mac.data(), 12); }
};

// Reads frames for up to about two seconds, until want frames have come.
std::vector<Frame> ReadFrames(int32_t hNIC, size_t want) {
    std::vector<Frame> frames;
    for (int i = 0; i < 20 && frames.size() < want; ++i) {
        Frame f;
        if (modNdis::ReadNDIS(hNIC, f.mac, f.version, f.type, f.label, f.rc, f.length, f.payload)) {
            frames.push_back(f);
        }
    }
    return frames;
}

TEST(EndToEndVeth, RealLibraryExchangesFramesWithTheSimulator) {
    if (!VethSegment::InPcNamespace()) {
        RunOnVethSegment("a", "EndToEndVeth.RealLibraryExchangesFramesWithTheSimulator",
                         (QStringList{kDevice, kLoaderDevice + QStringLiteral(",loader")}), false);
        return;
    }
    LogCapture log;
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<NoSleep>(), std::make_shared<QtEventPump>());
    ScopedLinkContext scope(context);

    // The PC namespace holds one Ethernet adapter: the host end of the veth pair.
    ASSERT_EQ(context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();
    const clsNIC& nic = *context.gNicPool().colNIC[0];
    EXPECT_EQ(nic.Name(), QStringLiteral("veth-pc"));
    EXPECT_TRUE(nic.HasIP());
    EXPECT_EQ(nic.ConnectStatus(), 2);
    EXPECT_FALSE(nic.IsWireless());

    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(nic.Name());
    ASSERT_TRUE(lease.IsOpen()) << log.Dump().toStdString();
    // A second socket on the same interface, as another program would open one.
    const int spy = zubi_open_packet_socket("veth-pc");
    ASSERT_GE(spy, 0);

    std::vector<uint8_t> payload{0};
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), kDevice, PROTOCOL_V8, FRAME_READ, 41, 0, 0, 0, payload));
    std::vector<Frame> frames = ReadFrames(lease.Handle(), 2);
    ASSERT_EQ(frames.size(), 2u) << log.Dump().toStdString();
    EXPECT_EQ(frames[0].type, FRAME_ACK);
    EXPECT_EQ(frames[0].label, 41);
    EXPECT_EQ(frames[0].Sender(), kDevice);
    EXPECT_EQ(frames[1].type, FRAME_RESPONSE);
    EXPECT_EQ(frames[1].label, 41);

    // A discovery request reaches both devices through the group address; the loader flag comes back.
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), QString::fromLatin1(DISCOVERY_GROUP_MAC), PROTOCOL_V8,
                                   FRAME_READ, 42, 0, 0, 0, payload));
    frames = ReadFrames(lease.Handle(), 2);
    ASSERT_EQ(frames.size(), 2u);
    int loaders = 0;
    for (const Frame& f : frames) {
        EXPECT_EQ(f.type & FRAME_TYPE_MASK, FRAME_RESPONSE);
        EXPECT_EQ(f.label, 42);
        loaders += (f.type & FRAME_FLAG_DOWNLOAD_MODE) != 0 && f.Sender() == kLoaderDevice ? 1 : 0;
    }
    EXPECT_EQ(loaders, 1);

    // A frame for nobody: no answer, and our own outgoing frame never comes back as incoming.
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), QStringLiteral("02AA000000FF"), PROTOCOL_V8, FRAME_READ,
                                   43, 0, 0, 0, payload));
    EXPECT_TRUE(ReadFrames(lease.Handle(), 1).empty());
    const QString ourMac = nic.MAC();
    int ownSeen = 0;
    for (;;) {
        uint8_t buffer[1514];
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(spy, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 14) {
            break;
        }
        const QString source =
            SnapFrameLayout::MacToText({buffer[6], buffer[7], buffer[8], buffer[9], buffer[10], buffer[11]});
        ownSeen += from.sll_pkttype == PACKET_OUTGOING || source == ourMac ? 1 : 0;
    }
    close(spy);
    EXPECT_EQ(ownSeen, 0);
}

TEST(EndToEndVeth, EchoAnsweredOnLoopbackAndUnansweredAfterFourTries) {
    if (!VethSegment::InPcNamespace()) {
        RunOnVethSegment("b", "EndToEndVeth.EchoAnsweredOnLoopbackAndUnansweredAfterFourTries", QStringList(),
                         false);
        return;
    }
    LogCapture log;
    std::unique_ptr<LinkContext> context = LinkContext::Production();
    ScopedLinkContext scope(*context);
    EXPECT_TRUE(modSNAP::PingDevice(QStringLiteral("127.0.0.1"))) << log.Dump().toStdString();
    EXPECT_FALSE(modSNAP::PingDevice(QStringLiteral("10.77.0.255"))) << "the segment's broadcast is refused";

    // The simulator's side ignores echo requests: four tries, each 200 ms plus a 500 ms pause.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(modSNAP::PingDevice(QStringLiteral("10.77.0.2")));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(2700));
}
} // namespace

namespace {
TEST(EndToEndVeth, UnprivilegedProgramGetsItsSocketsFromTheHelper) {
    if (!VethSegment::InPcNamespace()) {
        RunOnVethSegment("c", "EndToEndVeth.UnprivilegedProgramGetsItsSocketsFromTheHelper",
                         QStringList{kDevice}, true);
        return;
    }
    ASSERT_NE(geteuid(), 0u);
    errno = 0;
    EXPECT_LT(zubi_open_packet_socket("veth-pc"), 0) << "this process itself may not open raw sockets";
    EXPECT_EQ(errno, EPERM);

    LogCapture log;
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<NoSleep>(), std::make_shared<QtEventPump>());
    ScopedLinkContext scope(context);
    ASSERT_EQ(modNdis::GetNumAdapters(), 1);
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(QStringLiteral("veth-pc"));
    ASSERT_TRUE(lease.IsOpen()) << log.Dump().toStdString();
    std::vector<uint8_t> payload{0};
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), kDevice, PROTOCOL_V8, FRAME_READ, 7, 0, 0, 0, payload));
    const std::vector<Frame> frames = ReadFrames(lease.Handle(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, FRAME_ACK);
    EXPECT_TRUE(modSNAP::PingDevice(QStringLiteral("127.0.0.1"))) << log.Dump().toStdString();
}
} // namespace

namespace {
bool RunIp(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

TEST(EndToEndVeth, AdapterIndexesKeepTheirMeaningWhileInterfacesComeAndGo) {
    if (!VethSegment::InPcNamespace()) {
        RunOnVethSegment("d", "EndToEndVeth.AdapterIndexesKeepTheirMeaningWhileInterfacesComeAndGo",
                         QStringList(), false);
        return;
    }
    ZubisuppLibrary library;
    auto describe = [&](int32_t index) {
        std::array<char, 1025> buffer{};
        return library.GetAdapterDesc(index, buffer.data(), 1024) != 0 ? QString::fromLatin1(buffer.data())
                                                                       : QStringLiteral("<failed>");
    };
    int32_t count = 0;
    ASSERT_NE(library.ScanForEthernetAdapters(&count, 0), 0);
    ASSERT_EQ(count, 1) << "loopback is no Ethernet adapter";
    EXPECT_EQ(describe(0), QStringLiteral("veth-pc"));

    // A second veth pair, both ends in this namespace: two adapters more, added in name order.
    ASSERT_TRUE(RunIp({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("zv1"),
                       QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                       QStringLiteral("name"), QStringLiteral("zv0")}));
    ASSERT_NE(library.ScanForEthernetAdapters(&count, 1), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(describe(0), QStringLiteral("veth-pc"));
    EXPECT_EQ(describe(1), QStringLiteral("zv0"));
    EXPECT_EQ(describe(2), QStringLiteral("zv1"));
    int32_t status = 0;
    ASSERT_NE(library.IsAdapterConnected(1, &status), 0);
    EXPECT_NE(status, 2) << "an interface that is down is not connected";

    // Gone from the system, the adapters keep their indexes; what needs the interface fails.
    ASSERT_TRUE(RunIp({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("zv0")}));
    ASSERT_NE(library.ScanForEthernetAdapters(&count, 1), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(describe(2), QStringLiteral("zv1"));
    std::array<uint8_t, 6> mac{};
    EXPECT_EQ(library.GetAdapterMacAddress(2, mac.data()), 0);
    EXPECT_EQ(library.OpenAdapter(1), 0);
    EXPECT_NE(library.GetAdapterMacAddress(0, mac.data()), 0);
    EXPECT_EQ(describe(3), QStringLiteral("<failed>"));
}
} // namespace
