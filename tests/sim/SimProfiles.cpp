#include "SimProfiles.h"

#include "RidList.h"

#include <sstream>

namespace SimProfiles {
namespace {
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

void SetProfile(SimZub& zub, int profile, const std::string& name, const std::string& ssid, bool dhcp,
                bool wep, bool adHoc) {
    zub.SetProfileString(profile, RID_PROFILE_NAME, name);
    zub.SetProfileString(profile, RID_SSID, ssid);
    SetProfileWord(zub, profile, RID_DHCP, dhcp ? 1 : 0);
    SetProfileWord(zub, profile, RID_WEP_ENABLED, wep ? 1 : 0);
    SetProfileWord(zub, profile, RID_ADHOC_ALLOWED, adHoc ? 1 : 0);
    SetProfileWord(zub, profile, RID_USE_PROXY, 0);
    zub.SetProfileString(profile, RID_PROXY_SERVER, "");
    SetProfileWord(zub, profile, RID_PROXY_PORT, 80);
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
    zub.SetWord(RID_NUM_PROFILES, 3);
    zub.SetWord(RID_ACTIVE_PROFILE, 1);
    zub.SetLong(RID_IP_ADDRESS, Address("192.168.1.42"));
    zub.SetLong(RID_NETMASK, Address("255.255.255.0"));
    zub.SetLong(RID_GATEWAY, Address("192.168.1.1"));
    zub.SetLong(RID_DNS1, Address("192.168.1.1"));
    zub.SetLong(RID_DNS2, Address("192.168.1.2"));

    SetProfile(zub, 0, "Factory", "Mestrell", true, false, true);
    SetStaticAddresses(zub, 0, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0");

    SetProfile(zub, 1, "Home", "homenet", true, true, false);
    SetStaticAddresses(zub, 1, "192.168.1.50", "255.255.255.0", "192.168.1.1", "192.168.1.1", "0.0.0.0");

    SetProfile(zub, 2, "Studio", "studio-ap", false, false, false);
    SetStaticAddresses(zub, 2, "192.168.5.20", "255.255.255.0", "192.168.5.1", "192.168.5.1", "192.168.5.2");
    SetProfileWord(zub, 2, RID_USE_PROXY, 1);
    zub.SetProfileString(2, RID_PROXY_SERVER, "proxy.studio.lan");
    SetProfileWord(zub, 2, RID_PROXY_PORT, 8080);

    SetProfile(zub, 3, "Office", "office-wlan", false, true, false);
    SetStaticAddresses(zub, 3, "10.1.2.30", "255.255.0.0", "10.1.0.1", "10.1.0.2", "10.1.0.3");
    SetProfileWord(zub, 3, RID_USE_PROXY, 1);
    zub.profiles[3].erase(RID_PROXY_SERVER);
    zub.profiles[3][RID_PROXY_SERVER_LONG] =
        SimZub::Counted("cache-proxy.building-7.office.example.lan", 258);
    SetProfileWord(zub, 3, RID_PROXY_PORT, 3128);
}

std::optional<std::string> Text(const SimZub& zub, int profile, int16_t rid) {
    const SimZub::Value* value = Find(zub, profile, rid);
    if (value == nullptr || value->size() < 2) {
        return std::nullopt;
    }
    const size_t count = static_cast<size_t>((*value)[0] | ((*value)[1] << 8));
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
    return (*value)[0] | ((*value)[1] << 8);
}

std::optional<std::string> DottedAddress(const SimZub& zub, int profile, int16_t rid) {
    const SimZub::Value* value = Find(zub, profile, rid);
    if (value == nullptr || value->size() != 4) {
        return std::nullopt;
    }
    return std::to_string((*value)[0]) + "." + std::to_string((*value)[1]) + "." +
           std::to_string((*value)[2]) + "." + std::to_string((*value)[3]);
}

} // namespace SimProfiles
