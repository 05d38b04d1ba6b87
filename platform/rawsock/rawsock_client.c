#define _GNU_SOURCE
#include "rawsock_client.h"

#include "rawsock_answer.h"

/* net/if.h before the kernel headers, which then leave its definitions alone. */
#include <net/if.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const uint8_t llc_header[3] = {0xAA, 0xAA, 0x03};
static const uint8_t snap_header[5] = {0x0A, 0x3D, 0x6C, 0x00, 0x00};
static const uint8_t discovery_group[6] = {0x0B, 0x3D, 0x6C, 0x00, 0x01, 0x00};

/* The frame a PC sends: version 8's command header after LLC and SNAP, and where its fields lie. */
#define VERSION_AT 22
#define TYPE_AT 24
#define RESPONSE_CODE_AT 27
#define PAYLOAD_LENGTH_AT 28
#define SENDER_AT 30
#define PAYLOAD_AT 36
#define TYPE_MASK 0x07
#define TYPE_READ 0
#define TYPE_WRITE 1
#define TYPE_ACK 3
#define TYPE_DOWNLOAD_DATA 4
/* The one flag the PC's writer may add; the loader flag 0x80 is a device's. */
#define FLAG_MODIFIED_SNAP 0x40

/* How long the program waits for the helper's first answer; an open or an echo takes far less. */
#define HELPER_ANSWER_TIMEOUT_MS 5000

static void close_keeping_errno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

/* Only frames of our own protocol reach the socket: LLC AA AA 03 (a DSAP of AB too) and SNAP
 * 0A 3D 6C 00 00. The filter is locked, so nobody can widen what the socket receives. */
static int attach_protocol_filter(int fd) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 14),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xAA, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xAB, 0, 7),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 15),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xAA03, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 17),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0A3D6C00, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 21),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x00, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    struct sock_fprog program = {(unsigned short)(sizeof code / sizeof code[0]), code};
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        return -1;
    }
    return setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &one, sizeof one);
}

/* A name as the kernel gives one interface: 1 to 15 bytes, no ":" (the interface ioctls would take
 * "eth0:x" as eth0), no "/", blank or control character, and neither "." nor "..". */
static int plain_interface_name(const char* ifname) {
    const size_t length = ifname != NULL ? strnlen(ifname, IFNAMSIZ) : 0;
    if (length == 0 || length >= IFNAMSIZ || strcmp(ifname, ".") == 0 || strcmp(ifname, "..") == 0) {
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)ifname[i];
        if (c <= ' ' || c == 0x7F || c == ':' || c == '/') {
            return 0;
        }
    }
    return 1;
}

int zubi_open_packet_socket(const char* ifname) {
    if (!plain_interface_name(ifname)) {
        errno = EINVAL;
        return -1;
    }
    const unsigned int ifindex = if_nametoindex(ifname);
    if (ifindex == 0) {
        return -1;
    }
    /* Protocol 0 receives nothing until the bind names 802.2: no frame of another interface slips in. */
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (attach_protocol_filter(fd) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    struct sockaddr_ll address;
    memset(&address, 0, sizeof address);
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_802_2);
    address.sll_ifindex = (int)ifindex;
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

int zubi_ethernet_interface(const char* ifname, unsigned int* ifindex, uint8_t mac[6]) {
    if (!plain_interface_name(ifname)) {
        errno = EINVAL;
        return 0;
    }
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return 0;
    }
    struct ifreq request;
    memset(&request, 0, sizeof request);
    memcpy(request.ifr_name, ifname, strlen(ifname));
    int ok = ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    const int loopback = ok && (request.ifr_flags & IFF_LOOPBACK) != 0;
    ok = ok && ioctl(probe, SIOCGIFHWADDR, &request) == 0;
    const int saved = errno;
    close(probe);
    if (!ok) {
        errno = saved == ENXIO || saved == ENODEV ? ENODEV : saved;
        return 0;
    }
    if (loopback || request.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
        errno = EPROTONOSUPPORT;
        return 0;
    }
    const unsigned int index = if_nametoindex(ifname);
    if (index == 0) {
        errno = ENODEV;
        return 0;
    }
    if (ifindex != NULL) {
        *ifindex = index;
    }
    if (mac != NULL) {
        memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    }
    return 1;
}

