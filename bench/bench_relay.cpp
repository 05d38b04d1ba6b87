// What the confined helper's relay costs: the same work over a veth pair once with the socket opened
// directly (root) and once through zubi-rawsock (user nobody), in network namespaces of its own.
//   - the program's discovery of zubisim devices, and a 1 MiB upload-like exchange (download frames
//     of 1464 bytes, each answered by a device in its loader);
//   - the bare round trip of one frame against a reflector that answers at once, for small and full
//     frames.
// Needs root (namespaces, the helper's capability); run from build/bin.
#include "LinkContext.h"
#include "SnapFrame.h"
#include "VethSegment.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"
#include "clsZubPool.h"
#include "modNdis.h"
#include "rawsock_client.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Both addresses go to the simulator in main, so a discovery has to find exactly two devices. The
// second is started already in its loader, which lets the upload begin without a switch into
// download mode.
const QString kDevice = QStringLiteral("02AA00000001");
const QString kLoader = QStringLiteral("02AA00000002");
// Not among the devices given to the simulator, so only the Reflect thread answers frames sent to
// this address.
const MacBytes kReflector = {0x02, 0xAA, 0x00, 0x00, 0x00, 0xFE};
// Discoveries per child process. With three rounds, each mode yields nine discovery times but only
// three upload times and three of each round trip.
constexpr int kDiscoveries = 3;
constexpr int kUploadBytes = 1 << 20;
constexpr int kRoundTrips = 3000;
constexpr int kRounds = 3;

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Processes nothing, so that event handling adds no time to the figures.
class NoEvents : public IEventPump {
public:
    void ProcessEvents() override {}
};

// In the PC namespace: discoveries and the upload through the real library, one line of figures.
int ProgramFigures() {
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<ThreadSleeper>(), std::make_shared<NoEvents>());
    ScopedLinkContext scope(context);
    if (context.gNicPool().BuildNicPool() != 1) {
        std::printf("error: no adapter\n");
        return 1;
    }
    QStringList discoveries;
    for (int i = 0; i < kDiscoveries; ++i) {
        clsDiscover discover;
        auto found = std::make_shared<clsZubPool>();
        MemoryProgressBar bar;
        MemoryLabelCaption label;
        const auto start = std::chrono::steady_clock::now();
        // A discovery that misses a device ends the child with an error: its time would not be
        // comparable with the others. The error line holds no key=, so Figures takes nothing from
        // it.
        if (!discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, 2) || found->colZub.size() != 2) {
            std::printf("error: discovery found %zu devices\n", found ? found->colZub.size() : 0);
            return 1;
        }
        discoveries << QString::number(Ms(std::chrono::steady_clock::now() - start), 'f', 1);
    }

    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(QStringLiteral("veth-pc"));
    int32_t handle = lease.Handle();
    clsSnapCommand command;
    command.ProtocolVersion = PROTOCOL_V8;
    const int room = SnapFrameLayout::PayloadRoom(PROTOCOL_V8);
    // Rounds up to whole frames. With a room of 1464 bytes, 1048576 bytes give 717 frames; the
    // last is sent full too, so slightly more than 1 MiB crosses the link.
    const int frames = (kUploadBytes + room - 1) / room;
    std::vector<uint8_t> block(static_cast<size_t>(room), 0x5A);
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        clsSnapResponse answer;
        // A failed exchange is counted and the loop goes on. The time spent on it stays in the
        // upload figure, and the count decides the exit code.
        failures +=
            command.SendDownloadFrame(handle, kLoader, FRAME_DOWNLOAD_DATA, static_cast<int16_t>(room), block,
                                      answer, nullptr, 4, true, false)
                ? 0
                : 1;
    }
    const double upload = Ms(std::chrono::steady_clock::now() - start);
    // Figures reads this line back in the parent by its keys, so the names must match those in
    // main's rows. The discovery times share one key, separated by commas.
    std::printf("discovery_ms=%s upload_ms=%.1f frames=%d failures=%d\n",
                discoveries.join(QLatin1Char(',')).toLatin1().constData(), upload, frames, failures);
    return failures == 0 ? 0 : 1;
}

