/*
 * Plays the address settings of a simulated device by writing its fields and hooking into its
 * request handling. The setters fill fields directly, while Intercept watches requests: a write
 * holding RID_DHCP arms an assignment, the next read starts it, and later reads of RID_AUTOIP_BUSY
 * count it down until the address appears. Intercept itself returns no reply; it only changes the
 * fields and leaves the answer to the SimZub.
 */
#include "SimAddress.h"

#include "RidList.h"

#include <sstream>
#include <utility>

namespace {
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t pos) {
    return static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

// True when a request holds a record (value or read request) of this RID.
bool HasRecord(const std::vector<uint8_t>& payload, int16_t rid) {
    for (size_t pos = 0; pos + 4 <= payload.size();) {
        // The length counts 16-bit words after itself, RID included. A record with a 4-byte value
        // has length 3 and takes 2 + 2 * 3 = 8 bytes. Length 0 ends the search.
        const size_t recordLen = WordAt(payload, pos);
        if (recordLen == 0) {
            return false;
        }
        if (static_cast<int16_t>(WordAt(payload, pos + 2)) == rid) {
            return true;
        }
        pos += 2 + 2 * recordLen;
    }
    return false;
}

int32_t LongOf(const SimZub::Value& value) {
    uint32_t result = 0;
    // Lowest byte first; a shorter value leaves the upper bytes zero, so a 2-byte word field can
    // be read this way too.
    for (size_t i = 0; i < 4 && i < value.size(); ++i) {
        result |= static_cast<uint32_t>(value[i]) << (8 * i);
    }
    return static_cast<int32_t>(result);
}
} // namespace

SimAddress::SimAddress(SimZub& zub) : zub_(zub) {
    // An intercept installed earlier keeps priority: if it gives a reply, this object does not see
    // the request. The lambda holds this, so the object must outlive the SimZub's use of it.
    auto previous = std::move(zub_.intercept);
    zub_.intercept = [this, previous](const SimRequest& request, bool write) -> std::optional<SimReply> {
        if (previous) {
            if (std::optional<SimReply> reply = previous(request, write)) {
                return reply;
            }
        }
        return Intercept(request, write);
    };
    SetDhcp(true);
    SetProxy(false, "0.0.0.0", 80);
}

int32_t SimAddress::Address(const std::string& dotted) {
    std::istringstream in(dotted);
    uint32_t result = 0;
    std::string part;
    for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) {
        result |= (static_cast<uint32_t>(std::stoul(part)) & 0xFF) << (8 * i);
    }
    return static_cast<int32_t>(result);
}

void SimAddress::SetDhcp(bool on) {
    zub_.SetWord(RID_DHCP, on ? 1 : 0);
}

void SimAddress::SetAddresses(const std::string& ip, const std::string& netmask, const std::string& gateway,
                              const std::string& dns1, const std::string& dns2) {
    zub_.SetLong(RID_IP_ADDRESS, Address(ip));
    zub_.SetLong(RID_NETMASK, Address(netmask));
    zub_.SetLong(RID_GATEWAY, Address(gateway));
    zub_.SetLong(RID_DNS1, Address(dns1));
    zub_.SetLong(RID_DNS2, Address(dns2));
}

void SimAddress::SetProxy(bool use, const std::string& server, int port) {
    zub_.SetWord(RID_USE_PROXY, use ? 1 : 0);
    // Both fields are written each time, so a server left from an earlier call cannot remain in
    // the other one.
    if (server.size() >= 33) {
        zub_.SetString(RID_PROXY_SERVER, "");
        zub_.SetString(RID_PROXY_SERVER_LONG, server, 258);
    } else {
        zub_.SetString(RID_PROXY_SERVER, server);
        zub_.SetString(RID_PROXY_SERVER_LONG, "", 258);
    }
    // Ports above 32767 keep their bits but turn negative: 40000 is stored as -25536.
    zub_.SetWord(RID_PROXY_PORT, static_cast<int16_t>(port));
}

std::optional<SimReply> SimAddress::Intercept(const SimRequest& request, bool write) {
    if (write) {
        if (HasRecord(request.payload, RID_DHCP)) {
            writePending_ = true;
            // The device obtains its address once it has restarted after the write.
            restartedAtMs_ = request.nowMs + zub_.rebootDelayMs + zub_.rebootMs;
        }
        return std::nullopt;
    }
    // Waiting for the next read lets the fields hold the written values before they are looked at.
    // The static address must be saved in assigned_ before the field is zeroed below.
    if (writePending_) {
        // The write has been applied by now: the address it asks for is assigned after the polls.
        writePending_ = false;
        const auto dhcp = zub_.fields.find(RID_DHCP);
        const bool useDhcp = dhcp == zub_.fields.end() || LongOf(dhcp->second) != 0;
        assigned_ = useDhcp ? Address(dhcpAddress) : LongOf(zub_.fields[RID_IP_ADDRESS]);
        assigning_ = true;
        readsLeft_ = pollsUntilAssigned;
        zub_.SetWord(RID_AUTOIP_BUSY, 1);
        zub_.SetLong(RID_IP_ADDRESS, 0);
    }
    // The version is checked first because HasRecord expects records that start with a length.
    if (request.header.version == PROTOCOL_V8 && HasRecord(request.payload, RID_AUTOIP_BUSY)) {
        ++busyPolls;
        // With pollsUntilAssigned at 2, the first two reads after the restart lower readsLeft_ to
        // 0 and the third delivers the address. At -1 neither branch applies, so the device stays
        // busy.
        if (assigning_ && readsLeft_ == 0) {
            assigning_ = false;
            zub_.SetWord(RID_AUTOIP_BUSY, 0);
            zub_.SetLong(RID_IP_ADDRESS, assigned_);
        } else if (assigning_ && readsLeft_ > 0 && request.nowMs >= restartedAtMs_) {
            --readsLeft_;
        }
    }
    return std::nullopt;
}
