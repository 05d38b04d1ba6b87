/*
 * Fills a SimZub with a fixed set of lifelike profiles and decodes what it holds back into text,
 * numbers and dotted addresses. The setters write encoded bytes straight into the zub's fields and
 * profiles maps, so they pass neither its write log nor its reboot logic. SetRealisticProfiles
 * walks the kEveryday table and encodes each row through SetEveryday. The readers share one
 * lookup, Find, and return nullopt when a value is absent or its size does not fit the type asked
 * for.
 */
#include "SimProfiles.h"

#include "RidList.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace SimProfiles {
namespace {
// A negative profile looks in the device fields, any other number in that profile's own map, with
// no fallback from one to the other. The pointer leads into the zub's maps and must not be kept
// past an erase of that entry.
const SimZub::Value* Find(const SimZub& zub, int profile, int16_t rid) {
    if (profile < 0) {
        const auto f = zub.fields.find(rid);
        return f == zub.fields.end() ? nullptr : &f->second;
    }
    const auto p = zub.profiles.find(profile);
    if (p == zub.profiles.end()) {
        return nullptr;
    }
    const auto f = p->second.find(rid);
    return f == p->second.end() ? nullptr : &f->second;
}

// Everything a device reports of one profile, and the WEP key it keeps (never read, but written).
struct Everyday {
    const char* name;
    const char* ssid;
    bool adHoc;
    bool wep;
    const char* key; // as the device keeps it: 5 or 13 bytes
    // Selects a key slot, 0 to 3; KeyBlock does not check the range.
    int16_t keyIndex;
    bool useProxy;
    const char* proxyServer; // longer than 32 characters: answered in the long field
    int16_t proxyPort;
    bool dhcp;
    const char* ip;
    const char* netmask;
    const char* gateway;
    const char* dns1;
    const char* dns2;
};

// Profile 0 as it comes from the factory, then the user's profiles: DHCP and static addresses, WEP on
// and off, proxies on and off, and one ad-hoc network, so that no two tabs look alike.
const Everyday kEveryday[] = {
    {"Factory", "Mestrell", true, false, "", 0, false, "0.0.0.0", 80, true, "0.0.0.0", "0.0.0.0", "0.0.0.0",
     "0.0.0.0", "0.0.0.0"},
    {"Home", "homenet", false, true, "h0me!", 0, false, "proxy.homenet.lan", 8080, true, "192.168.1.50",
     "255.255.255.0", "192.168.1.1", "192.168.1.1", "0.0.0.0"},
    {"Studio", "studio-ap", false, false, "st4ge", 1, true, "proxy.studio.lan", 8080, false, "192.168.5.20",
     "255.255.255.0", "192.168.5.1", "192.168.5.1", "192.168.5.2"},
    {"Office", "office-wlan", false, true, "0ff1ce-w1f1-k", 2, true,
     "cache-proxy.building-7.office.example.lan", 3128, false, "10.1.2.30", "255.255.0.0", "10.1.0.1",
     "10.1.0.2", "10.1.0.3"},
    {"Garden", "garden-ext", false, true, "\x0A\x1B\x2C\x3D\x4E", 1, false, "10.0.0.8", 3128, true,
     "192.168.1.60", "255.255.255.0", "192.168.1.1", "192.168.1.1", "0.0.0.0"},
    {"Holiday flat", "FeWo-Gast", false, false, "", 0, true, "192.168.178.3", 80, false, "192.168.178.40",
     "255.255.255.0", "192.168.178.1", "192.168.178.1", "192.168.178.2"},
    {"Workshop", "workshop", false, true, "w0rksh0p-k3y!", 2, true, "squid.workshop.lan", 3128, true,
     "172.16.4.15", "255.255.240.0", "172.16.0.1", "172.16.0.1", "172.16.0.2"},
    {"Car", "car-audio", true, true, "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD", 3, false,
     "0.0.0.0", 80, false, "169.254.10.2", "255.255.0.0", "169.254.10.1", "169.254.10.1", "0.0.0.0"},
    {"Guest room", "guest", false, false, "", 0, true, "proxy.guest.lan", 8000, true, "192.168.2.30",
     "255.255.255.0", "192.168.2.1", "192.168.2.1", "0.0.0.0"},
};

// The key block: four 16-byte slots of a length word and the key's bytes, the key in its index's slot.
SimZub::Value KeyBlock(const std::string& key, int index) {
    // With index 2 and the 13-byte key of "Office", the length 13 goes to byte 32 and the key to
    // bytes 34 to 46. The high length byte at 33 stays 0. A key may have at most 14 bytes, or it
    // would run into the next slot.
    SimZub::Value block(64, 0);
    block[static_cast<size_t>(index) * 16] = static_cast<uint8_t>(key.size());
    std::copy(key.begin(), key.end(), block.begin() + index * 16 + 2);
    return block;
}

void SetEveryday(SimZub& zub, int profile, const Everyday& p) {
    zub.SetProfileString(profile, RID_PROFILE_NAME, p.name);
    zub.SetProfileString(profile, RID_SSID, p.ssid);
    SetProfileWord(zub, profile, RID_ADHOC_ALLOWED, p.adHoc ? 1 : 0);
    SetProfileWord(zub, profile, RID_WEP_ENABLED, p.wep ? 1 : 0);
    // The key turns from a C string into a std::string here, so it ends at its first zero byte;
    // keys in the table must not contain one.
    zub.profiles[profile][RID_WEP_KEYS] = KeyBlock(p.key, p.keyIndex);
    SetProfileWord(zub, profile, RID_WEP_KEY_INDEX, p.keyIndex);
    SetProfileWord(zub, profile, RID_USE_PROXY, p.useProxy ? 1 : 0);
    const std::string server = p.proxyServer;
    // A device answers its server in one of the two fields, as the last write left it.
    if (server.size() > 32) {
        zub.profiles[profile].erase(RID_PROXY_SERVER);
        zub.profiles[profile][RID_PROXY_SERVER_LONG] = SimZub::Counted(server, 258);
    } else {
        zub.profiles[profile].erase(RID_PROXY_SERVER_LONG);
        zub.SetProfileString(profile, RID_PROXY_SERVER, server);
    }
    SetProfileWord(zub, profile, RID_PROXY_PORT, p.proxyPort);
    SetProfileWord(zub, profile, RID_DHCP, p.dhcp ? 1 : 0);
    SetStaticAddresses(zub, profile, p.ip, p.netmask, p.gateway, p.dns1, p.dns2);
}
} // namespace

