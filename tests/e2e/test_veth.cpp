// End to end over a real veth pair: the real libzubisupp.so against zubisim, and real echo requests.
// Each test sets up the namespaces, then re-runs itself inside the PC namespace to do the work.
#include "LinkContext.h"
#include "LogCapture.h"
#include "ProgramFolder.h"
#include "SnapFrame.h"
#include "VethSegment.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsZubPool.h"
#include "modNdis.h"
#include "modPing.h"
#include "modSNAP.h"
#include "rawsock_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The first byte, 02, marks a locally administered address with the group bit clear, so each
// device is a single station. Setting bit 0x01 of that byte, as one of the outgoing cases does,
// turns it into a group address.
const QString kDevice = QStringLiteral("02AA00000001");
const QString kLoaderDevice = QStringLiteral("02AA00000002");

// The process id keeps parallel runs apart and the tag keeps the tests of one run apart: process
// 1234 with tag a gives zubi1234a.
QString Prefix(const char* tag) {
    return QStringLiteral("zubi%1%2").arg(getpid()).arg(QLatin1String(tag));
}

// Sets up the segment and runs the named test inside it; skips visibly where no namespace can be made.
void RunOnVethSegment(const char* tag, const char* testName, const QStringList& devices, bool unprivileged) {
    // The rerun without root cannot open raw sockets itself and depends on the helper's file
    // capability. It is granted here, before the rerun starts; where that is impossible the test
    // is skipped and does not fail.
    if (unprivileged) {
        if (auto reason = VethSegment::GrantHelperCapability()) {
            GTEST_SKIP() << reason->toStdString();
        }
    }
    VethSegment segment(Prefix(tag));
    // GTEST_SKIP and the fatal assertions return from this function only, not from the test that
    // called it. A caller therefore has to return straight after the call.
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
    // A filter that matches nothing and a skipped test also exit with 0, so the summary line is
    // checked as well.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// True only if ip started, ended within ten seconds and exited with 0. A missing ip command gives
// false too, because waitForFinished fails for a process that never started.
bool RunIp(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// A capture of every frame on an interface, opened in the namespace the caller enters.
int OpenCapture(const char* ifname) {
    // SOCK_RAW delivers the Ethernet header along with the data, and ETH_P_ALL includes frames
    // leaving the interface. The kernel expects the protocol number in network byte order.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    // Interface indexes belong to a namespace, so the name is looked up in the same namespace in
    // which the socket was opened.
    address.sll_ifindex = static_cast<int>(if_nametoindex(ifname));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reports every sleep as done without waiting, so pauses taken through the context's sleeper cost
// no time. It suits only tests that measure no time and wait for no restart.
class NoSleep : public ISleeper {
public:
    bool SleepMs(int64_t) override { return true; }
};

// One received frame, filled through the output parameters of ReadNDIS. The label is what ties an
// answer to the request that carried the same number.
struct Frame {
    // Sender reads exactly twelve characters, the hex digits, so its result compares directly with
    // kDevice and does not depend on what the thirteenth holds.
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
    // Each attempt uses up one of twenty rounds, whether or not a frame comes, so the loop always
    // ends. It stops as soon as enough frames are there and leaves later ones queued for the next
    // call. A caller must check the size, since fewer than wanted may come back.
    for (int i = 0; i < 20 && frames.size() < want; ++i) {
        Frame f;
        if (modNdis::ReadNDIS(hNIC, f.mac, f.version, f.type, f.label, f.rc, f.length, f.payload)) {
            frames.push_back(f);
        }
    }
    return frames;
}

// Three requests with the labels 41, 42 and 43 go to one device, to the group and to an address
// nobody has. The distinct labels keep a late answer to one request from passing as the answer to
// the next.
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
    // 2 is the connected state; the adapter index test below checks that an interface that is down
    // reports something else.
    EXPECT_EQ(nic.ConnectStatus(), 2);
    EXPECT_FALSE(nic.IsWireless());

    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(nic.Name());
    ASSERT_TRUE(lease.IsOpen()) << log.Dump().toStdString();
    // A second socket on the same interface, as another program would open one.
    const int spy = zubi_open_packet_socket("veth-pc");
    // The second socket is open before the first write, so its queue covers all the frames this
    // test sends.
    ASSERT_GE(spy, 0);

    std::vector<uint8_t> payload{0};
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), kDevice, PROTOCOL_V8, FRAME_READ, 41, 0, 0, 0, payload));
    // The device acknowledges first and answers second. Both frames repeat the request's label,
    // and the checks below rely on that order.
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
    // The two devices may answer in either order, so the frames are told apart by sender and not
    // by position.
    for (const Frame& f : frames) {
        EXPECT_EQ(f.type & FRAME_TYPE_MASK, FRAME_RESPONSE);
        EXPECT_EQ(f.label, 42);
        // The loader flag travels in the type byte next to the type itself, which is why the check
        // above masks it off. Only a flagged frame from the loader device counts, so a flag lost
        // or set by the wrong device leaves the total different from 1.
        loaders += (f.type & FRAME_FLAG_DOWNLOAD_MODE) != 0 && f.Sender() == kLoaderDevice ? 1 : 0;
    }
    EXPECT_EQ(loaders, 1);

    // A frame for nobody: no answer, and our own outgoing frame never comes back as incoming.
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), QStringLiteral("02AA000000FF"), PROTOCOL_V8, FRAME_READ,
                                   43, 0, 0, 0, payload));
    // With nothing to receive, this uses up all twenty attempts, which also gives a stray answer
    // time to arrive before the spy's queue is examined.
    EXPECT_TRUE(ReadFrames(lease.Handle(), 1).empty());
    const QString ourMac = nic.MAC();
    int ownSeen = 0;
    // Empties the spy's queue without blocking. An empty queue gives -1, which ends the loop, as
    // does anything shorter than the 14 bytes of an Ethernet header; so the source address at
    // bytes 6 to 11 is present whenever it is read.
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
        // Either sign is enough: the kernel's mark for an outgoing copy, or our address as the
        // source. The comparison and the or bind tighter than the conditional, so a frame showing
        // both signs still counts once.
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
    // The lower time limit at the end means something only if the pauses between the tries are
    // really slept, so NoSleep would not do here.
    std::unique_ptr<LinkContext> context = LinkContext::Production();
    ScopedLinkContext scope(*context);
    EXPECT_TRUE(modSNAP::PingDevice(QStringLiteral("127.0.0.1"))) << log.Dump().toStdString();
    EXPECT_FALSE(modSNAP::PingDevice(QStringLiteral("10.77.0.255"))) << "the segment's broadcast is refused";

    // The simulator's side ignores echo requests: four tries, each 200 ms plus a 500 ms pause.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(modSNAP::PingDevice(QStringLiteral("10.77.0.2")));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Four tries of 200 + 500 ms make 2800 ms; the limit sits 100 ms lower to allow for timer
    // rounding. There is no upper limit, so a slow machine does not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2700));
}
} // namespace

