#define _GNU_SOURCE
#include "rawsock_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/* Only frames of our own protocol reach the socket: LLC AA AA 03 (a DSAP of AB too) and SNAP
 * 0A 3D 6C 00 00. The filter is locked, so a descriptor handed out by the helper cannot be turned
 * into a general sniffer. */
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

int zubi_open_packet_socket(const char* ifname) {
    if (ifname == NULL || strlen(ifname) == 0 || strlen(ifname) >= IFNAMSIZ) {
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
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    struct sockaddr_ll address;
    memset(&address, 0, sizeof address);
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_802_2);
    address.sll_ifindex = (int)ifindex;
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int zubi_open_icmp_socket(void) {
    return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
}

static int receive_descriptor(int channel, int* error_code) {
    int code = EIO;
    char control[CMSG_SPACE(sizeof(int))];
    memset(control, 0, sizeof control);
    struct iovec part = {&code, sizeof code};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof code) {
        *error_code = EIO;
        return -1;
    }
    int fd = -1;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != NULL; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int))) {
            memcpy(&fd, CMSG_DATA(c), sizeof fd);
        }
    }
    *error_code = code;
    if (code != 0 && fd >= 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

int zubi_rawsock_request(const char* helper_path, const char* kind, const char* ifname) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    /* dup2 clears close-on-exec on the helper's copy only. */
    posix_spawn_file_actions_adddup2(&actions, pair[1], ZUBI_RAWSOCK_FD);
    char* argv[4] = {(char*)"zubi-rawsock", (char*)kind, (char*)ifname, NULL};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper_path, &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        errno = spawned == ENOENT || spawned == EACCES ? EPERM : spawned;
        return -1;
    }
    int code = EIO;
    const int fd = receive_descriptor(pair[0], &code);
    close(pair[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        errno = code != 0 ? code : EIO;
        return -1;
    }
    return fd;
}