// The header takes 36 bytes: payloads of 16 and 1464 give frames of 52 and 1500 bytes, the sizes
// named in the keys that main looks up.
std::vector<uint8_t> ReflectorFrame(const MacBytes& own, size_t payload) {
    SnapFrameLayout::SnapHeader header;
    header.destMac = kReflector;
    header.srcMac = own;
    header.senderMac = own;
    header.frameType = FRAME_READ;
    return SnapFrameLayout::BuildFrame(header, std::vector<uint8_t>(payload, 0x33));
}

// In the PC namespace: frames bounced off the reflector through the library, mean round trip in µs.
int FrameFigures() {
    ZubisuppLibrary library;
    int32_t count = 0;
    MacBytes own{};
    // The order matters: the scan comes first, the adapter is opened next, and its address is read
    // last. Exactly one adapter is required, because index 0 is used from here on without a
    // further choice.
    if (library.ScanForEthernetAdapters(&count, 0) == 0 || count != 1 || library.OpenAdapter(0) == 0 ||
        library.GetAdapterMacAddress(0, own.data()) == 0) {
        std::printf("error: cannot open the adapter (%s)\n", std::strerror(library.LastErrorCode()));
        return 1;
    }
    for (const size_t payload : {size_t{16}, size_t{1464}}) {
        const std::vector<uint8_t> frame = ReflectorFrame(own, payload);
        std::array<uint8_t, 1514> in{};
        int lost = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            library.SendRawPacket(0, static_cast<int32_t>(frame.size()), frame.data());
            int32_t noFrame = 1;
            int32_t length = 0;
            // One frame is under way at a time. noFrame, not ready, decides whether an answer
            // came. A missing answer costs up to 100 waits of 100 ms, about 10 s, which stays in
            // the mean and is counted in lost.
            for (int tries = 0; tries < 100 && noFrame != 0; ++tries) {
                int32_t ready = 0;
                library.WaitForFrame(0, 100, &ready);
                library.ReceiveRawPacket(0, &noFrame, &length, in.data());
            }
            lost += noFrame != 0 ? 1 : 0;
        }
        // Total milliseconds to microseconds per round trip: 150 ms for 3000 trips gives 50 µs.
        const double us = Ms(std::chrono::steady_clock::now() - start) * 1000.0 / kRoundTrips;
        std::printf("rtt_%zu_us=%.1f lost=%d\n", frame.size(), us, lost);
    }
    library.CloseAdapter(0);
    return 0;
}

// In the simulator's namespace: sends every frame for the reflector's address straight back.
void Reflect(int fd, const std::atomic<bool>& stop) {
    std::array<uint8_t, 1514> frame{};
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // The time limit lets the loop see stop within about 100 ms even when no frames arrive;
        // without it the join in main could wait forever.
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t got = recv(fd, frame.data(), frame.size(), MSG_DONTWAIT);
        // The length test also drops a failed recv, which returns -1, and guarantees that bytes 30
        // to 35, written below, belong to the frame received.
        if (got < 36 || !std::equal(kReflector.begin(), kReflector.end(), frame.begin())) {
            continue;
        }
        // The sender's address must be copied to the destination before the next line overwrites
        // it. The length stays as it was, so both directions carry the same number of bytes.
        std::copy_n(frame.begin() + 6, 6, frame.begin());
        std::copy(kReflector.begin(), kReflector.end(), frame.begin() + 6);
        std::copy(kReflector.begin(), kReflector.end(), frame.begin() + 30);
        send(fd, frame.data(), static_cast<size_t>(got), 0);
    }
}