namespace {
// The helper of a relay this process started: its pid, found by its parent and name.
std::optional<pid_t> HelperPid() {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also lists names that are not process ids, for which toInt clears the flag. A
        // process may end between the listing and the open, so a failed open just moves on to the
        // next entry.
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid ..."
        const QString text = QString::fromLatin1(stat.readAll());
        // A command name may itself contain spaces or parentheses, so the last closing one marks
        // its end. For "12 (zubi-rawsock) S 7 ..." the split text starts at S, which makes
        // after[1] the parent id, 7.
        const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
        const QStringList after = text.mid(close + 2).split(QLatin1Char(' '));
        if (text.contains(QLatin1String("(zubi-rawsock)")) && after.size() > 1 &&
            after[1].toInt() == getpid()) {
            // The first match is returned, so the answer is clear only while this process has a
            // single relay open.
            return pid;
        }
    }
    return std::nullopt;
}

// A line of /proc/PID/status ("CapEff", "CapPrm", ...), its value.
QString StatusField(pid_t pid, const char* field) {
    // The results in angle brackets cannot equal a real field value, so an unreadable or missing
    // field fails the caller's comparison and shows its cause in the message.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return QStringLiteral("<unreadable>");
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The added colon makes the whole field name match and not just its beginning. The same
        // one character is cut off with the name, and trimming removes the tab after it.
        if (line.startsWith(QByteArray(field) + ':')) {
            return QString::fromLatin1(line.mid(static_cast<qsizetype>(std::strlen(field)) + 1)).trimmed();
        }
    }
    return QStringLiteral("<missing>");
}

