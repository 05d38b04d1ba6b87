/* libzubisupp.so over AF_PACKET. Adapters are the Ethernet-type interfaces of /sys/class/net; the
 * description (the key the program opens an adapter by) is the interface name. */
#define _GNU_SOURCE
#include "zubisupp.h"

#include "rawsock_client.h"

/* net/if.h before the kernel headers, which then leave its definitions alone. */
#include <net/if.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <libgen.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <linux/wireless.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define ZUBISUPP_VERSION 0x00010000
#define MAX_ADAPTERS 64

#define EXPORT __attribute__((visibility("default")))

struct adapter {
    char name[IFNAMSIZ];
    int fd;
};

/* The list only grows, so an index handed out once names the same interface for the whole process. */
static struct adapter adapters[MAX_ADAPTERS];
static int adapter_count;

static struct adapter* adapter_at(int32_t index) {
    if (index < 0 || index >= adapter_count) {
        errno = ENODEV;
        return NULL;
    }
    return &adapters[index];
}

/* Reads a small sysfs attribute of an interface into buffer, without the trailing newline. */
static int read_attribute(const char* ifname, const char* attribute, char* buffer, size_t size) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "/sys/class/net/%s/%s", ifname, attribute);
    FILE* file = fopen(path, "re");
    if (file == NULL) {
        return 0;
    }
    const int ok = fgets(buffer, (int)size, file) != NULL;
    fclose(file);
    if (!ok) {
        errno = EIO;
        return 0;
    }
    buffer[strcspn(buffer, "\n")] = '\0';
    return 1;
}

static int attribute_exists(const char* ifname, const char* entry) {
    char path[PATH_MAX];
    struct stat info;
    snprintf(path, sizeof path, "/sys/class/net/%s/%s", ifname, entry);
    return stat(path, &info) == 0;
}

static int parse_mac(const char* text, uint8_t* mac) {
    unsigned int b[6];
    char tail;
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6) {
        return 0;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = (uint8_t)b[i];
    }
    return 1;
}

static int is_ethernet(const char* ifname) {
    char text[64];
    uint8_t mac[6];
    if (strcmp(ifname, "lo") == 0 || !read_attribute(ifname, "type", text, sizeof text) ||
        strcmp(text, "1") != 0) {
        return 0;
    }
    return read_attribute(ifname, "address", text, sizeof text) && parse_mac(text, mac);
}

static int copy_text(const char* text, char* buffer, int32_t size) {
    if (buffer == NULL || size <= 0) {
        errno = EINVAL;
        return 0;
    }
    snprintf(buffer, (size_t)size, "%s", text);
    return 1;
}

static int compare_names(const void* a, const void* b) {
    return strcmp(*(char* const*)a, *(char* const*)b);
}

EXPORT int32_t ZUBISUPP_GetVersion(void) {
    return ZUBISUPP_VERSION;
}

EXPORT int32_t ZUBISUPP_ScanForEthernetAdapters(int32_t* count, int32_t rescan) {
    (void)rescan; /* every scan reads the system anew */
    if (count == NULL) {
        errno = EINVAL;
        return 0;
    }
    DIR* dir = opendir("/sys/class/net");
    if (dir == NULL) {
        return 0;
    }
    char* found[MAX_ADAPTERS];
    int found_count = 0;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL && found_count < MAX_ADAPTERS) {
        if (entry->d_name[0] == '.' || strlen(entry->d_name) >= IFNAMSIZ || !is_ethernet(entry->d_name)) {
            continue;
        }
        int known = 0;
        for (int i = 0; i < adapter_count; ++i) {
            known |= strcmp(adapters[i].name, entry->d_name) == 0;
        }
        if (!known) {
            found[found_count++] = strdup(entry->d_name);
        }
    }
    closedir(dir);
    /* New adapters join in name order, so a scan's result does not depend on directory order. */
    qsort(found, (size_t)found_count, sizeof found[0], compare_names);
    for (int i = 0; i < found_count; ++i) {
        if (found[i] != NULL && adapter_count < MAX_ADAPTERS) {
            snprintf(adapters[adapter_count].name, IFNAMSIZ, "%s", found[i]);
            adapters[adapter_count].fd = -1;
            ++adapter_count;
        }
        free(found[i]);
    }
    *count = adapter_count;
    return 1;
}

EXPORT int32_t ZUBISUPP_GetAdapterDesc(int32_t index, char* buffer, int32_t size) {
    struct adapter* a = adapter_at(index);
    return a != NULL && copy_text(a->name, buffer, size);
}

