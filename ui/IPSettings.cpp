/*
 * Converts between the settings page's texts and the device's payloads, and judges the texts in
 * between. ReadRequest asks for the settings, ApplyAnswer merges the reply into a Settings,
 * Validate gives a verdict for each box, BuildWrite encodes the result, and VerifyRequest asks for
 * the address again. Addresses are 32-bit values with the first octet in the low byte. BuildWrite
 * does not test for a loopback device address, so Validate has to run before it.
 */
#include "IPSettings.h"

#include "Latin1.h"
#include "RidFields.h"
#include "RidList.h"
#include "basUtils.h"
#include "modPing.h"
#include "modWLAN.h"

#include <algorithm>

namespace IPSettings {

namespace {
constexpr int32_t kMaxPort = 65535;

void ReadAddress(std::span<const uint8_t> answer, int16_t rid, QString& box) {
    int32_t value = 0;
    if (RidFields::GetRIDFieldAsLong(answer, rid, value)) {
        box = modWLAN::IPAddressToString(value);
    }
}

// A refused address adds nothing itself, but the fields added before it stay in the payload. That
// is why the caller must drop the whole payload after a false.
bool AddAddress(clsPayload& payload, int16_t rid, const QString& text) {
    int32_t value = 0;
    if (!IsAddressText(text) || !modPing::DottedIPToLong(text, value)) {
        return false;
    }
    payload.AddIPAddr(rid, value);
    return true;
}
} // namespace

bool IsAddressText(const QString& text) {
    int32_t value = 0;
    return modWLAN::IsValidIPAddress(text) && modPing::DottedIPToLong(text, value);
}

bool IsLoopback(int32_t address) {
    return (static_cast<uint32_t>(address) & 0xFF) == 127;
}

bool IsDeviceAddressToPing(int32_t address, const std::vector<int32_t>& pcAddresses) {
    // As a signed value, -1 is 255.255.255.255.
    return address != 0 && address != -1 && !IsLoopback(address) &&
           std::find(pcAddresses.begin(), pcAddresses.end(), address) == pcAddresses.end();
}

std::optional<int32_t> PortNumber(const QString& text) {
    const std::optional<double> value = basUtils::DecStringValue(text);
    // The range is tested on the double, because casting one that does not fit an int32_t is
    // undefined.
    if (!value || *value < 1 || *value > kMaxPort) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

Validation Validate(const Settings& s) {
    Validation v;
    if (s.manual && !s.dhcp) {
        int32_t ip = 0;
        // The order of the terms matters: the conversion fills ip before IsLoopback reads it.
        v.ip = IsAddressText(s.ip) && modPing::DottedIPToLong(s.ip, ip) && !IsLoopback(ip);
        v.netmask = IsAddressText(s.netmask);
        v.gateway = IsAddressText(s.gateway);
        v.dns1 = IsAddressText(s.dns1);
        v.dns2 = IsAddressText(s.dns2);
    }
    if (s.useProxy) {
        v.proxyPort = PortNumber(s.proxyPort).has_value();
        v.proxyServer = !s.proxyServer.isEmpty() && s.proxyServer.size() <= kProxyServerMaxLen &&
                        Latin1::EncodeStrict(s.proxyServer).has_value();
    }
    return v;
}

clsPayload ReadRequest(int16_t protocolVersion) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    for (const int16_t rid :
         {RID_AUTOIP_BUSY, RID_DHCP, RID_IP_ADDRESS, RID_NETMASK, RID_GATEWAY, RID_DNS1, RID_DNS2,
          RID_USE_PROXY, RID_PROXY_SERVER, RID_PROXY_SERVER_LONG, RID_PROXY_PORT}) {
        payload.AddRID(rid);
    }
    return payload;
}

void ApplyAnswer(std::span<const uint8_t> answer, Settings& s) {
    bool flag = false;
    if (RidFields::GetRIDFieldAsBool(answer, RID_DHCP, flag)) {
        s.dhcp = flag;
    }
    if (RidFields::GetRIDFieldAsBool(answer, RID_USE_PROXY, flag)) {
        s.useProxy = flag;
    }
    QString server;
    // A long server name wins if it holds text. Otherwise the short field decides, and an empty
    // short field clears the server.
    if (RidFields::GetRIDFieldAsString(answer, RID_PROXY_SERVER_LONG, server) && !server.isEmpty()) {
        s.proxyServer = server;
    } else if (RidFields::GetRIDFieldAsString(answer, RID_PROXY_SERVER, server)) {
        s.proxyServer = server;
    }
    int16_t port = 0;
    if (RidFields::GetRIDFieldAsWord(answer, RID_PROXY_PORT, port)) {
        // Ports above 32767 arrive as negative words: 40000 is read as -25536, and the unsigned
        // cast restores it.
        s.proxyPort = QString::number(static_cast<uint16_t>(port));
    }
    ReadAddress(answer, RID_IP_ADDRESS, s.ip);
    ReadAddress(answer, RID_NETMASK, s.netmask);
    ReadAddress(answer, RID_GATEWAY, s.gateway);
    ReadAddress(answer, RID_DNS1, s.dns1);
    ReadAddress(answer, RID_DNS2, s.dns2);
}

bool BuildWrite(const Settings& s, int16_t protocolVersion, clsPayload& payload) {
    // The payload is the caller's and may still hold fields from an earlier attempt.
    payload.ClearPayload();
    payload.mProtocolVersion = protocolVersion;
    // Manual with DHCP ticked is written just like Automatic: the flag alone, without the address
    // boxes.
    if (!s.manual || s.dhcp) {
        payload.AddBool(RID_DHCP, true);
    } else {
        payload.AddBool(RID_DHCP, false);
        if (!AddAddress(payload, RID_IP_ADDRESS, s.ip) || !AddAddress(payload, RID_NETMASK, s.netmask) ||
            !AddAddress(payload, RID_GATEWAY, s.gateway) || !AddAddress(payload, RID_DNS1, s.dns1) ||
            !AddAddress(payload, RID_DNS2, s.dns2)) {
            return false;
        }
    }
    if (s.useProxy) {
        const std::optional<int32_t> port = PortNumber(s.proxyPort);
        if (!port || !Latin1::EncodeStrict(s.proxyServer)) {
            return false;
        }
        payload.AddBool(RID_USE_PROXY, true);
        // Only one of the two server fields is written: 32 characters still take the fixed record,
        // 33 to 257 the variable one.
        if (s.proxyServer.size() < kLongProxyServer) {
            if (!payload.AddString(RID_PROXY_SERVER, s.proxyServer, 34)) {
                return false;
            }
        } else {
            QString server = s.proxyServer;
            if (server.size() > kProxyServerMaxLen ||
                !payload.AddStringVarLen(RID_PROXY_SERVER_LONG, server, kProxyServerMaxLen)) {
                return false;
            }
        }
        // The word is signed, so 50000 is passed as -15536 with the same bits; ApplyAnswer undoes
        // this when reading.
        payload.AddWord(RID_PROXY_PORT, static_cast<int16_t>(static_cast<uint16_t>(*port)));
    } else {
        payload.AddBool(RID_USE_PROXY, false);
    }
    return true;
}

clsPayload VerifyRequest(int16_t protocolVersion) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    payload.AddRID(RID_AUTOIP_BUSY);
    payload.AddRID(RID_IP_ADDRESS);
    return payload;
}

} // namespace IPSettings