int zubi_open_adapter_socket(const char* ifname) {
    unsigned int ifindex = 0;
    if (!zubi_ethernet_interface(ifname, &ifindex, NULL)) {
        return -1;
    }
    const int fd = zubi_open_packet_socket(ifname);
    if (fd < 0) {
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    /* Frames sent to the discovery group too, in case a device answers there; an interface that
     * refuses the membership still serves every frame sent to its own address. Never promiscuous. */
    struct packet_mreq group;
    memset(&group, 0, sizeof group);
    group.mr_ifindex = (int)ifindex;
    group.mr_type = PACKET_MR_MULTICAST;
    group.mr_alen = 6;
    memcpy(group.mr_address, discovery_group, 6);
    (void)setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &group, sizeof group);
#ifdef PACKET_IGNORE_OUTGOING
    /* Our own frames must never come back as if a device had sent them. */
    const int one = 1;
    (void)setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
#endif
    return fd;
}

static uint16_t little_endian_at(const uint8_t* frame, size_t at) {
    return (uint16_t)(frame[at] | frame[at + 1] << 8);
}

enum zubi_outgoing zubi_outgoing_frame(const uint8_t* frame, size_t length, const uint8_t mac[6]) {
    if (frame == NULL || length < PAYLOAD_AT || length > ZUBI_MAX_FRAME) {
        return ZUBI_OUTGOING_REFUSED;
    }
    const size_t declared = (size_t)frame[12] << 8 | frame[13];
    if (declared != length - 14 || memcmp(frame + 14, llc_header, sizeof llc_header) != 0 ||
        memcmp(frame + 17, snap_header, sizeof snap_header) != 0 || frame[VERSION_AT] != 8 ||
        frame[VERSION_AT + 1] != 0 || frame[RESPONSE_CODE_AT] != 0 ||
        little_endian_at(frame, PAYLOAD_LENGTH_AT) != length - PAYLOAD_AT) {
        return ZUBI_OUTGOING_REFUSED;
    }
    const uint8_t type = frame[TYPE_AT] & TYPE_MASK;
    if ((frame[TYPE_AT] & ~(TYPE_MASK | FLAG_MODIFIED_SNAP)) != 0 ||
        (type != TYPE_READ && type != TYPE_WRITE && type != TYPE_ACK && type != TYPE_DOWNLOAD_DATA)) {
        return ZUBI_OUTGOING_REFUSED;
    }
    /* Discovery reads go to the devices' group, everything else to one device. */
    const int to_group = memcmp(frame, discovery_group, sizeof discovery_group) == 0;
    if (to_group ? type != TYPE_READ : (frame[0] & 0x01) != 0) {
        return ZUBI_OUTGOING_REFUSED;
    }
    /* A device answers the sender named inside the frame, so it must be the source as well. */
    return memcmp(frame + 6, mac, 6) == 0 && memcmp(frame + SENDER_AT, mac, 6) == 0
               ? ZUBI_OUTGOING_SEND
               : ZUBI_OUTGOING_OTHER_SOURCE;
}

/* The helpers started by this process, to be waited for when their socket closes. */
struct relay {
    int fd;
    pid_t pid;
};
static struct relay* relays;
static size_t relay_count;

