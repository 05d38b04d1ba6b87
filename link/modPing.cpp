#include "modPing.h"

#include "DottedAddress.h"
#include "ProgramFolder.h"
#include "basDebug.h"
#include "rawsock_client.h"

#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace modPing {

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("modPing")};
constexpr int kTimeoutMs = 200;
constexpr char kEchoData[] = "Echo This"; // sent without its NUL

uint16_t Checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// A broadcast address of one of this machine's networks.
bool IsLocalBroadcast(in_addr_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            (i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr) {
            found |= reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr == address;
        }
    }
    freeifaddrs(list);
    return found;
}

// A ping socket when the system allows one, else a raw ICMP socket of our own or from the helper.
int OpenEchoSocket(bool& raw) {
    raw = false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        return fd;
    }
    raw = true;
    fd = zubi_open_icmp_socket();
    if (fd >= 0 || (errno != EPERM && errno != EACCES)) {
        return fd;
    }
    const QByteArray helper = QFile::encodeName(ProgramFolder::File(QStringLiteral("zubi-rawsock")));
    fd = zubi_rawsock_request(helper.constData(), "icmp", nullptr);
    if (fd < 0) {
        StatusDisplay(
            QStringLiteral("SendEcho: no echo socket may be opened; grant raw network access with: sudo "
                           "setcap cap_net_raw+ep '%1'")
                .arg(QString::fromLocal8Bit(helper)),
            basDebug::WARNING);
    }
    return fd;
}
} // namespace

bool DottedIPToLong(const QString& text, int32_t& value) {
    const DottedAddress::Parsed parsed = DottedAddress::Parse(text);
    if (parsed.verdict != DottedAddress::Verdict::Address) {
        return false;
    }
    value = static_cast<int32_t>(parsed.value);
    return true;
}

int32_t SendEcho(const QString& address, IcmpEchoReply& reply) {
    reply = IcmpEchoReply{};
    int32_t value = 0;
    if (!DottedIPToLong(address, value)) {
        StatusDisplay(
            QStringLiteral("SendEcho: '%1' is not a dotted IPv4 address; no echo sent.").arg(address),
            basDebug::WARNING);
        reply.Status = kStatusRefused;
        return -reply.Status;
    }
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    in_addr_t target = 0;
    std::memcpy(&target, bytes, 4); // the first number goes first on the wire
    if (bytes[0] == 0 || bits == 0xFFFFFFFFu || (bytes[0] >= 224 && bytes[0] <= 239) ||
        IsLocalBroadcast(target)) {
        StatusDisplay(
            QStringLiteral("SendEcho: '%1' is a broadcast, multicast or unspecified address; no echo sent.")
                .arg(address),
            basDebug::WARNING);
        reply.Status = kStatusRefused;
        return -reply.Status;
    }

    bool raw = false;
    const int fd = OpenEchoSocket(raw);
    if (fd < 0) {
        reply.Status = kStatusGeneralFailure;
        return -reply.Status;
    }
    static uint16_t sequence = 0;
    const uint16_t seq = ++sequence;
    const uint16_t id = static_cast<uint16_t>(getpid());
    uint8_t packet[8 + sizeof kEchoData - 1] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(seq >> 8);
    packet[7] = static_cast<uint8_t>(seq);
    std::memcpy(packet + 8, kEchoData, sizeof kEchoData - 1);
    const uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    const auto start = std::chrono::steady_clock::now();
    reply.Status = kStatusGeneralFailure;
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof packet)) {
        // A ping socket's echoes carry the socket's own identifier instead of ours.
        uint16_t expectedId = id;
        if (!raw) {
            sockaddr_in local{};
            socklen_t localLength = sizeof local;
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
            expectedId = ntohs(local.sin_port);
        }
        reply.Status = kStatusTimedOut;
        for (;;) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            if (elapsed >= kTimeoutMs) {
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(kTimeoutMs - elapsed)) <= 0) {
                continue;
            }
            uint8_t in[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got =
                recvfrom(fd, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got <= 0) {
                continue;
            }
            size_t at = 0;
            if (raw) {
                const size_t headerLength = static_cast<size_t>(in[0] & 0x0F) * 4;
                if (static_cast<size_t>(got) < headerLength + 8) {
                    continue;
                }
                at = headerLength;
            }
            if (static_cast<size_t>(got) < at + 8) {
                continue;
            }
            const uint16_t gotId = static_cast<uint16_t>(in[at + 4] << 8 | in[at + 5]);
            const uint16_t gotSeq = static_cast<uint16_t>(in[at + 6] << 8 | in[at + 7]);
            if (in[at] == ICMP_ECHOREPLY && gotId == expectedId && gotSeq == seq &&
                from.sin_addr.s_addr == target) {
                reply.Status = 0;
                reply.RoundTripTime =
                    static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
                break;
            }
        }
    }
    close(fd);
    return reply.Status == 0 ? reply.RoundTripTime : -reply.Status;
}

bool StartWinsock() {
    return true;
}
bool StopWinsock() {
    return true;
}

} // namespace modPing
