/*
 * Sends one ICMP echo at a time and waits for its answer, turns dotted text into address values
 * and lists the PC's own IPv4 addresses. An echo first passes the checks on program end, text and
 * target; then it goes out on the system's ping socket, or through the helper program when this
 * process lacks the permission for one. Both ways fill the same reply, whose Status decides
 * whether the caller gets the round trip or the negated status. Only the sequence number of the
 * socket way changes from call to call.
 */
#include "modPing.h"

#include "DottedAddress.h"
#include "LinkSeams.h"
#include "ProgramFolder.h"
#include "RawAccess.h"
#include "basDebug.h"
#include "rawsock_client.h"

#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace modPing {

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("modPing")};
constexpr int kTimeoutMs = ZUBI_ECHO_TIMEOUT_MS;
constexpr char kEchoData[] = ZUBI_ECHO_DATA; // sent without its NUL

// The Internet checksum: 16-bit words, high byte first, are summed, the carries are added back in
// and the result is complemented. The bytes 08 00 alone sum to 0x0800 and give 0xF7FF.
uint16_t Checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    }
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (length % 2 != 0) {
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    }
    // One fold can itself carry, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// One echo through the helper, for a process that may not open a ping socket: it sends the request
// itself and answers only whether the reply came.
void EchoThroughHelper(const QString& dotted, IcmpEchoReply& reply) {
    const QByteArray helper = QFile::encodeName(ProgramFolder::File(QStringLiteral("zubi-rawsock")));
    int32_t rtt = 0;
    const int answered = zubi_echo(helper.constData(), dotted.toLatin1().constData(), &rtt);
    if (answered < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int code = errno;
        const QString hint = RawAccess::Hint(RawAccess::FromErrorCode(code), QFile::decodeName(helper));
        StatusDisplay(QStringLiteral("SendEcho: no echo request may be sent (%1)")
                              .arg(QString::fromLocal8Bit(std::strerror(code))) +
                          (hint.isEmpty() ? QString() : QStringLiteral(". ") + hint),
                      basDebug::WARNING);
        reply.Status = kStatusGeneralFailure;
        return;
    }
    reply.Status = answered != 0 ? 0 : kStatusTimedOut;
    reply.RoundTripTime = answered != 0 ? rtt : 0;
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

// Each failure sets a non-zero Status, as the 0 of the freshly reset reply would read as an
// answered echo. An answer within the first millisecond returns 0, so zero or more is success and
// a negative result is failure, such as -11010 for a time-out.
int32_t SendEcho(const QString& address, IcmpEchoReply& reply) {
    reply = IcmpEchoReply{};
    if (ProgramEnding()) {
        StatusDisplay(QStringLiteral("SendEcho: the program is ending; no echo sent to '%1'.").arg(address),
                      basDebug::TRACE);
        reply.Status = kStatusRefused;
        return -reply.Status;
    }
    int32_t value = 0;
    if (!DottedIPToLong(address, value)) {
        StatusDisplay(
            QStringLiteral("SendEcho: '%1' is not a dotted IPv4 address; no echo sent.").arg(address),
            basDebug::WARNING);
        reply.Status = kStatusRefused;
        return -reply.Status;
    }
    // The text is built anew from the value, so blanks that the parser accepts do not reach the
    // calls below. Unsigned, so that the shift by 24 brings in no sign bits.
    const uint32_t bits = static_cast<uint32_t>(value);
    // The first number goes first on the wire.
    const QString dotted = QStringLiteral("%1.%2.%3.%4")
                               .arg(bits & 0xFF)
                               .arg((bits >> 8) & 0xFF)
                               .arg((bits >> 16) & 0xFF)
                               .arg(bits >> 24);
    in_addr_t target = 0;
    if (zubi_echo_target(dotted.toLatin1().constData(), &target) == 0) {
        StatusDisplay(
            QStringLiteral("SendEcho: '%1' is a broadcast, multicast or unspecified address; no echo sent.")
                .arg(address),
            basDebug::WARNING);
        reply.Status = kStatusRefused;
        return -reply.Status;
    }

    // The system's ping socket where it allows one; otherwise the helper.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        // Only a missing permission leads to the helper; any other socket error ends the echo as a
        // general failure. There is no descriptor to close on this way out.
        if (errno == EPERM || errno == EACCES) {
            EchoThroughHelper(dotted, reply);
        } else {
            reply.Status = kStatusGeneralFailure;
        }
        return reply.Status == 0 ? reply.RoundTripTime : -reply.Status;
    }
    static uint16_t sequence = 0;
    // Tells the reply to this request from one to an earlier request; after 65535 comes 0.
    const uint16_t seq = ++sequence;
    const uint16_t id = static_cast<uint16_t>(getpid());
    // Eight bytes of header and then the data. The zeros matter: they are the code of an echo
    // request and the empty checksum field.
    uint8_t packet[8 + sizeof kEchoData - 1] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(seq >> 8);
    packet[7] = static_cast<uint8_t>(seq);
    std::memcpy(packet + 8, kEchoData, sizeof kEchoData - 1);
    // Must come after all other fields are filled and while bytes 2 and 3 are still zero, or the
    // sum would be wrong.
    const uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    const auto start = std::chrono::steady_clock::now();
    // Stands until sendto has taken the whole packet; from then on the failure is a time-out,
    // until a matching reply clears it.
    reply.Status = kStatusGeneralFailure;
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof packet)) {
        // A ping socket's echoes carry the socket's own identifier instead of ours.
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
        // The system gives an unbound ping socket its identifier with the first send, so it is
        // read only now. It comes as the port, in network order, and is turned round to compare
        // with gotId.
        const uint16_t expectedId = ntohs(local.sin_port);
        reply.Status = kStatusTimedOut;
        for (;;) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            // The time counts from before the send, and poll gets only what is left of it: after
            // 150 ms of other packets, 50 of the 200. This check alone ends the wait without an
            // answer; a poll that times out or is interrupted comes back to it.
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
            // Does not block, so a datagram that is gone after poll reported it cannot hold the
            // loop beyond its time.
            const ssize_t got =
                recvfrom(fd, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got <= 0) {
                continue;
            }
            // A ping socket's datagram is the ICMP message alone.
            if (got < 8) {
                continue;
            }
            const uint16_t gotId = static_cast<uint16_t>(in[4] << 8 | in[5]);
            const uint16_t gotSeq = static_cast<uint16_t>(in[6] << 8 | in[7]);
            // Kind, identifier, sequence number and sender must all match; any other message is
            // dropped and the wait goes on.
            if (in[0] == ICMP_ECHOREPLY && gotId == expectedId && gotSeq == seq &&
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

// One value for each IPv4 address, so an interface with two adds two; loopback is not filtered
// out.
std::vector<int32_t> LocalAddresses() {
    std::vector<int32_t> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        StatusDisplay(QStringLiteral("LocalAddresses: the PC's addresses cannot be read (%1).")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))),
                      basDebug::WARNING);
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null pointer here, and entries of other families
        // do not have the layout of sockaddr_in.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        // In network order the first number comes first, as in an address value's lowest byte.
        uint8_t bytes[4];
        std::memcpy(bytes, &address.sin_addr.s_addr, sizeof bytes);
        addresses.push_back(static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | bytes[1] << 8 |
                                                 bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24));
    }
    freeifaddrs(list);
    return addresses;
}

bool StartWinsock() {
    return true;
}
bool StopWinsock() {
    return true;
}

} // namespace modPing
