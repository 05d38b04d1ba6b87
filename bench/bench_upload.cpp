// Upload of a 1 MiB firmware image to zubisim over a veth pair, on the real clock and through the real
// adapter library: the image alone, and with a configuration block. Each run is set against the
// protocol's own bound: every exchange (data frames, start records, end-download requests, the erase
// poll) times the measured round trip of one acknowledged and answered data frame, plus the pauses the
// sequence and the device impose (the 3000 ms pause, the device's restarts into its loader and back,
// each seen through the 500 ms polls of the waits). Also the CPU share of the wall time.
//   bench_upload            (as root: makes the namespaces, starts zubisim, runs itself inside)
#include "FirmwareTransfer.h"
#include "KpfBuilder.h"
#include "LinkContext.h"
#include "LogRecorder.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "VethSegment.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsSnapCommand.h"
#include "clsZub.h"
#include "modNdis.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {
const QString kDevice = QStringLiteral("02AA00000041");
// zubisim's device: into the loader 500 ms after the command and silent 3000 ms; back 200 ms after
// the last end-download and silent 2000 ms.
constexpr double kIntoLoaderMs = 3500;
constexpr double kBackMs = 2200;
constexpr double kPollMs = 500;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Notes when the data of the blocks began and ended.
class PhaseLog : public LogRecorder {
public:
    void PostMessage(const QString& message, int64_t, int32_t&, const QString&) override {
        if (message.startsWith(QLatin1String("SendImage: about to send")) && firstData < 0) {
            firstData = NowMs();
        } else if (message.startsWith(QLatin1String("SendImage: the firmware image download operation"))) {
            lastData = NowMs();
        } else if (message.contains(QLatin1String("Error")) || message.contains(QLatin1String("WARNING"))) {
            std::printf("  log: %s\n", message.toLocal8Bit().constData());
        }
    }
    double firstData = -1;
    double lastData = -1;
};

int Frames(int32_t length) {
    return length <= 0 ? 0
                       : (length + FirmwareTransfer::FRAMEBODYSIZE) / (FirmwareTransfer::FRAMEBODYSIZE + 1);
}

std::shared_ptr<clsZub> Find() {
    clsDiscover discover;
    auto found = std::make_shared<clsZubPool>();
    MemoryProgressBar bar;
    MemoryLabelCaption label;
    discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, 2);
    QString mac = kDevice;
    return found ? found->FindZub(mac) : nullptr;
}

// The median round trip of one acknowledged, answered 1450-byte data frame to the device's loader.
double RoundTripMs(const std::shared_ptr<clsZub>& zub, int32_t& handle) {
    MemoryProgressBar bar, eraseBar;
    StatusDisplayer display(QStringLiteral("bench"));
    FirmwareTransfer enter(zub, handle, bar, eraseBar, display);
    enter.SetZubInDownloadMode();
    zub->WaitForDownloadMode(handle, 30000);
    clsSnapCommand command;
    command.ProtocolVersion = zub->ProtocolVersion;
    const std::vector<uint8_t> frame(1450, 0x5A);
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        clsSnapResponse answer;
        const double start = NowMs();
        if (command.SendDownloadFrame(handle, zub->MAC, FRAME_DOWNLOAD_DATA, 1450, frame, answer, nullptr, 5,
                                      true, false)) {
            times.push_back(NowMs() - start);
        }
    }
    std::sort(times.begin(), times.end());
    return times.empty() ? -1 : times[times.size() / 2];
}

struct Run {
    double wallMs, cpuMs, dataMs;
    int frames, exchanges;
    bool ok;
};