// The raw sockets among this process's descriptors: packet sockets and raw IP sockets.
QStringList RawDescriptors() {
    QStringList raw;
    // Sockets are neither regular files nor directories, so QDir lists them only when System is
    // given.
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = entry.toInt();
        int domain = 0;
        int type = 0;
        socklen_t length = sizeof domain;
        // This also fails for a descriptor that was open only while the directory was being
        // listed, so that one is passed over like an ordinary file.
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
            continue; // no socket
        }
        // getsockopt overwrites the length with the size it returned, so it is set again before
        // the next call.
        length = sizeof type;
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
        // A packet socket counts whatever its type, since both kinds reach the link layer. An
        // internet socket counts only as SOCK_RAW, which leaves out ordinary TCP and UDP sockets.
        if (domain == AF_PACKET || ((domain == AF_INET || domain == AF_INET6) && type == SOCK_RAW)) {
            raw << QStringLiteral("fd %1 (domain %2, type %3)").arg(fd).arg(domain).arg(type);
        }
    }
    return raw;
}

// Returns bytes in the file system's encoding for the C functions. A pointer taken from the
// returned temporary is valid only to the end of that expression; for longer use, keep the array
// in a variable, as the tests with several calls do.
QByteArray HelperPath() {
    return QFile::encodeName(ProgramFolder::File(QStringLiteral("zubi-rawsock")));
}

TEST(EndToEndVeth, UnprivilegedProgramDiscoversAndEchoesThroughTheConfinedHelper) {
    if (!VethSegment::InPcNamespace()) {
        RunOnVethSegment("c", "EndToEndVeth.UnprivilegedProgramDiscoversAndEchoesThroughTheConfinedHelper",
                         (QStringList{kDevice, kLoaderDevice + QStringLiteral(",loader")}), true);
        return;
    }
    // As root the checks below would prove nothing, because root could open the raw sockets
    // without the helper.
    ASSERT_NE(geteuid(), 0u);
    // Cleared so that an error left over from an earlier call cannot pass for the expected one.
    errno = 0;
    EXPECT_LT(zubi_open_packet_socket("veth-pc"), 0) << "this process itself may not open raw sockets";
    EXPECT_EQ(errno, EPERM);

    LogCapture log;
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<ThreadSleeper>(), std::make_shared<QtEventPump>());
    ScopedLinkContext scope(context);
    ASSERT_EQ(context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();
    EXPECT_EQ(context.gNicPool().lAccessRefusedCode, 0);

    clsDiscover discover;
    auto found = std::make_shared<clsZubPool>();
    MemoryProgressBar bar;
    MemoryLabelCaption label;
    ASSERT_TRUE(discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, 2)) << log.Dump().toStdString();
    ASSERT_EQ(found->colZub.size(), 2u) << log.Dump().toStdString();
    QString mac = kLoaderDevice;
    ASSERT_TRUE(found->FindZub(mac));
    EXPECT_TRUE(found->FindZub(mac)->IsInDownloadMode);

    // While an adapter is open through it, the helper holds no capability at all, and the program
    // holds no raw socket.
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(QStringLiteral("veth-pc"));
    ASSERT_TRUE(lease.IsOpen()) << log.Dump().toStdString();
    // Looked up while the lease is open, since the helper lives only as long as its relay.
    const std::optional<pid_t> helper = HelperPid();
    ASSERT_TRUE(helper.has_value());
    // An empty effective set alone would not do: a capability still in the permitted set could be
    // switched back on. The inheritable and ambient sets are checked because they can carry
    // capabilities into another program.
    for (const char* field : {"CapEff", "CapPrm", "CapInh", "CapAmb"}) {
        EXPECT_EQ(StatusField(*helper, field), QStringLiteral("0000000000000000")) << field;
    }
    // With this flag set, executing another file cannot bring privileges back either.
    EXPECT_EQ(StatusField(*helper, "NoNewPrivs"), QStringLiteral("1"));
    std::vector<uint8_t> payload{0};
    // A raw socket stays usable after the capability that opened it is gone, so the exchange must
    // still work with all four sets empty.
    ASSERT_TRUE(modNdis::WriteNDIS(lease.Handle(), kDevice, PROTOCOL_V8, FRAME_READ, 7, 0, 0, 0, payload));
    const std::vector<Frame> frames = ReadFrames(lease.Handle(), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, FRAME_ACK);

    // Ping sockets are for root only here: the helper sends the echo and answers yes or no.
    modPing::IcmpEchoReply reply;
    EXPECT_GE(modPing::SendEcho(QStringLiteral("10.77.0.1"), reply), 0) << log.Dump().toStdString();
    EXPECT_EQ(reply.Status, 0);
    EXPECT_TRUE(modSNAP::PingDevice(QStringLiteral("127.0.0.1"))) << log.Dump().toStdString();
    // A failed echo comes back as its negated status. That separates an address that stays silent
    // from one the echo is refused for, such as the broadcast address below.
    EXPECT_EQ(modPing::SendEcho(QStringLiteral("10.77.0.2"), reply), -modPing::kStatusTimedOut)
        << "the simulator's side ignores echo requests";
    EXPECT_EQ(modPing::SendEcho(QStringLiteral("10.77.0.255"), reply), -modPing::kStatusRefused);

    // The list is taken before the lease closes; afterwards an empty result would say nothing
    // about how the adapter was held.
    EXPECT_EQ(RawDescriptors(), QStringList());
    lease.Close();
    // A child that has ended but has not been waited for keeps its entry in /proc, so finding none
    // shows that Close also collected the helper.
    EXPECT_FALSE(HelperPid().has_value()) << "the helper ends with its relay";
}

