/* libzubisupp.so over AF_PACKET. Adapters are the Ethernet-type interfaces of the process's own
 * network namespace (read over netlink, as getifaddrs does: /sys/class/net shows the namespace of
 * whoever mounted it, which a process started with `unshare -n` does not share); the description
 * (the key the program opens an adapter by) is the interface name. */
#define _GNU_SOURCE
#include "zubisupp.h"

#include "rawsock_client.h"

/* net/if.h before the kernel headers, which then leave its definitions alone. */
#include <net/if.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <libgen.h>
#include <limits.h>
#include <linux/if.h>
#include <linux/if_arp.h>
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

/* Marks the functions a program may call: default visibility keeps them in the library's symbol
   table even when the build hides everything else. */
#define EXPORT __attribute__((visibility("default")))

/* One known interface. The entry owns fd: -1 while the adapter is closed, otherwise the descriptor
   that ZUBISUPP_OpenAdapter stored, either a raw socket or the program's end of a relay. The other
   functions use both kinds alike. */
struct adapter {
    char name[IFNAMSIZ];
    int fd;
};

/* The list only grows, without a bound, so an index handed out once names the same interface for the
 * whole process, also after it went away and came back. Entries are allocated one by one and never
 * move. */
static struct adapter** adapters;
/* Entries in use; the slots from here up to adapter_capacity are allocated but hold nothing yet. */
static int adapter_count;
static int adapter_capacity;

/* Turns a caller's index into its entry. Before the first successful scan the list is empty, so
   even index 0 fails with ENODEV. */
static struct adapter* adapter_at(int32_t index) {
    if (index < 0 || index >= adapter_count) {
        errno = ENODEV;
        return NULL;
    }
    return adapters[index];
}