EXPORT int32_t ZUBISUPP_GetAdapterName(int32_t index, char* buffer, int32_t size) {
    struct adapter* a = adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    char link[PATH_MAX];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/sys/class/net/%s/device/driver", a->name);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return copy_text(a->name, buffer, size);
    }
    target[length] = '\0';
    char text[IFNAMSIZ + PATH_MAX + 4];
    snprintf(text, sizeof text, "%s (%s)", a->name, basename(target));
    return copy_text(text, buffer, size);
}

EXPORT int32_t ZUBISUPP_GetAdapterMacAddress(int32_t index, uint8_t* mac) {
    struct adapter* a = adapter_at(index);
    char text[64];
    if (a == NULL || mac == NULL || !read_attribute(a->name, "address", text, sizeof text)) {
        return 0;
    }
    if (!parse_mac(text, mac)) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

EXPORT int32_t ZUBISUPP_IsAdapterConnected(int32_t index, int32_t* status) {
    struct adapter* a = adapter_at(index);
    char state[32];
    char carrier[8] = "";
    if (a == NULL || status == NULL || !read_attribute(a->name, "operstate", state, sizeof state)) {
        return 0;
    }
    /* Some drivers never report an operational state; a carrier then means connected. */
    const int up = strcmp(state, "up") == 0 ||
                   (strcmp(state, "unknown") == 0 &&
                    read_attribute(a->name, "carrier", carrier, sizeof carrier) && strcmp(carrier, "1") == 0);
    *status = up ? ZUBISUPP_CONNECTED : ZUBISUPP_DISCONNECTED;
    return 1;
}

EXPORT int32_t ZUBISUPP_HasAdapterIP(int32_t index, int32_t* flag) {
    struct adapter* a = adapter_at(index);
    struct ifaddrs* list = NULL;
    if (a == NULL || flag == NULL || getifaddrs(&list) != 0) {
        return 0;
    }
    *flag = 0;
    for (struct ifaddrs* i = list; i != NULL; i = i->ifa_next) {
        if (i->ifa_addr != NULL && i->ifa_addr->sa_family == AF_INET && strcmp(i->ifa_name, a->name) == 0) {
            *flag = 1;
        }
    }
    freeifaddrs(list);
    return 1;
}

EXPORT int32_t ZUBISUPP_IsWlanAdapter(int32_t index, int32_t* flag) {
    struct adapter* a = adapter_at(index);
    if (a == NULL || flag == NULL) {
        return 0;
    }
    *flag = attribute_exists(a->name, "wireless") || attribute_exists(a->name, "phy80211");
    return 1;
}

EXPORT int32_t ZUBISUPP_GetSSID(int32_t index, int32_t* length, char* buffer) {
    struct adapter* a = adapter_at(index);
    if (a == NULL || length == NULL || buffer == NULL) {
        return 0;
    }
    char essid[IW_ESSID_MAX_SIZE + 1];
    memset(essid, 0, sizeof essid);
    struct iwreq request;
    memset(&request, 0, sizeof request);
    snprintf(request.ifr_name, IFNAMSIZ, "%s", a->name);
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    const int ok = ioctl(fd, SIOCGIWESSID, &request) == 0;
    const int saved = errno;
    close(fd);
    if (!ok) {
        errno = saved;
        return 0;
    }
    /* The caller's buffer has 33 bytes: at most 32 name bytes and the NUL. */
    int32_t n = request.u.essid.length;
    if (n < 0) {
        n = 0;
    }
    if (n > IW_ESSID_MAX_SIZE) {
        n = IW_ESSID_MAX_SIZE;
    }
    memcpy(buffer, essid, (size_t)n);
    buffer[n] = '\0';
    *length = n;
    return 1;
}

/* The helper beside this library (the program folder). */
static int helper_path(char* path, size_t size) {
    Dl_info info;
    if (dladdr((void*)&ZUBISUPP_GetVersion, &info) == 0 || info.dli_fname == NULL) {
        return 0;
    }
    char copy[PATH_MAX];
    snprintf(copy, sizeof copy, "%s", info.dli_fname);
    snprintf(path, size, "%s/zubi-rawsock", dirname(copy));
    return 1;
}

EXPORT int32_t ZUBISUPP_OpenAdapter(int32_t index) {
    struct adapter* a = adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    if (a->fd >= 0) {
        return 1;
    }
    /* A process with the capability (root) opens the socket itself; any other gets a relay through
     * the helper, which never hands the socket out. */
    int fd = zubi_open_adapter_socket(a->name);
    if (fd < 0 && (errno == EPERM || errno == EACCES)) {
        char path[PATH_MAX];
        if (!helper_path(path, sizeof path)) {
            errno = ENOENT;
            return 0;
        }
        fd = zubi_rawsock_relay(path, a->name);
        if (fd < 0 && (errno == EPERM || errno == EACCES || errno == ENOENT)) {
            const int refused = errno;
            fprintf(stderr,
                    "libzubisupp: raw network access refused (%s); grant it with: sudo setcap cap_net_raw+ep "
                    "'%s'\n",
                    strerror(refused), path);
            errno = refused;
        }
    }
    if (fd < 0) {
        return 0;
    }
    a->fd = fd;
    return 1;
}

EXPORT int32_t ZUBISUPP_CloseAdapter(int32_t index) {
    struct adapter* a = adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    if (a->fd < 0) {
        errno = EBADF;
        return 0;
    }
    zubi_close_adapter_socket(a->fd);
    a->fd = -1;
    return 1;
}

EXPORT int32_t ZUBISUPP_IsOpen(int32_t index) {
    struct adapter* a = adapter_at(index);
    return a != NULL && a->fd >= 0;
}

static struct adapter* open_adapter_at(int32_t index) {
    struct adapter* a = adapter_at(index);
    if (a != NULL && a->fd < 0) {
        errno = EBADF;
        return NULL;
    }
    return a;
}

EXPORT int32_t ZUBISUPP_SendRawPacket(int32_t index, int32_t length, const uint8_t* frame) {
    struct adapter* a = open_adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    if (frame == NULL || length < 14 || length > ZUBISUPP_MAX_FRAME) {
        errno = EINVAL;
        return 0;
    }
    ssize_t sent;
    do {
        sent = send(a->fd, frame, (size_t)length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != length) {
        if (sent >= 0) {
            errno = EIO;
        }
        return 0;
    }
    return 1;
}

EXPORT int32_t ZUBISUPP_ReceiveRawPacket(int32_t index, int32_t* noFrame, int32_t* length, uint8_t* buffer) {
    struct adapter* a = open_adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    if (noFrame == NULL || length == NULL || buffer == NULL) {
        errno = EINVAL;
        return 0;
    }
    for (;;) {
        /* A relay names no sender: its frames are the host's own, already sorted by the helper. */
        struct sockaddr_ll from;
        memset(&from, 0, sizeof from);
        from.sll_pkttype = PACKET_HOST;
        socklen_t from_length = sizeof from;
        const ssize_t got = recvfrom(a->fd, buffer, ZUBISUPP_MAX_FRAME, MSG_DONTWAIT | MSG_TRUNC,
                                     (struct sockaddr*)&from, &from_length);
        if (got == 0) {
            /* Only a relay whose helper has ended reads nothing. */
            errno = EPIPE;
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                *noFrame = 1;
                *length = 0;
                return 1;
            }
            return 0;
        }
        /* Frames we sent ourselves, frames for other hosts and frames too long for the buffer are
         * nobody's answer: skip them. */
        if (from.sll_pkttype == PACKET_OUTGOING || from.sll_pkttype == PACKET_OTHERHOST ||
            got > ZUBISUPP_MAX_FRAME) {
            continue;
        }
        *noFrame = 0;
        *length = (int32_t)got;
        return 1;
    }
}

EXPORT int32_t ZUBISUPP_WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready) {
    struct adapter* a = open_adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    if (ready == NULL) {
        errno = EINVAL;
        return 0;
    }
    struct pollfd p = {a->fd, POLLIN, 0};
    int result;
    do {
        result = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return 0;
    }
    *ready = result > 0 && (p.revents & POLLIN) != 0;
    return 1;
}