static void wait_for_helper(pid_t pid) {
    /* It ends as soon as its socket closes; one that does not is not waited for forever. */
    for (int i = 0; i < 1000; ++i) {
        const pid_t done = waitpid(pid, NULL, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return;
        }
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
}

/* Starts the helper with its end of a new socket pair as descriptor 3 and an empty environment. */
static int start_helper(const char* helper_path, const char* mode, const char* argument, pid_t* pid) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    /* dup2 clears close-on-exec on the helper's copy only. */
    posix_spawn_file_actions_adddup2(&actions, pair[1], ZUBI_RAWSOCK_FD);
    char* argv[4] = {(char*)"zubi-rawsock", (char*)mode, (char*)argument, NULL};
    char* envp[1] = {NULL};
    const int spawned = posix_spawn(pid, helper_path, &actions, NULL, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        /* A missing helper and one this user may not run are told apart for the user. */
        errno = spawned == ENOTDIR ? ENOENT : spawned == EPERM ? EACCES : spawned;
        return -1;
    }
    return pair[0];
}

/* The helper's answer, awaited for a bounded time; 0 and the answer, or -1 with errno. */
static int read_answer(int fd, struct zubi_rawsock_answer* answer) {
    struct pollfd p = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, HELPER_ANSWER_TIMEOUT_MS);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        errno = ready == 0 ? ETIMEDOUT : errno;
        return -1;
    }
    ssize_t got;
    do {
        got = recv(fd, answer, sizeof *answer, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof *answer) {
        errno = got < 0 ? errno : EIO;
        return -1;
    }
    if (answer->code != 0) {
        errno = answer->code;
        return -1;
    }
    return 0;
}

int zubi_rawsock_relay(const char* helper_path, const char* ifname) {
    struct relay* grown = realloc(relays, (relay_count + 1) * sizeof *relays);
    if (grown == NULL) {
        errno = ENOMEM;
        return -1;
    }
    relays = grown;
    pid_t pid = 0;
    const int fd = start_helper(helper_path, "relay", ifname, &pid);
    if (fd < 0) {
        return -1;
    }
    struct zubi_rawsock_answer answer;
    int flags = -1;
    if (read_answer(fd, &answer) != 0 || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int saved = errno;
        close(fd);
        wait_for_helper(pid);
        errno = saved;
        return -1;
    }
    relays[relay_count].fd = fd;
    relays[relay_count].pid = pid;
    ++relay_count;
    return fd;
}

void zubi_close_adapter_socket(int fd) {
    close(fd);
    for (size_t i = 0; i < relay_count; ++i) {
        if (relays[i].fd == fd) {
            const pid_t pid = relays[i].pid;
            relays[i] = relays[--relay_count];
            if (relay_count == 0) {
                /* Nothing of the table outlives its last relay (the library may be unloaded next). */
                free(relays);
                relays = NULL;
            }
            wait_for_helper(pid);
            return;
        }
    }
}

static in_addr_t address_of(const struct sockaddr* address) {
    return ((const struct sockaddr_in*)(const void*)address)->sin_addr.s_addr;
}

/* A broadcast address of one of this machine's networks: the one its interface names, and the one its
 * netmask makes (an address added without a broadcast address names itself as one). */