static int adapter_index_of(const char* name) {
    for (int i = 0; i < adapter_count; ++i) {
        if (strcmp(adapters[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

/* Adds a closed adapter at the end of the list, the only place that keeps earlier indexes valid.
   On failure it returns 0 and leaves the existing entries and their count as they were. */
static int append_adapter(const char* name) {
    if (adapter_count == adapter_capacity) {
        /* Doubling a larger capacity would overflow int, so growth stops here. */
        if (adapter_capacity > INT_MAX / 2) {
            errno = ENOMEM;
            return 0;
        }
        const int capacity = adapter_capacity == 0 ? 16 : adapter_capacity * 2;
        /* The result goes into its own variable because a failed realloc leaves the old array
           allocated, and adapters must still point to it. Capacity runs 16, 32, 64 and so on; only
           the pointers move, so a struct adapter pointer held by a caller survives. */
        struct adapter** grown = realloc(adapters, (size_t)capacity * sizeof *grown);
        if (grown == NULL) {
            return 0;
        }
        adapters = grown;
        adapter_capacity = capacity;
    }
    struct adapter* a = calloc(1, sizeof *a);
    if (a == NULL) {
        return 0;
    }
    snprintf(a->name, IFNAMSIZ, "%s", name);
    /* calloc left 0 here, which is a valid descriptor number; without -1 the new adapter would
       count as open. */
    a->fd = -1;
    adapters[adapter_count++] = a;
    return 1;
}

/* The list goes with the library: when the program unloads it (or ends), nothing is left behind. */
__attribute__((destructor)) static void release_adapters(void) {
    /* Adapters the program left open are closed first; for a relay that also waits for its helper
       to end. */
    for (int i = 0; i < adapter_count; ++i) {
        if (adapters[i]->fd >= 0) {
            zubi_close_adapter_socket(adapters[i]->fd);
        }
        free(adapters[i]);
    }
    free(adapters);
    adapters = NULL;
    adapter_count = 0;
    adapter_capacity = 0;
}

/* The link-layer entry of an interface in this namespace: its hardware address and its flags. */
static int link_of(const char* ifname, uint8_t* mac, unsigned int* flags) {
    /* Searches a fresh getifaddrs list on each call, so the result is the present address and
       flags, not those at scan time. Either output may be NULL when the caller doesn't need it. An
       interface that has gone, or has no six-byte hardware address, gives 0 with ENODEV. */
    struct ifaddrs* list = NULL;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    int found = 0;
    for (struct ifaddrs* i = list; i != NULL && !found; i = i->ifa_next) {
        /* getifaddrs may list an interface without an address, so the NULL test has to come before
           the family is read. */
        if (i->ifa_addr == NULL || i->ifa_addr->sa_family != AF_PACKET || strcmp(i->ifa_name, ifname) != 0) {
            continue;
        }
        const struct sockaddr_ll* link = (const struct sockaddr_ll*)i->ifa_addr;
        if (link->sll_halen != 6) {
            continue;
        }
        if (mac != NULL) {
            memcpy(mac, link->sll_addr, 6);
        }
        if (flags != NULL) {
            *flags = i->ifa_flags;
        }
        found = 1;
    }
    freeifaddrs(list);
    if (!found) {
        errno = ENODEV;
    }
    return found;
}

/* Reads a small sysfs attribute of an interface into buffer, without the trailing newline. */
static int read_attribute(const char* ifname, const char* attribute, char* buffer, size_t size) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "/sys/class/net/%s/%s", ifname, attribute);
    /* The "e" opens the file close-on-exec, so a program started meanwhile doesn't inherit it. */
    FILE* file = fopen(path, "re");
    if (file == NULL) {
        return 0;
    }
    /* An empty attribute counts as a failure just as a read error does, and both are reported as
       EIO. */
    const int ok = fgets(buffer, (int)size, file) != NULL;
    fclose(file);
    if (!ok) {
        errno = EIO;
        return 0;
    }
    /* strcspn yields the position of the newline or, without one, the text's length, so the write
       is harmless in both cases. parse_mac relies on the newline being gone. */
    buffer[strcspn(buffer, "\n")] = '\0';
    return 1;
}

/* stat follows symbolic links, so a link whose target is missing counts as absent. */
static int attribute_exists(const char* ifname, const char* entry) {
    char path[PATH_MAX];
    struct stat info;
    snprintf(path, sizeof path, "/sys/class/net/%s/%s", ifname, entry);
    return stat(path, &info) == 0;
}

static int parse_mac(const char* text, uint8_t* mac) {
    unsigned int b[6];
    char tail;
    /* The trailing %c catches anything after the sixth byte: "00:11:22:33:44:55" converts 6 items
       and is accepted, while a longer "00:11:22:33:44:55:66" converts 7, the second-last colon
       landing in tail, and is refused. */
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6) {
        return 0;
    }
    for (int i = 0; i < 6; ++i) {
        mac[i] = (uint8_t)b[i];
    }
    return 1;
}

/* Whether /sys/class/net describes this namespace's interface of that name: same index and same
 * address. It need not (see the top of this file); then the attributes only it offers stay unknown. */
static int sysfs_describes(const struct adapter* a) {
    char text[64];
    uint8_t ours[6];
    uint8_t theirs[6];
    const unsigned int index = if_nametoindex(a->name);
    /* The index alone proves little, since each namespace numbers its own interfaces and eth0 may
       be 2 in both; hence the address comparison as well. The order matters: text holds the index
       first and is reused for the address once the index has been compared. */
    return index != 0 && read_attribute(a->name, "ifindex", text, sizeof text) &&
           strtoul(text, NULL, 10) == index && link_of(a->name, ours, NULL) &&
           read_attribute(a->name, "address", text, sizeof text) && parse_mac(text, theirs) &&
           memcmp(ours, theirs, 6) == 0;
}

/* Text that doesn't fit is cut and still counts as success: "enp3s0" into a buffer of 4 becomes
   "enp" and the NUL. */
static int copy_text(const char* text, char* buffer, int32_t size) {
    if (buffer == NULL || size <= 0) {
        errno = EINVAL;
        return 0;
    }
    snprintf(buffer, (size_t)size, "%s", text);
    return 1;
}

/* qsort passes pointers to the array's elements, which are themselves char pointers, hence the
   extra dereference. */
static int compare_names(const void* a, const void* b) {
    return strcmp(*(char* const*)a, *(char* const*)b);
}

EXPORT int32_t ZUBISUPP_GetVersion(void) {
    return ZUBISUPP_VERSION;
}

/* Works in two stages: it gathers the names not yet listed, then sorts and appends them. The count
   is that of the whole list, including interfaces that have since gone. With eth0 and wlan0 known
   as 0 and 1, a new enp3s0 becomes 2, although it sorts before them. On failure count is left
   alone, but names already appended stay, and a later scan picks up the rest. */
EXPORT int32_t ZUBISUPP_ScanForEthernetAdapters(int32_t* count, int32_t rescan) {
    (void)rescan; /* every scan reads the system anew */
    if (count == NULL) {
        errno = EINVAL;
        return 0;
    }
    struct ifaddrs* list = NULL;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    char** found = NULL;
    size_t found_count = 0;
    int ok = 1;
    for (struct ifaddrs* i = list; i != NULL && ok; i = i->ifa_next) {
        /* A name of IFNAMSIZ or more characters would be cut when stored and then never match its
           interface again. Names already listed are skipped, so they keep their index. */
        if (i->ifa_addr == NULL || i->ifa_addr->sa_family != AF_PACKET ||
            (i->ifa_flags & IFF_LOOPBACK) != 0 || strlen(i->ifa_name) >= IFNAMSIZ ||
            adapter_index_of(i->ifa_name) >= 0) {
            continue;
        }
        const struct sockaddr_ll* link = (const struct sockaddr_ll*)i->ifa_addr;
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6) {
            continue;
        }
        /* The same name may come twice in one listing; adapter_index_of can't notice, because
           nothing is appended until the listing has been read. */
        int seen = 0;
        for (size_t k = 0; k < found_count; ++k) {
            seen |= strcmp(found[k], i->ifa_name) == 0;
        }
        if (seen) {
            continue;
        }
        char** grown = realloc(found, (found_count + 1) * sizeof *grown);
        char* name = grown != NULL ? strdup(i->ifa_name) : NULL;
        /* A successful realloc has already released the old block, so found must take the new one
           even when strdup failed; the cleanup below still frees through it. */
        if (grown != NULL) {
            found = grown;
        }
        if (name == NULL) {
            ok = 0;
            break;
        }
        found[found_count++] = name;
    }
    /* The gathered names are copies, so they outlive the list freed here. */
    freeifaddrs(list);
    /* New adapters join in name order, so a scan's result does not depend on the system's order. */
    if (found_count > 1) {
        qsort(found, found_count, sizeof found[0], compare_names);
    }
    for (size_t k = 0; k < found_count; ++k) {
        /* After the first failure nothing more is appended, but the loop runs on to free the
           remaining names. */
        ok = ok && append_adapter(found[k]);
        free(found[k]);
    }
    free(found);
    if (!ok) {
        errno = ENOMEM;
        return 0;
    }
    *count = adapter_count;
    return 1;
}

/* Answers from the list alone, so it still works for an interface that has gone. */
EXPORT int32_t ZUBISUPP_GetAdapterDesc(int32_t index, char* buffer, int32_t size) {
    struct adapter* a = adapter_at(index);
    return a != NULL && copy_text(a->name, buffer, size);
}

/* A name for display, such as "eth0 (e1000e)". It falls back to the bare interface name when sysfs
   shows another namespace or the interface has no driver link, as with many virtual ones. */
EXPORT int32_t ZUBISUPP_GetAdapterName(int32_t index, char* buffer, int32_t size) {
    struct adapter* a = adapter_at(index);
    if (a == NULL) {
        return 0;
    }
    char link[PATH_MAX];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/sys/class/net/%s/device/driver", a->name);
    /* readlink writes no NUL; one byte is held back for the terminator added below. */
    const ssize_t length = sysfs_describes(a) ? readlink(link, target, sizeof target - 1) : -1;
    if (length <= 0) {
        return copy_text(a->name, buffer, size);
    }
    target[length] = '\0';
    char text[IFNAMSIZ + PATH_MAX + 4];
    /* The link's target is a path such as "../../bus/pci/drivers/e1000e", of which only the last
       part names the driver. basename may alter its argument, which is fine for this local copy. */
    snprintf(text, sizeof text, "%s (%s)", a->name, basename(target));
    return copy_text(text, buffer, size);
}

EXPORT int32_t ZUBISUPP_GetAdapterMacAddress(int32_t index, uint8_t* mac) {
    struct adapter* a = adapter_at(index);
    if (a == NULL || mac == NULL) {
        /* For a bad index adapter_at has already set ENODEV, which must not be overwritten; EINVAL
           is for a missing buffer only. */
        if (a != NULL) {
            errno = EINVAL;
        }
        return 0;
    }
    return link_of(a->name, mac, NULL);
}

/* An interface that has gone is a failure with ENODEV, not a disconnected adapter. */
EXPORT int32_t ZUBISUPP_IsAdapterConnected(int32_t index, int32_t* status) {
    struct adapter* a = adapter_at(index);
    unsigned int flags = 0;
    if (a == NULL || status == NULL || !link_of(a->name, NULL, &flags)) {
        return 0;
    }
    /* Operationally up (or of unknown state, which some drivers never leave) and with a carrier. */
    const int up = (flags & IFF_RUNNING) != 0 && (flags & IFF_LOWER_UP) != 0;
    *status = up ? ZUBISUPP_CONNECTED : ZUBISUPP_DISCONNECTED;
    return 1;
}

/* Only IPv4 addresses count: an interface with nothing but IPv6 gives 0. So does one that has
   gone, and the call still succeeds. */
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

/* When sysfs can't be matched to this interface the answer is 0 with success, so 0 also covers
   "unknown". */
EXPORT int32_t ZUBISUPP_IsWlanAdapter(int32_t index, int32_t* flag) {
    struct adapter* a = adapter_at(index);
    if (a == NULL || flag == NULL) {
        return 0;
    }
    *flag = sysfs_describes(a) &&
            (attribute_exists(a->name, "wireless") || attribute_exists(a->name, "phy80211"));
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
    /* The kernel writes the name through this pointer and puts its actual length in the same
       request. */
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    /* The ioctl needs some socket as a handle; no traffic passes over it. */
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    const int ok = ioctl(fd, SIOCGIWESSID, &request) == 0;
    /* close may change errno, so the ioctl's reason is kept across it. */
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
    /* A network name is raw bytes and may contain a NUL, so it is copied by length; callers should
       rely on length rather than on the terminator. */
    memcpy(buffer, essid, (size_t)n);
    buffer[n] = '\0';
    *length = n;
    return 1;
}

/* The helper beside this library (the program folder). */
static int helper_path(char* path, size_t size) {
    Dl_info info;
    /* Asks the loader which file this very function came from, so the helper is found wherever the
       library is installed, whatever the working directory. */
    if (dladdr((void*)&ZUBISUPP_GetVersion, &info) == 0 || info.dli_fname == NULL) {
        return 0;
    }
    char copy[PATH_MAX];
    /* dirname may modify its argument, and dli_fname belongs to the loader.
       "/opt/zubi/libzubisupp.so" leads to "/opt/zubi/zubi-rawsock". */
    snprintf(copy, sizeof copy, "%s", info.dli_fname);
    snprintf(path, size, "%s/zubi-rawsock", dirname(copy));
    return 1;
}

/* Opening an adapter that is already open succeeds and keeps its descriptor; there is no open
   count, so a single close ends it. */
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
    /* Only a lack of permission leads to the helper. Other errors, such as ENODEV for an interface
       that has gone, are returned directly. */
    if (fd < 0 && (errno == EPERM || errno == EACCES)) {
        char path[PATH_MAX];
        if (!helper_path(path, sizeof path)) {
            errno = ENOENT;
            return 0;
        }
        fd = zubi_rawsock_relay(path, a->name);
        if (fd < 0 && (errno == EPERM || errno == EACCES || errno == ENOENT)) {
            /* Printing may change errno, so the reason is saved for the caller and put back after
               the message. */
            const int refused = errno;
            /* The capability is the cure only for a helper that runs but lacks it. */
            if (refused == EPERM) {
                fprintf(stderr,
                        "libzubisupp: raw network access refused (%s); grant it with: sudo setcap "
                        "cap_net_raw+ep '%s'\n",
                        strerror(refused), path);
            } else if (refused == ENOENT) {
                fprintf(stderr,
                        "libzubisupp: raw network access refused: the helper '%s' is missing; build or "
                        "install Zubi again\n",
                        path);
            } else {
                fprintf(stderr,
                        "libzubisupp: raw network access refused: this user may not run the helper '%s'\n",
                        path);
            }
            errno = refused;
        }
    }
    /* Reached by failures of both ways of opening; errno is from the last one tried, and the
       adapter stays closed, so the caller may try again. */
    if (fd < 0) {
        return 0;
    }
    a->fd = fd;
    return 1;
}