// Frames the program asks the helper to send, each marked in its payload so that a capture on the
// far end of the veth pair can tell them apart from the kernel's own traffic. Each starts as a PC's
// READ of one device; shape changes its header, spoil its bytes.
struct OutgoingCase {
    // Unique within the table, because the capture is compared as a string of these characters.
    char marker;
    const char* what;
    // The expected outcome. The parent derives both the string of markers on the wire and the
    // number of refusals from it, so a new case needs no other change.
    bool sent;
    // Runs before the frame is built, so the lengths and layout still agree with the changed
    // header.
    std::function<void(SnapFrameLayout::SnapHeader&)> shape = nullptr;
    // Runs on the finished bytes and can therefore make the frame contradict itself, for instance
    // with a wrong length field. An empty function leaves the frame alone.
    std::function<void(std::vector<uint8_t>&)> spoil = nullptr;
    size_t payloadSize = 16;
};

std::vector<uint8_t> MarkedFrame(char marker, const MacBytes& own, size_t payloadSize = 16,
                                 const std::function<void(SnapFrameLayout::SnapHeader&)>& shape = nullptr) {
    SnapFrameLayout::SnapHeader header;
    header.destMac = *SnapFrameLayout::MacFromText(kDevice);
    header.srcMac = own;
    header.senderMac = own;
    header.version = PROTOCOL_V8;
    header.frameType = FRAME_READ;
    // Applied after the defaults, so a case may override any of them, including the addresses.
    if (shape) {
        shape(header);
    }
    std::vector<uint8_t> payload(payloadSize, 0);
    const std::string text = std::string("ZUBITEST-") + marker;
    // The text and its marker take ten bytes, so payloadSize must be at least 10; the default of
    // 16 leaves zeros behind them.
    std::copy(text.begin(), text.end(), payload.begin());
    return SnapFrameLayout::BuildFrame(header, payload);
}

// The markers of the frames a capture has seen so far, in their order.
std::string MarkersCaptured(int capture) {
    std::string seen;
    // Takes what is queued now and returns once recv would block, so it waits for nothing: the
    // sender must have finished, or the caller must poll. What one call has returned, the next
    // does not see again.
    for (;;) {
        std::array<uint8_t, 4096> buffer{};
        const ssize_t got = recv(capture, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got <= 0) {
            return seen;
        }
        const std::string bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
        const size_t at = bytes.find("ZUBITEST-");
        // The prefix is nine characters long, so the marker stands at offset 9 from its start.
        // Frames without the prefix are the kernel's own and are ignored.
        if (at != std::string::npos && at + 9 < bytes.size()) {
            seen += bytes[at + 9];
        }
    }
}

