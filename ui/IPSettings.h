#pragma once

#include "clsPayload.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the IP configuration wizard's settings page holds, and the pure rules over it: which boxes are
// valid, the read and write commands, and how a device's answer fills the page.
namespace IPSettings {

struct Settings {
    bool manual = false; // Automatic (false) or Manual (true) configuration
    bool dhcp = true;
    QString ip = QStringLiteral("0.0.0.0");
    QString netmask = QStringLiteral("0.0.0.0");
    QString gateway = QStringLiteral("0.0.0.0");
    QString dns1 = QStringLiteral("0.0.0.0");
    QString dns2 = QStringLiteral("0.0.0.0");
    bool useProxy = false;
    QString proxyServer = QStringLiteral("0.0.0.0");
    QString proxyPort = QStringLiteral("80");
};

// Each box's verdict; a box that is not tested counts as valid.
struct Validation {
    bool ip = true;
    bool netmask = true;
    bool gateway = true;
    bool dns1 = true;
    bool dns2 = true;
    bool proxyServer = true;
    bool proxyPort = true;
    bool AllValid() const { return ip && netmask && gateway && dns1 && dns2 && proxyServer && proxyPort; }
};

// Server names below this length fit the fixed string record; longer ones take the variable one.
constexpr int kLongProxyServer = 33;
constexpr int kProxyServerMaxLen = 257;

// An address the device can be given: the link layer's strict four-part rule, and a value its
// conversion accepts (so nothing typed is ever written as 0.0.0.0 by a failed conversion).
bool IsAddressText(const QString& text);
// An address in 127.0.0.0/8, where every host answers for itself.
bool IsLoopback(int32_t address);
// Whether an answered echo from the address the device reports would tell that the device holds it:
// not 0.0.0.0 or 255.255.255.255 (any host may answer), not a loopback address and none of the PC's
// own addresses (the PC answers those itself).
bool IsDeviceAddressToPing(int32_t address, const std::vector<int32_t>& pcAddresses);
// The port number of a text (rounded, halves to even) when it lies in 1..65535.
std::optional<int32_t> PortNumber(const QString& text);

// The boxes tested for these settings: the addresses only for Manual without DHCP, the proxy
// server and port only with the proxy ticked. The device's own address must not be a loopback
// address; the server must be a non-empty Latin-1 text.
Validation Validate(const Settings& s);

// The read of the current settings (busy flag, DHCP, five addresses, proxy), in the wizard's order.
clsPayload ReadRequest(int16_t protocolVersion);
// Puts every field the answer's payload holds into s; absent fields leave their value unchanged.
void ApplyAnswer(std::span<const uint8_t> answer, Settings& s);
// The one write of the page; false (payload unusable) when a value cannot be converted.
bool BuildWrite(const Settings& s, int16_t protocolVersion, clsPayload& payload);
// The verification poll: busy flag and address.
clsPayload VerifyRequest(int16_t protocolVersion);

} // namespace IPSettings