static int32_t not_supported(void) {
    errno = ENOTSUP;
    return 0;
}

EXPORT int32_t ZUBISUPP_SetOid(int32_t index, uint32_t oid, uint8_t* buffer, int32_t length) {
    (void)index, (void)oid, (void)buffer, (void)length;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_GetOid(int32_t index, uint32_t oid, uint8_t* buffer, int32_t length) {
    (void)index, (void)oid, (void)buffer, (void)length;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_GetEncryptionStatus(int32_t index, int32_t* status) {
    (void)index, (void)status;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_SetEncryptionStatus(int32_t index, int32_t status) {
    (void)index, (void)status;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_GetInfrastructureMode(int32_t index, int32_t* mode) {
    (void)index, (void)mode;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_GetAuthenticationMode(int32_t index, int32_t* mode) {
    (void)index, (void)mode;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_SetAuthenticationMode(int32_t index, int32_t mode) {
    (void)index, (void)mode;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_SetWEP(int32_t index, int32_t keyIndex, int32_t keyLength, const uint8_t* key) {
    (void)index, (void)keyIndex, (void)keyLength, (void)key;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_SetSSID(int32_t index, int32_t length, const char* name) {
    (void)index, (void)length, (void)name;
    return not_supported();
}
EXPORT int32_t ZUBISUPP_IsWindowsXP(void) {
    return 0;
}