/* The entry stays in the list, so the same index can be opened again. Closing an adapter that
   isn't open fails with EBADF. */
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
    /* Without this, a later close or release_adapters would close the same number again, by then
       perhaps another file's descriptor. */
    a->fd = -1;
    return 1;
}

EXPORT int32_t ZUBISUPP_IsOpen(int32_t index) {
    struct adapter* a = adapter_at(index);
    return a != NULL && a->fd >= 0;
}

/* The entry for calls that need an open adapter. It keeps two failures apart: ENODEV for an
   unknown index, EBADF for a known but closed adapter. */
static struct adapter* open_adapter_at(int32_t index) {
    struct adapter* a = adapter_at(index);
    if (a != NULL && a->fd < 0) {
        errno = EBADF;
        return NULL;
    }
    return a;
}

/* Takes a whole frame, from its 14-byte header on. Success means the socket accepted it, not that
   it reached the wire: a relay's helper drops a frame it refuses without telling this side. As the
   socket is non-blocking, a full buffer makes the call fail instead of wait. */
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
        /* MSG_NOSIGNAL turns a write to a relay whose helper has ended into an EPIPE error;
           otherwise SIGPIPE could end the program. */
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

/* Never waits. An empty queue is a success with noFrame 1 and length 0; a return of 0 means a real
   error. The buffer must hold ZUBISUPP_MAX_FRAME bytes, and skipped frames may have overwritten it
   even when no frame is reported. */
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
        /* MSG_TRUNC makes the call return the frame's full length even when the buffer took less,
           which is how an overlong frame is recognised below. */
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

/* Waits for input without reading it. A timeout is a success with ready 0. Ready 1 doesn't promise
   a frame, since ZUBISUPP_ReceiveRawPacket may skip what arrived and report none. */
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
        /* A negative timeout would make poll wait forever, so it becomes 0, an immediate check.
           After a signal the full timeout starts again, so the total wait can exceed timeoutMs. */
        result = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return 0;
    }
    *ready = result > 0 && (p.revents & POLLIN) != 0;
    return 1;
}

/* The common ending of the calls below. They don't look at their arguments, so even an invalid
   index gives ENOTSUP, and output parameters keep their old values. */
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
/* Here 0 is the answer "no" rather than a failure, and errno is left alone. */
EXPORT int32_t ZUBISUPP_IsWindowsXP(void) {
    return 0;
}
