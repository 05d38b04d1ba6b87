/* Opening the raw sockets the program needs, directly when the process may, else through the
 * zubi-rawsock helper, which holds CAP_NET_RAW and hands the descriptor back over a Unix socket. */
#ifndef ZUBI_RAWSOCK_CLIENT_H
#define ZUBI_RAWSOCK_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* An AF_PACKET raw socket bound to the interface for 802.2 LLC frames, receiving only frames with
 * the devices' LLC/SNAP headers; -1 with errno on failure. */
int zubi_open_packet_socket(const char* ifname);
/* A raw IPv4 ICMP socket; -1 with errno on failure. */
int zubi_open_icmp_socket(void);
/* Runs the helper at helper_path ("packet" with ifname, or "icmp" with ifname NULL) and returns the
 * descriptor it passes back, or -1 with errno (EPERM when the helper could not open it either). */
int zubi_rawsock_request(const char* helper_path, const char* kind, const char* ifname);

/* Descriptor the helper writes its answer to. */
#define ZUBI_RAWSOCK_FD 3

#ifdef __cplusplus
}
#endif

#endif
