// zubisim: simulated devices on a real interface, for end-to-end tests of the real adapter library.
//   zubisim --interface IF [--store DIR] [--record FILE] --device MAC[,loader][,v0][,name=TEXT][,hw=ID][,hwver=N][,realistic]
//           [,profiles=N][,autoip=N][,appear=MS][,unanswered=N][,afterimage=new|old|loader|noversion]
//           [,noendanswer]
//           [--device ...]
// Each device is named "zubisim <n>" (n counts from 1) unless name= says otherwise, and has two
// profiles; realistic gives it four everyday ones (DHCP and static, WEP on and off, proxies) and keeps
// five more. hw= and hwver= set its hardware identifier and version (decimal, or hex with 0x).
// profiles= makes it report N profiles (1 to 9): a realistic device shows its everyday ones, plain
// ones are added beyond them. Every profile carries every field a device reports.
// autoip= makes a write of its address settings keep it busy for N polls before the address is
// assigned; appear= keeps it off the segment for MS milliseconds after the start (a new device in
// factory settings); unanswered= leaves its first N writes unanswered. afterimage= says what the device
// runs after the restart that follows a new main image (the new firmware, its old one, its loader again,
// or the new firmware answering without its version); noendanswer loses the loader's answers to the
// end-download request.
// MAC is 12 hexadecimal digits. It joins the discovery group, answers every frame for one of its
// devices, prints "zubisim: ready" once it listens, and runs until SIGTERM or SIGINT.
// Every device has a loader that takes firmware uploads; with --store, each block it completes is
// written to DIR/<MAC>-<n>.<cne|image> (n counts from 1; ".block" while its start record has not
// come, as in the loader order) and its start record beside it with ".record" added.
// With --record, every frame that reaches the segment for one of its devices or the discovery group,
// whether or not a device answers it (a restarting one does not), adds a line to FILE as it arrives:
// "<type> <group|MAC> <label>", type being the frame's kind (0 read, 1 write, 2 response, 3 acknowledge).
#include "RidList.h"
#include "SimAddress.h"
#include "SimDevice.h"
#include "SimLoader.h"
#include "SimNewDevice.h"
#include "SimProfiles.h"
#include "SimZub.h"
#include "SnapFrame.h"
#include "rawsock_client.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// The discovery group every device joins.
const MacBytes kGroup = {0x0B, 0x3D, 0x6C, 0x00, 0x01, 0x00};

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
    gStop = 1;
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

// One line for a frame meant for a device or the discovery group, written through at once.
void Record(std::ofstream& record, std::span<const uint8_t> frame, const std::deque<SimDevice>& devices) {
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
    if (parsed.status != SnapFrameLayout::ParseStatus::Ok) {
        return;
    }
    const MacBytes& to = parsed.header.destMac;
    const bool forDevice = std::any_of(devices.begin(), devices.end(),
                                       [&to](const SimDevice& device) { return device.Mac() == to; });
    if (to != kGroup && !forDevice) {
        return;
    }
    record << (parsed.header.frameType & FRAME_TYPE_MASK) << ' '
           << (to == kGroup ? std::string("group") : SnapFrameLayout::MacToText(to).toStdString()) << ' '
           << parsed.header.label << std::endl;
}