MacBytes Group() {
    return *SnapFrameLayout::MacFromText(QString::fromLatin1(DISCOVERY_GROUP_MAC));
}

const std::vector<OutgoingCase>& OutgoingCases() {
    using Header = SnapFrameLayout::SnapHeader;
    // Sent in table order, which is also the order expected on the wire. Bytes 0 to 5 are the
    // destination, 6 to 11 the source, 12 and 13 the length, 14 to 16 the LLC header, 17 to 19 the
    // SNAP organisation and 22 and 23 the version word; the inner sender address ends at 35. The
    // oversize case puts 1480 bytes behind at least 22 header bytes, so it exceeds the 1500 an
    // Ethernet frame carries. The last entry shows that refusals do not stop the relay.
    static const std::vector<OutgoingCase> cases = {
        {'A', "a read of one device", true},
        {'B', "a frame without version word (version 0)", false, [](Header& h) { h.version = PROTOCOL_V0; }},
        {'C', "foreign source address", false, nullptr, [](auto& f) { f[11] ^= 0x01; }},
        {'D', "foreign sender address inside", false, nullptr, [](auto& f) { f[35] ^= 0x01; }},
        {'E', "an ARP frame", false, nullptr, [](auto& f) { f[12] = 0x08, f[13] = 0x06; }},
        {'F', "an IPv6 frame", false, nullptr, [](auto& f) { f[12] = 0x86, f[13] = 0xDD; }},
        {'G', "another LLC header", false, nullptr, [](auto& f) { f[16] = 0xF3; }},
        {'H', "another SNAP organisation", false, nullptr, [](auto& f) { f[19] = 0x6D; }},
        {'I', "length field too long", false, nullptr,
         [](auto& f) { f[13] = static_cast<uint8_t>(f[13] + 10); }},
        {'J', "length field too short", false, nullptr, [](auto& f) { f.push_back(0); }},
        {'K', "oversize", false, nullptr, nullptr, 1480},
        // What only a device sends, or a PC never sends.
        {'M', "a device's answer to the group", false,
         [](Header& h) { h.destMac = Group(), h.frameType = FRAME_RESPONSE; }},
        {'N', "a device's answer to one device", false, [](Header& h) { h.frameType = FRAME_RESPONSE; }},
        {'O', "the loader flag", false,
         [](Header& h) { h.frameType = FRAME_READ | FRAME_FLAG_DOWNLOAD_MODE; }},
        {'P', "a type bit no PC sets", false, [](Header& h) { h.frameType = FRAME_WRITE | 0x08; }},
        {'Q', "an unknown type", false, [](Header& h) { h.frameType = 5; }},
        {'R', "a nonzero response code", false, [](Header& h) { h.responseCode = 0x01; }},
        {'S', "version word 08 01", false, nullptr, [](auto& f) { f[23] = 0x01; }},
        {'T', "version word 00 08", false, nullptr, [](auto& f) { f[22] = 0x00, f[23] = 0x08; }},
        {'U', "payload length field too long", false, nullptr, [](auto& f) { ++f[28]; }},
        {'V', "a read to the broadcast address", false, [](Header& h) { h.destMac.fill(0xFF); }},
        {'W', "a write to the group", false,
         [](Header& h) { h.destMac = Group(), h.frameType = FRAME_WRITE; }},
        {'X', "an acknowledge to the group", false,
         [](Header& h) { h.destMac = Group(), h.frameType = FRAME_ACK; }},
        {'Y', "a read to another group address", false, [](Header& h) { h.destMac[0] |= 0x01; }},
        // Every kind of frame the PC's own sender writes.
        {'a', "a discovery read to the group", true, [](Header& h) { h.destMac = Group(); }},
        {'b', "a write of one device", true, [](Header& h) { h.frameType = FRAME_WRITE; }},
        {'c', "an acknowledge", true, [](Header& h) { h.frameType = FRAME_ACK; }},
        {'d', "download data with the modified-SNAP flag", true,
         [](Header& h) { h.frameType = FRAME_DOWNLOAD_DATA | FRAME_FLAG_MODIFIED_SNAP; }},
        {'L', "our frame after the refused ones", true},
    };
    return cases;
}

