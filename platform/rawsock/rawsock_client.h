/* Raw network access for the program. A process that holds CAP_NET_RAW (root) opens its sockets
 * directly; any other process goes through the zubi-rawsock helper, which holds the capability as a
 * file capability, opens the socket itself and never hands it out: it relays the frames a PC sends
 * and the devices' frames over a socket pair, or performs one echo request and answers yes or no. */
#ifndef ZUBI_RAWSOCK_CLIENT_H
#define ZUBI_RAWSOCK_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest frame that travels: 14 bytes of 802.3 header and 1500 of data. */
#define ZUBI_MAX_FRAME 1514
/* The echo request's data, sent without its NUL, and how long its reply is awaited. */
#define ZUBI_ECHO_DATA "Echo This"
#define ZUBI_ECHO_TIMEOUT_MS 200
/* Descriptor of the helper's socket pair end. */
#define ZUBI_RAWSOCK_FD 3

/* An AF_PACKET raw socket bound to the interface for 802.2 LLC frames, receiving only frames with
 * the devices' LLC/SNAP headers (a locked filter); -1 with errno on failure. */
int zubi_open_packet_socket(const char* ifname);

/* Whether ifname names an Ethernet interface of this network namespace other than loopback; its
 * index and address on success. Fails with EINVAL (not a plain interface name: 1 to 15 bytes without
 * ":", "/", blank or control character), ENODEV (no such interface) or EPROTONOSUPPORT (loopback or
 * another link type). */
int zubi_ethernet_interface(const char* ifname, unsigned int* ifindex, uint8_t mac[6]);

/* The socket an open adapter reads and writes: zubi_open_packet_socket on an Ethernet interface,
 * member of the discovery group only, blind to its own outgoing frames, non-blocking. */
int zubi_open_adapter_socket(const char* ifname);

/* What becomes of a frame the program wants sent. Only a frame that a PC sends goes out: an 802.3
 * frame of at most ZUBI_MAX_FRAME bytes whose length field matches, LLC AA AA 03, our SNAP header,
 * version word 08 00, type READ, WRITE, ACK or DOWNLOAD_DATA (the modified-SNAP flag the only other
 * bit), response code 0, a payload length that matches, and as destination one device or, for a
 * READ only, the discovery group. Never a device's answer. */
enum zubi_outgoing {
    ZUBI_OUTGOING_SEND,         /* such a frame, with mac as its source and as its sender */
    ZUBI_OUTGOING_OTHER_SOURCE, /* such a frame, but from another address */
    ZUBI_OUTGOING_REFUSED,      /* no frame a PC sends */
};
enum zubi_outgoing zubi_outgoing_frame(const uint8_t* frame, size_t length, const uint8_t mac[6]);

/* Starts the helper at helper_path relaying frames of ifname and returns the program's end of the
 * socket pair (SOCK_SEQPACKET, non-blocking): each message one whole frame. -1 with errno on
 * failure: ENOENT no helper, EACCES this user may not run it, EPERM it lacks its capability, or the
 * helper's refusal of the interface. */
int zubi_rawsock_relay(const char* helper_path, const char* ifname);

/* Closes an adapter socket; for a relay, also waits for its helper to end. */
void zubi_close_adapter_socket(int fd);

/* Whether address (dotted IPv4 text) is one unicast address that an echo request may go to. */
int zubi_echo_target(const char* address, uint32_t* target);

/* One echo request with ZUBI_ECHO_DATA to address over a raw ICMP socket of this process, or through
 * the helper when the process may not open one. 1 answered (*rtt_ms set), 0 unanswered, -1 with
 * errno when it could not be sent (the codes of zubi_rawsock_relay, EINVAL for a refused target). */
int zubi_echo(const char* helper_path, const char* address, int32_t* rtt_ms);
/* The echo itself, on a raw ICMP socket already open. */
int zubi_echo_on_socket(int fd, uint32_t target, uint16_t id, int32_t* rtt_ms);

#ifdef __cplusplus
}
#endif

#endif
