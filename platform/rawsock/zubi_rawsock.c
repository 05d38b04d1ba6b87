/* zubi-rawsock: holds CAP_NET_RAW as a file capability so that the program never needs it, and does
 * with it only what the program needs. It never hands a descriptor out. Started by the adapter
 * library with a SOCK_SEQPACKET socket as descriptor 3:
 *   zubi-rawsock relay IFNAME   opens the adapter socket on the Ethernet interface IFNAME, drops every
 *                               capability and relays frames until the program closes its end:
 *                               outgoing only the frames a PC sends, from the interface's current
 *                               address; incoming what the socket's locked filter passes
 *   zubi-rawsock echo ADDRESS   sends one echo request to one unicast address and tells whether the
 *                               matching reply came
 * Its first message is the answer (rawsock_answer.h); in relay mode every later one is a frame. */
#define _GNU_SOURCE
#include "rawsock_answer.h"
#include "rawsock_client.h"

#include <errno.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

static int send_answer(int32_t code, int32_t answered, int32_t rtt_ms) {
    const struct zubi_rawsock_answer answer = {code, answered, rtt_ms};
    return send(ZUBI_RAWSOCK_FD, &answer, sizeof answer, MSG_NOSIGNAL) == (ssize_t)sizeof answer ? 0 : -1;
}

/* Gives up every capability for good: permitted, effective, inheritable and ambient; nothing this
 * process runs could regain one. Checked, since a relay must never run with its capability. */
static int drop_capabilities(void) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    memset(data, 0, sizeof data);
    (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (syscall(SYS_capset, &header, data) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    header.pid = 0;
    if (syscall(SYS_capget, &header, data) != 0) {
        return -1;
    }
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
        if (data[i].effective != 0 || data[i].permitted != 0 || data[i].inheritable != 0) {
            errno = EPERM;
            return -1;
        }
    }
    return 0;
}

/* After the one privileged step, the socket's open: a failure is answered, else every capability
 * goes before the socket is used. 0 when it may be used. */
static int confine(int fd) {
    if (fd < 0) {
        send_answer(errno != 0 ? errno : EIO, 0, 0);
        return -1;
    }
    if (drop_capabilities() != 0) {
        close(fd);
        send_answer(EPERM, 0, 0);
        return -1;
    }
    return 0;
}

/* Whether a frame goes out. The interface's address can change while the relay runs (randomisation,
 * an administrator): each frame is checked against the address the interface has as it is sent, so a
 * frame from an address it no longer has never goes out. */
static int may_send(const char* ifname, unsigned int ifindex, const uint8_t* frame, size_t length) {
    unsigned int index = 0;
    uint8_t now[6];
    return zubi_ethernet_interface(ifname, &index, now) && index == ifindex &&
           zubi_outgoing_frame(frame, length, now) == ZUBI_OUTGOING_SEND;
}

/* Relays until the program's end closes; 0 then, 1 on a failure. */
static int relay(const char* ifname) {
    unsigned int ifindex = 0;
    const int fd = zubi_ethernet_interface(ifname, &ifindex, NULL) ? zubi_open_adapter_socket(ifname) : -1;
    if (confine(fd) != 0 || send_answer(0, 0, 0) != 0) {
        return 1;
    }
    unsigned long refused = 0;
    /* One byte more than the largest frame, so that a longer one shows as longer. */
    uint8_t frame[ZUBI_MAX_FRAME + 1];
    struct pollfd p[2] = {{ZUBI_RAWSOCK_FD, POLLIN, 0}, {fd, POLLIN, 0}};
    int result = 0;
    for (;;) {
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            result = 1;
            break;
        }
        if (p[0].revents != 0) {
            const ssize_t got = recv(ZUBI_RAWSOCK_FD, frame, sizeof frame, MSG_DONTWAIT | MSG_TRUNC);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                break; /* the program closed its end or ended */
            }
            if (got > 0) {
                if (may_send(ifname, ifindex, frame, (size_t)got)) {
                    (void)send(fd, frame, (size_t)got, MSG_DONTWAIT);
                } else {
                    ++refused;
                }
            }
        }
        if ((p[1].revents & POLLIN) != 0) {
            struct sockaddr_ll from;
            socklen_t from_length = sizeof from;
            memset(&from, 0, sizeof from);
            const ssize_t got = recvfrom(fd, frame, sizeof frame, MSG_DONTWAIT | MSG_TRUNC,
                                         (struct sockaddr*)&from, &from_length);
            /* Our own frames and other hosts' frames are nobody's answer; a program that does not
             * read loses frames as a full socket buffer would. */
            if (got > 0 && got <= ZUBI_MAX_FRAME && from.sll_pkttype != PACKET_OUTGOING &&
                from.sll_pkttype != PACKET_OTHERHOST &&
                send(ZUBI_RAWSOCK_FD, frame, (size_t)got, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno == EPIPE) {
                break;
            }
        } else if ((p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            /* A pending error (the interface went down) is read and cleared; the relay goes on. */
            int error = 0;
            socklen_t length = sizeof error;
            (void)getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
    }
    if (refused != 0) {
        fprintf(stderr, "zubi-rawsock: %s: %lu frame(s) refused: not frames a PC sends, from this adapter\n",
                ifname, refused);
    }
    close(fd);
    return result;
}

static int echo(const char* address) {
    uint32_t target = 0;
    if (!zubi_echo_target(address, &target)) {
        send_answer(EINVAL, 0, 0);
        return 1;
    }
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (confine(fd) != 0) {
        return 1;
    }
    int32_t rtt_ms = 0;
    const int answered = zubi_echo_on_socket(fd, target, (uint16_t)getpid(), &rtt_ms);
    if (answered < 0) {
        send_answer(errno != 0 ? errno : EIO, 0, 0);
        return 1;
    }
    return send_answer(0, answered, answered ? rtt_ms : 0) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(ZUBI_RAWSOCK_FD, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        fprintf(stderr,
                "zubi-rawsock: started by the Zubi adapter library only (descriptor %d is no packet socket "
                "pair)\n",
                ZUBI_RAWSOCK_FD);
        return 2;
    }
    /* Nothing but the socket pair is inherited, and nobody may look into this process's memory. */
    (void)close_range(ZUBI_RAWSOCK_FD + 1, ~0U, 0);
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    errno = 0;
    if (argc == 3 && strcmp(argv[1], "relay") == 0) {
        return relay(argv[2]);
    }
    if (argc == 3 && strcmp(argv[1], "echo") == 0) {
        return echo(argv[2]);
    }
    send_answer(EINVAL, 0, 0);
    return 2;
}