TEST(EndToEndVeth, HelperSendsOnlyOurOwnFramesAndOpensOnlyEthernetInterfaces) {
    if (!VethSegment::InPcNamespace()) {
        // The parent does its own setup here instead of calling RunOnVethSegment, because it needs
        // the segment both before the rerun, for the tunnel and the capture, and after it, to read
        // what arrived.
        if (auto reason = VethSegment::GrantHelperCapability()) {
            GTEST_SKIP() << reason->toStdString();
        }
        const QString prefix = Prefix("e");
        VethSegment segment(prefix);
        if (auto reason = segment.Up()) {
            GTEST_SKIP() << reason->toStdString();
        }
        // A tunnel interface: present in the namespace, but no Ethernet. Without the tun driver that one
        // case goes unchecked, and the test says so.
        if (!RunIp({QStringLiteral("-n"), prefix + QStringLiteral("-pc"), QStringLiteral("tuntap"),
                    QStringLiteral("add"), QStringLiteral("mode"), QStringLiteral("tun"),
                    QStringLiteral("name"), QString::fromLatin1(VethSegment::kTunnelName)})) {
            std::printf("note: no tun interface can be made here; the non-Ethernet interface is not tried\n");
        }
        // Opened before the rerun so that no frame is missed. A socket stays in the namespace
        // where it was created, so the parent can read it later from its own.
        const int capture = segment.OpenInSimNamespace([] { return OpenCapture("veth-sim"); });
        ASSERT_GE(capture, 0) << std::strerror(errno);
        QString output;
        EXPECT_EQ(
            segment.RunInPcNamespace(
                QStringLiteral("EndToEndVeth.HelperSendsOnlyOurOwnFramesAndOpensOnlyEthernetInterfaces"),
                output, true),
            0)
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        // The helper counts what it refused.
        const auto refused = std::count_if(OutgoingCases().begin(), OutgoingCases().end(),
                                           [](const OutgoingCase& c) { return !c.sent; });
        // The table has 23 cases that must not be sent. The count appears in one message because a
        // single relay carries all of them.
        EXPECT_TRUE(
            output.contains(QStringLiteral("zubi-rawsock: veth-pc: %1 frame(s) refused").arg(refused)))
            << output.toStdString();

        // The rerun has ended by now, so its frames are waiting in the capture and a read that
        // does not block is enough.
        const std::string seen = MarkersCaptured(capture);
        close(capture);
        std::string expected;
        for (const OutgoingCase& c : OutgoingCases()) {
            expected += c.sent ? std::string(1, c.marker) : std::string();
        }
        // For the present table this is AabcdL. Comparing the whole string also catches a frame
        // sent twice or out of order.
        EXPECT_EQ(seen, expected) << "only our own frames reach the wire";
        return;
    }
    ASSERT_NE(geteuid(), 0u);
    const QByteArray helper = HelperPath();
    // Loopback, another link type and a name that does not exist are refused before anything opens.
    struct Refused {
        // The name of 16 characters is one longer than Linux allows, since its 16 bytes include
        // the terminator. It therefore counts as malformed, while zubi-none0 is well formed and
        // merely absent.
        const char* name;
        int code;
    };
    // A name that is not one interface's plain name is refused as such: with a ":" suffix the kernel's
    // interface calls would take "veth-pc:0" for veth-pc.
    for (const Refused& r :
         {Refused{"lo", EPROTONOSUPPORT}, Refused{VethSegment::kTunnelName, EPROTONOSUPPORT},
          Refused{"zubi-none0", ENODEV}, Refused{"", EINVAL}, Refused{"veth-pc:0", EINVAL},
          Refused{"veth-pc/x", EINVAL}, Refused{" veth-pc", EINVAL}, Refused{"veth-pc\n", EINVAL},
          Refused{"zubi-name-of-16b", EINVAL}}) {
        SCOPED_TRACE(r.name);
        if (std::strcmp(r.name, VethSegment::kTunnelName) == 0 && if_nametoindex(r.name) == 0) {
            continue; // no tun driver here, as the parent said
        }
        errno = 0;
        const int opened = zubi_rawsock_relay(helper.constData(), r.name);
        EXPECT_LT(opened, 0);
        EXPECT_EQ(errno, r.code);
        // The expectation above does not end the test, so a relay that opened against it is closed
        // before the next name is tried.
        if (opened >= 0) {
            zubi_close_adapter_socket(opened);
        }
    }

    uint8_t ownBytes[6] = {};
    // The cases need the interface's real address as their source, or even the permitted ones
    // would be refused as foreign.
    ASSERT_TRUE(zubi_ethernet_interface("veth-pc", nullptr, ownBytes));
    MacBytes own{};
    std::copy(std::begin(ownBytes), std::end(ownBytes), own.begin());
    const int relay = zubi_rawsock_relay(helper.constData(), "veth-pc");
    ASSERT_GE(relay, 0) << std::strerror(errno);
    EXPECT_EQ(RawDescriptors(), QStringList()) << "the program's end is a plain socket pair";
    for (const OutgoingCase& c : OutgoingCases()) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame = MarkedFrame(c.marker, own, c.payloadSize, c.shape);
        if (c.spoil) {
            c.spoil(frame);
        }
        // Success here means only that the helper's end of the socket pair took the frame, so
        // refused frames pass this check too; the parent's capture shows what went out.
        // MSG_NOSIGNAL turns a helper that has died into a send error instead of a signal that
        // would kill the test.
        EXPECT_EQ(send(relay, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }
    // The helper has sent or refused every frame once it has ended.
    zubi_close_adapter_socket(relay);
}
} // namespace