int Usage() {
    std::fprintf(stderr, "usage: zubisim --interface IF [--store DIR] [--record FILE] --device "
                         "MAC[,loader][,v0][,name=TEXT][,hw=ID][,hwver=N][,realistic][,profiles=N][,autoip=N]"
                         "[,appear=MS][,unanswered=N][,afterimage=new|old|loader|noversion][,noendanswer] "
                         "[--device ...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string ifname;
    std::deque<SimDevice> devices;
    std::deque<SimZub> zubs; // each device's fields, profiles, writes and restarts
    std::deque<SimAddress> addresses;
    std::deque<SimNewDevice> newDevices;
    // On the clock the devices see (milliseconds of the steady clock), for appear=.
    const int64_t startMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    std::deque<SimLoader> loaders;
    // Each device's loader knobs: what it runs after a new image, and whether end-download is answered.
    std::vector<std::pair<SimLoader::AfterImage, bool>> loaderKnobs;
    std::string store;
    std::ofstream record;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--interface" && i + 1 < argc) {
            ifname = argv[++i];
        } else if (arg == "--store" && i + 1 < argc) {
            store = argv[++i];
        } else if (arg == "--record" && i + 1 < argc) {
            record.open(argv[++i], std::ios::app);
            if (!record) {
                std::fprintf(stderr, "zubisim: cannot write %s\n", argv[i]);
                return 1;
            }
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
            auto& [afterImage, answerEndDownload] =
                loaderKnobs.emplace_back(SimLoader::AfterImage::NewFirmware, true);
            std::optional<int> autoIp;
            std::optional<int> appearMs;
            std::optional<int> profileCount;
            int unanswered = 0;
            for (const QString& option : parts.mid(1)) {
                const QString key = option.section(QLatin1Char('='), 0, 0);
                if (key == QLatin1String("autoip") || key == QLatin1String("appear") ||
                    key == QLatin1String("unanswered") || key == QLatin1String("profiles")) {
                    bool ok = false;
                    const int value = option.section(QLatin1Char('='), 1).toInt(&ok);
                    if (!ok) {
                        std::fprintf(stderr, "zubisim: '%s' is not a number\n", option.toLocal8Bit().constData());
                        return Usage();
                    }
                    if (key == QLatin1String("profiles")) {
                        if (value < 1 || value > 9) {
                            std::fprintf(stderr, "zubisim: a device has 1 to 9 profiles\n");
                            return Usage();
                        }
                        profileCount = value;
                    } else if (key == QLatin1String("autoip")) {
                        autoIp = value;
                    } else if (key == QLatin1String("appear")) {
                        appearMs = value;
                    } else {
                        unanswered = value;
                    }
                } else if (option == QLatin1String("afterimage=new")) {
                    afterImage = SimLoader::AfterImage::NewFirmware;
                } else if (option == QLatin1String("afterimage=old")) {
                    afterImage = SimLoader::AfterImage::OldFirmware;
                } else if (option == QLatin1String("afterimage=loader")) {
                    afterImage = SimLoader::AfterImage::Loader;
                } else if (option == QLatin1String("afterimage=noversion")) {
                    afterImage = SimLoader::AfterImage::Unversioned;
                } else if (option == QLatin1String("noendanswer")) {
                    answerEndDownload = false;
                } else if (option == QLatin1String("loader")) {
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
            // After realistic, whichever order the options came in.
            if (profileCount) {
                zubs.back().SetProfileCount(*profileCount);
            }
            if (autoIp) {
                addresses.emplace_back(zubs.back()).pollsUntilAssigned = *autoIp;
            }
            if (appearMs || unanswered > 0) {
                SimNewDevice& added = newDevices.emplace_back(zubs.back(), startMs + appearMs.value_or(0));
                added.unansweredWrites = unanswered;
                SimNewDevice::SetFactoryWireless(zubs.back());
            }
        } else {
            return Usage();
        }
    }
    if (ifname.empty() || devices.empty()) {
        return Usage();
    }
    for (std::size_t i = 0; i < zubs.size(); ++i) {
        SimZub& zub = zubs[i];
        SimLoader& loader = loaders.emplace_back(zub);
        loader.afterImage = loaderKnobs[i].first;
        loader.answerEndDownload = loaderKnobs[i].second;
        if (store.empty()) {
            continue;
        }
        const std::string mac = SnapFrameLayout::MacToText(zub.device.Mac()).toStdString();
        loader.onBlockEnded = [store, mac, count = 0](const SimLoader::Block& block) mutable {
            const std::string base = store + "/" + mac + "-" + std::to_string(++count) +
                                     (block.rid == RID_START_DOWNLOAD_CNE ? ".cne"
                                      : block.rid == RID_START_DOWNLOAD   ? ".image"
                                                                          : ".block");
            std::ofstream(base + ".record", std::ios::binary)
                .write(reinterpret_cast<const char*>(block.startRecord.data()),
                       static_cast<std::streamsize>(block.startRecord.size()));
            std::ofstream(base, std::ios::binary)
                .write(reinterpret_cast<const char*>(block.data.data()),
                       static_cast<std::streamsize>(block.data.size()));
        };
    }
    const int fd = zubi_open_packet_socket(ifname.c_str());
    if (fd < 0) {
        std::fprintf(stderr, "zubisim: cannot open %s: %s\n", ifname.c_str(), std::strerror(errno));
        return 1;
    }
    const unsigned ifindex = if_nametoindex(ifname.c_str());
    // The devices' addresses are not the interface's own: take every frame and pick ours.
    if (!AddMembership(fd, ifindex, PACKET_MR_MULTICAST, &kGroup) ||
        !AddMembership(fd, ifindex, PACKET_MR_PROMISC, nullptr)) {
        std::fprintf(stderr, "zubisim: cannot join the discovery group on %s: %s\n", ifname.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("zubisim: ready on %s with %zu device(s)\n", ifname.c_str(), devices.size());
    std::fflush(stdout);

    // Each answer leaves its delay after the request's arrival, to the microsecond: a clock of whole
    // milliseconds would add up to one millisecond, depending on when in its millisecond a request came.
    using Clock = std::chrono::steady_clock;
    std::multimap<Clock::time_point, std::vector<uint8_t>> pending;
    while (gStop == 0) {
        const Clock::time_point now = Clock::now();
        while (!pending.empty() && pending.begin()->first <= now) {
            const std::vector<uint8_t>& frame = pending.begin()->second;
            if (send(fd, frame.data(), frame.size(), 0) < 0) {
                std::fprintf(stderr, "zubisim: send failed: %s\n", std::strerror(errno));
            }
            pending.erase(pending.begin());
        }
        const auto wait = pending.empty()
                              ? std::chrono::nanoseconds(std::chrono::milliseconds(200))
                              : std::max(std::chrono::nanoseconds(0), pending.begin()->first - now);
        const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                               static_cast<long>(wait.count() % 1000000000)};
        pollfd p{fd, POLLIN, 0};
        if (ppoll(&p, 1, &timeout, nullptr) <= 0) {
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
        const Clock::time_point arrival = Clock::now();
        const int64_t arrivalMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(arrival.time_since_epoch()).count();
        if (record.is_open()) {
            Record(record, std::span<const uint8_t>(buffer, static_cast<size_t>(got)), devices);
        }
        for (SimDevice& device : devices) {
            for (SimOutFrame& out :
                 device.OnFrame(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), arrivalMs)) {
                pending.emplace(arrival + std::chrono::milliseconds(out.atMs - arrivalMs),
                                std::move(out.bytes));
            }
        }
    }
    close(fd);
    return 0;
}
