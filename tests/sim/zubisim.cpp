// zubisim: simulated devices on a real interface, for end-to-end tests of the real adapter library.
//   zubisim --interface IF --device MAC[,loader][,v0][,name=TEXT][,hw=ID][,hwver=N][,realistic] ...
// Each device is named "zubisim <n>" (n counts from 1) unless name= says otherwise, and has two
// profiles; realistic gives it four everyday ones (DHCP and static, WEP on and off, proxies). hw= and hwver= set its hardware identifier and version (decimal, or hex with 0x).
// MAC is 12 hexadecimal digits. It joins the discovery group, answers every frame for one of its
// devices, prints "zubisim: ready" once it listens, and runs until SIGTERM or SIGINT.
#include "RidList.h"
#include "SimDevice.h"
#include "SimProfiles.h"
#include "SimZub.h"
#include "SnapFrame.h"
#include "rawsock_client.h"

#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
    gStop = 1;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool AddMembership(int fd, unsigned ifindex, int type, const MacBytes* group) {
    packet_mreq request{};
    request.mr_ifindex = static_cast<int>(ifindex);
    request.mr_type = static_cast<unsigned short>(type);
    if (group != nullptr) {
        request.mr_alen = 6;
        std::memcpy(request.mr_address, group->data(), 6);
    }
    return setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: zubisim --interface IF --device MAC[,loader][,v0][,name=TEXT][,hw=ID][,hwver=N][,realistic] "
                         "[--device ...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string ifname;
    std::deque<SimDevice> devices;
    std::deque<SimZub> zubs; // each device's fields, profiles, writes and restarts
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--interface" && i + 1 < argc) {
            ifname = argv[++i];
        } else if (arg == "--device" && i + 1 < argc) {
            const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
            const std::optional<MacBytes> mac = SnapFrameLayout::MacFromText(parts.value(0));
            if (!mac) {
                std::fprintf(stderr, "zubisim: '%s' is not a MAC address of 12 hexadecimal digits\n",
                             argv[i]);
                return Usage();
            }
            SimDevice& device = devices.emplace_back(*mac);
            zubs.emplace_back(device).SetFactoryFields("zubisim " + std::to_string(devices.size()));
            for (const QString& option : parts.mid(1)) {
                if (option == QLatin1String("loader")) {
                    device.loaderMode = true;
                } else if (option == QLatin1String("realistic")) {
                    SimProfiles::SetRealisticProfiles(zubs.back());
                } else if (option == QLatin1String("v0")) {
                    device.answerVersion = PROTOCOL_V0;
                } else if (option.startsWith(QLatin1String("name="))) {
                    zubs.back().SetString(RID_DEVICE_NAME, option.mid(5).toStdString());
                } else if (option.startsWith(QLatin1String("hw=")) || option.startsWith(QLatin1String("hwver="))) {
                    const bool version = option.startsWith(QLatin1String("hwver="));
                    bool ok = false;
                    const int32_t value = static_cast<int32_t>(option.mid(version ? 6 : 3).toLong(&ok, 0));
                    if (!ok) {
                        std::fprintf(stderr, "zubisim: '%s' is not a number\n", option.toLocal8Bit().constData());
                        return Usage();
                    }
                    zubs.back().SetLong(version ? RID_HARDWARE_VERSION : RID_HARDWARE_ID, value);
                } else {
                    std::fprintf(stderr, "zubisim: unknown device option '%s'\n",
                                 option.toLocal8Bit().constData());
                    return Usage();
                }
            }
        } else {
            return Usage();
        }
    }
    if (ifname.empty() || devices.empty()) {
        return Usage();
    }
    const int fd = zubi_open_packet_socket(ifname.c_str());
    if (fd < 0) {
        std::fprintf(stderr, "zubisim: cannot open %s: %s\n", ifname.c_str(), std::strerror(errno));
        return 1;
    }
    const unsigned ifindex = if_nametoindex(ifname.c_str());
    const MacBytes group = {0x0B, 0x3D, 0x6C, 0x00, 0x01, 0x00};
    // The devices' addresses are not the interface's own: take every frame and pick ours.
    if (!AddMembership(fd, ifindex, PACKET_MR_MULTICAST, &group) ||
        !AddMembership(fd, ifindex, PACKET_MR_PROMISC, nullptr)) {
        std::fprintf(stderr, "zubisim: cannot join the discovery group on %s: %s\n", ifname.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("zubisim: ready on %s with %zu device(s)\n", ifname.c_str(), devices.size());
    std::fflush(stdout);

    std::multimap<int64_t, std::vector<uint8_t>> pending;
    while (gStop == 0) {
        const int64_t now = NowMs();
        while (!pending.empty() && pending.begin()->first <= now) {
            const std::vector<uint8_t>& frame = pending.begin()->second;
            if (send(fd, frame.data(), frame.size(), 0) < 0) {
                std::fprintf(stderr, "zubisim: send failed: %s\n", std::strerror(errno));
            }
            pending.erase(pending.begin());
        }
        const int timeout =
            pending.empty() ? 200 : static_cast<int>(std::max<int64_t>(0, pending.begin()->first - now));
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout) <= 0) {
            continue;
        }
        uint8_t buffer[1514];
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING) {
            continue;
        }
        for (SimDevice& device : devices) {
            for (SimOutFrame& out :
                 device.OnFrame(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), NowMs())) {
                pending.emplace(out.atMs, std::move(out.bytes));
            }
        }
    }
    close(fd);
    return 0;
}
