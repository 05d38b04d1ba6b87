// Discovery of 1, 10 and 50 simulated devices on the in-memory segment, on the real clock: wall time
// against the listening windows the protocol itself waits, and the CPU time spent meanwhile (the
// waits should sleep, not spin). The listening phase (up to the first profile-name read) is shown on
// its own, since the profile reads after it are one round trip per device.
#include "FakeSegment.h"
#include "SimZub.h"
#include "SnapFrame.h"
#include "clsDiscover.h"
#include "clsNICpool.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <sys/resource.h>
#include <thread>

namespace {
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The segment's clock, reading real time.
class RealClock : public VirtualClock {
public:
    int64_t NowMs() override { return SteadyMs(); }
    bool SleepMs(int64_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
};

// The in-memory adapters, but a wait for a frame sleeps until the frame is due or the time is up,
// as the real library's poll() does.
class RealTimeAdapters : public FakeAdapterAccess {
public:
    using FakeAdapterAccess::FakeAdapterAccess;
    int32_t WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready) override {
        const int64_t limit = SteadyMs() + std::max(timeoutMs, 0);
        const auto& inbox = Adapter(index).inbox;
        const int64_t until = inbox.empty() ? limit : std::min(limit, inbox.front().dueMs);
        if (until > SteadyMs()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(until - SteadyMs()));
        }
        *ready = !inbox.empty() && inbox.front().dueMs <= SteadyMs() ? 1 : 0;
        return 1;
    }
};

class NoEvents : public IEventPump {
public:
    void ProcessEvents() override {}
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Run(int deviceCount) {
    FakeSegment segment;
    auto clock = std::make_shared<RealClock>();
    auto adapters = std::make_shared<RealTimeAdapters>(clock);
    adapters->onSend = segment.adapters->onSend;
    segment.clock = clock;
    segment.adapters = adapters;
    segment.AddAdapter("eth-bench", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});

    // Each discovery request opens a window that ends at the next whole second after rounding.
    int64_t windowsMs = 0;
    int64_t firstProfileReadMs = 0;
    auto forward = adapters->onSend;
    adapters->onSend = [&](int index, const std::vector<uint8_t>& frame) {
        const int64_t now = SteadyMs();
        if ((frame[0] & 1) != 0) {
            windowsMs += static_cast<int64_t>(std::nearbyint(now / 1000.0)) * 1000 + 1000 - now;
        } else if (firstProfileReadMs == 0 &&
                   (SnapFrameLayout::ParseFrame(frame).header.frameType & FRAME_TYPE_MASK) == FRAME_READ) {
            firstProfileReadMs = now;
        }
        forward(index, frame);
    };
    std::deque<SimZub> zubs;
    for (int i = 0; i < deviceCount; ++i) {
        const MacBytes mac = {0x02, 0xAA, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        zubs.emplace_back(segment.AddDevice(mac)).SetFactoryFields("bench " + std::to_string(i));
    }
    LinkContext context(adapters, clock, std::make_shared<ThreadSleeper>(), std::make_shared<NoEvents>());
    ScopedLinkContext scope(context);
    context.gNicPool().BuildNicPool();

    clsDiscover discover;
    auto found = std::make_shared<clsZubPool>();
    MemoryProgressBar bar;
    MemoryLabelCaption label;
    const double cpu0 = CpuSeconds();
    const int64_t wall0 = SteadyMs();
    discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, 2);
    const int64_t wall1 = SteadyMs();
    const double wall = static_cast<double>(wall1 - wall0) / 1000.0;
    const double cpu = CpuSeconds() - cpu0;
    const double windows = static_cast<double>(windowsMs) / 1000.0;
    const double listening =
        static_cast<double>((firstProfileReadMs != 0 ? firstProfileReadMs : wall1) - wall0) / 1000.0;
    std::printf("%3d devices: found %3zu  wall %.3f s = %.3f x windows %.3f s  listening phase %.3f s = "
                "%.3f x windows  profile reads %.3f s  CPU %.3f s = %.1f %% of wall\n",
                deviceCount, found ? found->colZub.size() : 0, wall, wall / windows, windows, listening,
                listening / windows, wall - listening, cpu, 100.0 * cpu / wall);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const int n : {1, 10, 50}) {
        Run(n);
    }
    return 0;
}