Run Upload(const KpfBuilder& file, bool withCne, const QString& path) {
    file.WriteFile(path.toStdString());
    const std::shared_ptr<clsZub> zub = Find();
    Run run{};
    if (!zub) {
        std::printf("  device not found\n");
        return run;
    }
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(zub->NICName);
    int32_t handle = lease.Handle();
    MemoryProgressBar bar, eraseBar;
    StatusDisplayer display(QStringLiteral("frmFirmwareWizard"));
    FirmwareTransfer transfer(zub, handle, bar, eraseBar, display);
    transfer.uploadImageOnly = !withCne;
    PhaseLog phases;
    bool uploadOK = false;
    const double cpu0 = CpuMs();
    const double t0 = NowMs();
    run.ok = transfer.PerformDownload(path, uploadOK);
    run.wallMs = NowMs() - t0;
    run.cpuMs = CpuMs() - cpu0;
    run.dataMs = phases.lastData - phases.firstData;
    const KpfHeader header = Kpf::ParseHeader(file.Bytes());
    run.frames = Frames(header.Image1.Length) + (withCne ? Frames(header.CNE.Length) : 0);
    // Besides the data: per block its start record and its end-download request; one erase poll;
    // the download-mode command.
    run.exchanges = run.frames + (withCne ? 4 : 2) + 2;
    return run;
}

void Report(const char* name, const Run& run, double rttMs) {
    const double pauses =
        FirmwareTransfer::kDownloadModePauseMs +
        std::ceil((kIntoLoaderMs - FirmwareTransfer::kDownloadModePauseMs) / kPollMs) * kPollMs +
        std::ceil(kBackMs / kPollMs) * kPollMs;
    const double bound = run.exchanges * rttMs + pauses;
    std::printf(
        "%s: %s, %d frames, wall %.0f ms, bound %.0f ms (%d x %.3f ms + %.0f ms pauses) = %.3f x bound\n",
        name, run.ok ? "uploaded" : "FAILED", run.frames, run.wallMs, bound, run.exchanges, rttMs, pauses,
        run.wallMs / bound);
    std::printf(
        "  data phase %.0f ms for %d frames = %.3f ms a frame (%.3f x round trip); CPU %.0f ms = %.2f %% "
        "of the wall time\n",
        run.dataMs, run.frames, run.dataMs / run.frames, run.dataMs / run.frames / rttMs, run.cpuMs,
        100.0 * run.cpuMs / run.wallMs);
}

int Inside() {
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<ThreadSleeper>(), std::make_shared<QtEventPump>());
    ScopedLinkContext scope(context);
    if (context.gNicPool().BuildNicPool() != 1) {
        std::printf("no adapter\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.kpf"));
    const KpfBuilder imageOnly = KpfBuilder::Firmware(1 << 20, 0, 0x1234, 2, 0x78, 1);
    const KpfBuilder withCne = KpfBuilder::Firmware(1 << 20, 64 * 1024, 0x1234, 2, 0x78, 1);
    const Run a = Upload(imageOnly, false, path);
    const Run b = Upload(withCne, true, path);
    const std::shared_ptr<clsZub> zub = Find();
    if (!zub) {
        std::printf("device not found for the round trip\n");
        return 1;
    }
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(zub->NICName);
    int32_t handle = lease.Handle();
    const double rtt = RoundTripMs(zub, handle);
    std::printf("round trip of one acknowledged, answered data frame: %.3f ms (median of 200)\n", rtt);
    Report("1 MiB image only", a, rtt);
    Report("1 MiB image + 64 KiB configuration block", b, rtt);
    return a.ok && b.ok ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (VethSegment::InPcNamespace()) {
        return Inside();
    }
    VethSegment segment(QStringLiteral("zubib%1").arg(getpid()));
    if (auto reason = segment.Up()) {
        std::printf("cannot run: %s\n", reason->toLocal8Bit().constData());
        return 1;
    }
    if (auto failed = segment.StartSimulator({kDevice})) {
        std::printf("cannot run: %s\n", failed->toLocal8Bit().constData());
        return 1;
    }
    QString output;
    const int code = segment.RunInPcNamespace(QStringLiteral("bench"), output);
    std::printf("%s", output.toLocal8Bit().constData());
    return code;
}