static int is_local_broadcast(in_addr_t address) {
    struct ifaddrs* list = NULL;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    int found = 0;
    for (struct ifaddrs* i = list; i != NULL; i = i->ifa_next) {
        if (i->ifa_addr == NULL || i->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const in_addr_t own = address_of(i->ifa_addr);
        if ((i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != NULL &&
            address_of(i->ifa_broadaddr) != own) {
            found |= address_of(i->ifa_broadaddr) == address;
        }
        if (i->ifa_netmask != NULL) {
            const uint32_t mask = ntohl(address_of(i->ifa_netmask));
            /* /31 and /32 networks have no broadcast address. */
            found |= mask < 0xFFFFFFFEu && address == htonl(ntohl(own) | ~mask);
        }
    }
    freeifaddrs(list);
    return found;
}

int zubi_echo_target(const char* address, uint32_t* target) {
    struct in_addr parsed;
    if (address == NULL || inet_pton(AF_INET, address, &parsed) != 1) {
        return 0;
    }
    const uint32_t host = ntohl(parsed.s_addr);
    /* 0.x.x.x, multicast, the reserved range with the limited broadcast, a local broadcast. */
    if ((host >> 24) == 0 || (host >> 28) >= 0xE || is_local_broadcast(parsed.s_addr)) {
        return 0;
    }
    if (target != NULL) {
        *target = parsed.s_addr;
    }
    return 1;
}

static uint16_t checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += (uint32_t)(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += (uint32_t)(data[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return (uint16_t)~sum;
}

static int64_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int zubi_echo_on_socket(int fd, uint32_t target, uint16_t id, int32_t* rtt_ms) {
    /* Only echo replies reach the socket; the rest of the machine's ICMP traffic is none of ours. */
    const uint32_t filter = ~(1u << ICMP_ECHOREPLY);
    (void)setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    static uint16_t sequence;
    const uint16_t seq = ++sequence;
    uint8_t packet[8 + sizeof ZUBI_ECHO_DATA - 1];
    memset(packet, 0, sizeof packet);
    packet[0] = ICMP_ECHO;
    packet[4] = (uint8_t)(id >> 8);
    packet[5] = (uint8_t)id;
    packet[6] = (uint8_t)(seq >> 8);
    packet[7] = (uint8_t)seq;
    memcpy(packet + 8, ZUBI_ECHO_DATA, sizeof ZUBI_ECHO_DATA - 1);
    const uint16_t sum = checksum(packet, sizeof packet);
    packet[2] = (uint8_t)(sum >> 8);
    packet[3] = (uint8_t)sum;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    const int64_t start = now_ms();
    if (sendto(fd, packet, sizeof packet, 0, (struct sockaddr*)&to, sizeof to) != (ssize_t)sizeof packet) {
        return -1;
    }
    for (;;) {
        const int64_t elapsed = now_ms() - start;
        if (elapsed >= ZUBI_ECHO_TIMEOUT_MS) {
            return 0;
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)(ZUBI_ECHO_TIMEOUT_MS - elapsed)) <= 0) {
            continue;
        }
        uint8_t in[1500];
        struct sockaddr_in from;
        socklen_t from_length = sizeof from;
        memset(&from, 0, sizeof from);
        const ssize_t got = recvfrom(fd, in, sizeof in, MSG_DONTWAIT, (struct sockaddr*)&from, &from_length);
        if (got <= 0) {
            continue;
        }
        /* A raw socket's datagram starts with the IP header. */
        const size_t at = (size_t)(in[0] & 0x0F) * 4;
        if ((size_t)got < at + 8) {
            continue;
        }
        const uint16_t got_id = (uint16_t)(in[at + 4] << 8 | in[at + 5]);
        const uint16_t got_seq = (uint16_t)(in[at + 6] << 8 | in[at + 7]);
        if (in[at] == ICMP_ECHOREPLY && got_id == id && got_seq == seq && from.sin_addr.s_addr == target) {
            if (rtt_ms != NULL) {
                *rtt_ms = (int32_t)(now_ms() - start);
            }
            return 1;
        }
    }
}

int zubi_echo(const char* helper_path, const char* address, int32_t* rtt_ms) {
    uint32_t target = 0;
    if (!zubi_echo_target(address, &target)) {
        errno = EINVAL;
        return -1;
    }
    const int own = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (own >= 0) {
        const int result = zubi_echo_on_socket(own, target, (uint16_t)getpid(), rtt_ms);
        close_keeping_errno(own);
        return result;
    }
    if (errno != EPERM && errno != EACCES) {
        return -1;
    }
    pid_t pid = 0;
    const int fd = start_helper(helper_path, "echo", address, &pid);
    if (fd < 0) {
        return -1;
    }
    struct zubi_rawsock_answer answer;
    const int read = read_answer(fd, &answer);
    close_keeping_errno(fd);
    const int saved = errno;
    wait_for_helper(pid);
    if (read != 0) {
        errno = saved;
        return -1;
    }
    if (answer.answered && rtt_ms != NULL) {
        *rtt_ms = answer.rtt_ms;
    }
    return answer.answered ? 1 : 0;
}