// The numbers after every key= in the children's output.
std::vector<double> Figures(const QString& output, const char* key) {
    const QRegularExpression pattern(
        QStringLiteral("%1=([0-9.,]+)").arg(QRegularExpression::escape(QString::fromLatin1(key))));
    std::vector<double> values;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(output)) {
        for (const QString& part : match.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            values.push_back(part.toDouble());
        }
    }
    return values;
}

// Takes a copy, so sorting leaves the caller's list alone. Nine values give the fifth smallest,
// three the second; an even count gives the upper of the middle two. An empty list gives 0, which
// main treats as no figure.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The parent starts this same program again inside the PC namespace with these arguments, so
    // this test must come before any set-up of namespaces.
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        return std::strcmp(argv[2], "program") == 0 ? ProgramFigures() : FrameFigures();
    }
    if (auto reason = VethSegment::GrantHelperCapability()) {
        std::printf("bench_relay: skipped: %s\n", reason->toLocal8Bit().constData());
        return 0;
    }
    // The process id in the name keeps two runs at the same time apart.
    VethSegment segment(QStringLiteral("zubibench%1").arg(getpid()));
    if (auto reason = segment.Up()) {
        std::printf("bench_relay: skipped: %s\n", reason->toLocal8Bit().constData());
        return 0;
    }
    if (auto failed = segment.StartSimulator({kDevice, kLoader + QStringLiteral(",loader")})) {
        std::printf("bench_relay: %s\n", failed->toLocal8Bit().constData());
        return 1;
    }
    // A socket stays in the network namespace it was opened in, so the thread below can use it
    // although this process runs outside the simulator's namespace.
    const int reflector = segment.OpenInSimNamespace([] { return zubi_open_packet_socket("veth-sim"); });
    if (reflector < 0) {
        std::printf("bench_relay: no reflector: %s\n", std::strerror(errno));
        return 1;
    }
    // The thread holds a reference to this flag, so the flag must outlive the join below.
    std::atomic<bool> stop = false;
    std::thread reflecting(Reflect, reflector, std::cref(stop));

    // Rounds alternate direct and relay, so that the machine's other load falls on both alike.
    QString output[2][2]; // [program, frames][direct, relay]: every round's lines
    int failures = 0;
    for (int round = 1; round <= kRounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            for (int relay = 0; relay < 2; ++relay) {
                const QString mode = kind == 0 ? QStringLiteral("program") : QStringLiteral("frames");
                QString lines;
                // The comparison is made before the addition, so each failed child adds one. The
                // rounds continue, and whatever the child printed is still kept.
                failures +=
                    segment.RunSelfInPcNamespace({QStringLiteral("--child"), mode}, lines, relay == 1) != 0;
                std::printf("round %d, %s, %s: %s", round, mode.toLatin1().constData(),
                            relay == 1 ? "relay" : "direct", lines.toLocal8Bit().constData());
                output[kind][relay] += lines;
            }
        }
    }
    // The thread must have ended before the socket is closed, or it could poll a descriptor that
    // is no longer its own.
    stop = true;
    reflecting.join();
    close(reflector);

    const struct {
        const char* what;
        int kind;
        const char* key;
        const char* unit;
    } rows[] = {
        {"discovery", 0, "discovery_ms", "ms"},
        {"1 MiB upload (download frames)", 0, "upload_ms", "ms"},
        {"round trip, 52-byte frame", 1, "rtt_52_us", "us"},
        {"round trip, 1500-byte frame", 1, "rtt_1500_us", "us"},
    };
    std::printf("\n%-34s %10s %10s\n", "medians", "direct", "relay");
    for (const auto& row : rows) {
        const double direct = Median(Figures(output[row.kind][0], row.key));
        const double relay = Median(Figures(output[row.kind][1], row.key));
        // A ratio above 1 means the relay is slower. Without a direct figure the median is 0, and
        // 0 is printed instead of dividing by it.
        std::printf("%-34s %10.1f %10.1f %s   relay/direct %.3f\n", row.what, direct, relay, row.unit,
                    direct > 0 ? relay / direct : 0.0);
    }
    return failures == 0 ? 0 : 1;
}
