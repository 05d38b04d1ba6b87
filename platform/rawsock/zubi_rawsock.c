/* zubi-rawsock: holds CAP_NET_RAW as a file capability so that the program never needs it. It opens
 * one raw socket of the two kinds the program uses, passes the descriptor over the Unix socket it was
 * given as descriptor 3, and exits.
 *   zubi-rawsock packet IFNAME   AF_PACKET socket bound to IFNAME for 802.2 LLC frames
 *   zubi-rawsock icmp            raw IPv4 ICMP socket */
#define _GNU_SOURCE
#include "rawsock_client.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static int send_answer(int code, int fd) {
    struct iovec part = {&code, sizeof code};
    char control[CMSG_SPACE(sizeof(int))];
    memset(control, 0, sizeof control);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        struct cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    return sendmsg(ZUBI_RAWSOCK_FD, &message, MSG_NOSIGNAL) == (ssize_t)sizeof code ? 0 : -1;
}

int main(int argc, char** argv) {
    struct stat channel;
    if (fstat(ZUBI_RAWSOCK_FD, &channel) != 0 || !S_ISSOCK(channel.st_mode)) {
        fprintf(stderr,
                "zubi-rawsock: started by the Zubi adapter library only (descriptor %d is no socket)\n",
                ZUBI_RAWSOCK_FD);
        return 2;
    }
    int fd = -1;
    if (argc == 3 && strcmp(argv[1], "packet") == 0) {
        fd = zubi_open_packet_socket(argv[2]);
    } else if (argc == 2 && strcmp(argv[1], "icmp") == 0) {
        fd = zubi_open_icmp_socket();
    } else {
        errno = EINVAL;
    }
    const int code = fd >= 0 ? 0 : (errno != 0 ? errno : EIO);
    const int sent = send_answer(code, fd);
    return sent == 0 && fd >= 0 ? 0 : 1;
}