int32_t Address(const std::string& dotted) {
    std::istringstream in(dotted);
    uint32_t value = 0;
    std::string part;
    for (int shift = 0; shift < 32 && std::getline(in, part, '.'); shift += 8) {
        value |= static_cast<uint32_t>(std::stoi(part) & 0xFF) << shift;
    }
    return static_cast<int32_t>(value);
}

void SetProfileWord(SimZub& zub, int profile, int16_t rid, int16_t value) {
    // Indexing creates the profile when it is not there yet, and replaces an earlier value
    // whatever its size was.
    zub.profiles[profile][rid] = SimZub::Word(value);
}

void SetProfileLong(SimZub& zub, int profile, int16_t rid, int32_t value) {
    zub.profiles[profile][rid] = SimZub::Long(value);
}

void SetStaticAddresses(SimZub& zub, int profile, const std::string& ip, const std::string& netmask,
                        const std::string& gateway, const std::string& dns1, const std::string& dns2) {
    SetProfileLong(zub, profile, RID_STATIC_IP_ADDRESS, Address(ip));
    SetProfileLong(zub, profile, RID_STATIC_NETMASK, Address(netmask));
    SetProfileLong(zub, profile, RID_STATIC_GATEWAY, Address(gateway));
    SetProfileLong(zub, profile, RID_STATIC_DNS1, Address(dns1));
    SetProfileLong(zub, profile, RID_STATIC_DNS2, Address(dns2));
}

void SetRealisticProfiles(SimZub& zub) {
    // The field holds the highest profile index, not the count: 3 reports profiles 0 to 3.
    zub.SetWord(RID_NUM_PROFILES, 3);
    zub.SetWord(RID_ACTIVE_PROFILE, 1);
    zub.SetLong(RID_IP_ADDRESS, Address("192.168.1.42"));
    zub.SetLong(RID_NETMASK, Address("255.255.255.0"));
    zub.SetLong(RID_GATEWAY, Address("192.168.1.1"));
    zub.SetLong(RID_DNS1, Address("192.168.1.1"));
    zub.SetLong(RID_DNS2, Address("192.168.1.2"));

    // All rows of the table are stored, although only four are reported so far. A later
    // SetProfileCount(9) raises the number and keeps them, because it skips profiles that exist.
    for (int profile = 0; profile < static_cast<int>(std::size(kEveryday)); ++profile) {
        SetEveryday(zub, profile, kEveryday[profile]);
    }
}

std::optional<std::string> Text(const SimZub& zub, int profile, int16_t rid) {
    const SimZub::Value* value = Find(zub, profile, rid);
    if (value == nullptr || value->size() < 2) {
        return std::nullopt;
    }
    const size_t count = static_cast<size_t>((*value)[0] | ((*value)[1] << 8));
    // The count must fit the bytes behind it: in a 34-byte value 32 is accepted, while 33 would
    // need 35 bytes and gives nullopt. The padding after the counted characters is left out of the
    // text.
    if (count + 2 > value->size()) {
        return std::nullopt;
    }
    return std::string(value->begin() + 2, value->begin() + 2 + static_cast<std::ptrdiff_t>(count));
}

std::optional<int32_t> Word(const SimZub& zub, int profile, int16_t rid) {
    const SimZub::Value* value = Find(zub, profile, rid);
    if (value == nullptr || value->size() != 2) {
        return std::nullopt;
    }
    // The word is read as unsigned, so a stored -1 comes back as 65535 and a port above 32767
    // stays positive.
    return (*value)[0] | ((*value)[1] << 8);
}

std::optional<std::string> DottedAddress(const SimZub& zub, int profile, int16_t rid) {
    const SimZub::Value* value = Find(zub, profile, rid);
    if (value == nullptr || value->size() != 4) {
        return std::nullopt;
    }
    // The reverse of Address: the bytes are printed in stored order, lowest first.
    return std::to_string((*value)[0]) + "." + std::to_string((*value)[1]) + "." +
           std::to_string((*value)[2]) + "." + std::to_string((*value)[3]);
}

} // namespace SimProfiles