namespace {
TEST(EndToEndVeth, HelperFollowsTheInterfaceAddressWhileItRelays) {
    if (!VethSegment::InPcNamespace()) {
        // Only root may change the address in the namespace; the helper checks a root caller's frames
        // as anybody's.
        RunOnVethSegment("g", "EndToEndVeth.HelperFollowsTheInterfaceAddressWhileItRelays", QStringList(),
                         false);
        return;
    }
    uint8_t ownBytes[6] = {};
    ASSERT_TRUE(zubi_ethernet_interface("veth-pc", nullptr, ownBytes));
    MacBytes before{};
    std::copy(std::begin(ownBytes), std::end(ownBytes), before.begin());
    const MacBytes after = *SnapFrameLayout::MacFromText(QStringLiteral("02AA000000F1"));
    ASSERT_NE(before, after);
    // The capture sits on the sending interface itself and sees the frames as they leave, so no
    // simulator is needed. It requires root, which this rerun has.
    const int capture = OpenCapture("veth-pc");
    ASSERT_GE(capture, 0) << std::strerror(errno);
    const int relay = zubi_rawsock_relay(HelperPath().constData(), "veth-pc");
    ASSERT_GE(relay, 0) << std::strerror(errno);
    auto relayMarked = [relay](char marker, const MacBytes& source) {
        const std::vector<uint8_t> frame = MarkedFrame(marker, source);
        EXPECT_EQ(send(relay, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    };

    relayMarked('1', before);
    std::string seen;
    // Polls for up to 200 times 10 ms, about two seconds. The address may change only after the
    // first frame is out; otherwise the helper might check that frame against the new address and
    // refuse it.
    for (int i = 0; i < 200 && seen.empty(); ++i) {
        usleep(10000);
        seen = MarkersCaptured(capture);
    }
    ASSERT_EQ(seen, "1") << "the helper sent the first frame before the address changed";
    ASSERT_TRUE(
        RunIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"),
               QStringLiteral("veth-pc"), QStringLiteral("address"), QStringLiteral("02:aa:00:00:00:f1")}));
    // The first frame after the change still carries the old address: the interface no longer has it.
    relayMarked('2', before);
    relayMarked('3', after);
    // The old address is tried again after the new one has been used, to show that the helper
    // replaces the address and does not add to a list.
    relayMarked('4', before);
    zubi_close_adapter_socket(relay);
    // Closing the relay first lets the helper finish with the queued frames. Marker 1 was already
    // taken from the capture by the loop above, so 3 is all that may remain.
    EXPECT_EQ(MarkersCaptured(capture), "3") << "the new address goes out, the old one never again";
    close(capture);
}

// The environment variable through which the parent tells its rerun where the helper copies are.
constexpr char kHelperCopies[] = "ZUBI_E2E_HELPER_COPIES";

TEST(EndToEndVeth, RefusedAccessTellsItsCause) {
    if (!VethSegment::InPcNamespace()) {
        // Copies of the helper that an unprivileged user cannot use: one without the capability (a copy
        // loses it) and one only its group (root) may run.
        QTemporaryDir copies;
        ASSERT_TRUE(copies.isValid());
        // QTemporaryDir makes a folder that only its owner can enter, but the rerun has another
        // user id and must reach the copies inside.
        QFile::setPermissions(copies.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
        const QString helper = ProgramFolder::File(QStringLiteral("zubi-rawsock"));
        ASSERT_TRUE(QFile::copy(helper, copies.filePath(QStringLiteral("nocap"))));
        ASSERT_TRUE(QFile::copy(helper, copies.filePath(QStringLiteral("grouponly"))));
        QFile::setPermissions(copies.filePath(QStringLiteral("grouponly")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup);
        // Set only around the rerun, so that the tests that follow in this process do not pass it
        // on. The folder is removed when copies goes out of scope, after the rerun has ended.
        qputenv(kHelperCopies, QFile::encodeName(copies.path()));
        RunOnVethSegment("f", "EndToEndVeth.RefusedAccessTellsItsCause", QStringList(), true);
        qunsetenv(kHelperCopies);
        return;
    }
    ASSERT_NE(geteuid(), 0u);
    const QString copies = qEnvironmentVariable(kHelperCopies);
    ASSERT_FALSE(copies.isEmpty());
    struct Case {
        const char* helper;
        int code;
    };
    // Each copy fails at a different step: the first is not there to execute, the second runs but
    // may not open a raw socket, and the third may not be executed by this user. The cause has to
    // reach the caller through errno, for the relay and for the echo alike.
    for (const Case& c : {Case{"missing", ENOENT}, Case{"nocap", EPERM}, Case{"grouponly", EACCES}}) {
        SCOPED_TRACE(c.helper);
        errno = 0;
        const QByteArray path = QFile::encodeName(copies + QLatin1Char('/') + QLatin1String(c.helper));
        EXPECT_LT(zubi_rawsock_relay(path.constData(), "veth-pc"), 0);
        EXPECT_EQ(errno, c.code);
        int32_t rtt = 0;
        errno = 0;
        EXPECT_LT(zubi_echo(path.constData(), "127.0.0.1", &rtt), 0);
        EXPECT_EQ(errno, c.code);
    }
    EXPECT_EQ(RawDescriptors(), QStringList());
}

TEST(EndToEndVeth, AdapterIndexesKeepTheirMeaningWhileInterfacesComeAndGo) {
    if (!VethSegment::InPcNamespace()) {
        RunOnVethSegment("d", "EndToEndVeth.AdapterIndexesKeepTheirMeaningWhileInterfacesComeAndGo",
                         QStringList(), false);
        return;
    }
    ZubisuppLibrary library;
    // The library is told 1024 bytes while the zeroed buffer has 1025, so the text is terminated
    // even when it fills the whole length given. A return of 0 means failure and becomes a text no
    // interface has.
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
    // The pair was created with zv1 named first, so finding zv0 here shows that new adapters are
    // ordered by name and not by creation.
    EXPECT_EQ(describe(1), QStringLiteral("zv0"));
    EXPECT_EQ(describe(2), QStringLiteral("zv1"));
    int32_t status = 0;
    ASSERT_NE(library.IsAdapterConnected(1, &status), 0);
    EXPECT_NE(status, 2) << "an interface that is down is not connected";

    // Gone from the system, the adapters keep their indexes; what needs the interface fails.
    ASSERT_TRUE(RunIp({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("zv0")}));
    // Deleting one end of a veth pair removes the other too, so both added interfaces are gone
    // while the count stays at 3.
    ASSERT_NE(library.ScanForEthernetAdapters(&count, 1), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(describe(2), QStringLiteral("zv1"));
    std::array<uint8_t, 6> mac{};
    EXPECT_EQ(library.GetAdapterMacAddress(2, mac.data()), 0);
    EXPECT_EQ(library.OpenAdapter(1), 0);
    // The adapter that is still present keeps working under its old index.
    EXPECT_NE(library.GetAdapterMacAddress(0, mac.data()), 0);
    // Three adapters take the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(describe(3), QStringLiteral("<failed>"));
}
} // namespace
