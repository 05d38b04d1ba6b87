#pragma once

#include "clsPayload.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class clsSnapResponse;

// What the profile editor checks, writes and reads, as pure functions over the values on screen and
// the device's answer; the window only puts them on its controls.
namespace ProfileSettings {

// The boxes a check can refuse (bit flags).
enum Field : uint32_t {
    WepKeyBox = 1u << 0,
    KeyIndexBox = 1u << 1,
    IPAddressBox = 1u << 2,
    NetmaskBox = 1u << 3,
    GatewayBox = 1u << 4,
    DNS1Box = 1u << 5,
    DNS2Box = 1u << 6,
    ProxyServerBox = 1u << 7,
    ProxyPortBox = 1u << 8,
    ProfileNameBox = 1u << 9,
    SsidBox = 1u << 10,
};

// The order of the five address boxes: IP address, netmask, gateway, primary and secondary DNS.
inline constexpr int kAddressCount = 5;
using Addresses = std::array<QString, kAddressCount>;

// One profile's values as the editor shows them.
struct Values {
    QString profileName;
    QString ssid;
    bool adHoc = false;
    bool wep = false;
    // The WEP box, key or index was touched since the last read: only then are key and index
    // checked and written.
    bool wepChanged = false;
    QString wepKey;
    int keyIndex = 0; // list position 0..3, -1 when none is chosen
    bool useProxy = false;
    QString proxyServer;
    QString proxyPort;
    bool dhcp = true;
    Addresses addresses;
};

// Texts the checks put into the editor's message label.
inline constexpr int kTextNoCommunication = 3434;
inline constexpr int kTextUnknownError = 3435;
inline constexpr int kTextInvalidWepKey = 3436;
inline constexpr int kTextInvalidKeyIndex = 3437;
inline constexpr int kTextInvalidAddresses = 3438;
inline constexpr int kTextInvalidSsid = 3439;
inline constexpr int kTextInvalidProxy = 3440;
inline constexpr int kTextInvalidProxyPort = 3469;
inline constexpr int kTextInvalidProfileName = 3472;
inline constexpr int kTextInvalidDeviceName = 3473;
inline constexpr int kTextBlankSsidWithWep = 3476;

struct Check {
    bool valid = true;
    uint32_t refused = 0; // Field bits
    // The text of the last failing check, in the order of the checks; kTextUnknownError when valid.
    int textId = kTextUnknownError;
    // The WARNING lines of the failing checks, each after the procedure name "ValidateSettings".
    QStringList warnings;
};

// Checks a profile's values in this order: WEP key and key index (only when WEP is on and was
// touched), the addresses (only without DHCP; an empty secondary DNS passes), proxy server and port
// (only with the proxy on), profile name, SSID with WEP. text gives the label texts for the warnings.
Check Validate(const Values& values, const std::function<QString(int)>& text);

// An address box passes when the text is a dotted address that the payload writer can convert.
bool IsValidAddress(const QString& text);
// The proxy port a text stands for, when it is a number from 1 to 65535 (blanks around it, a sign, a
// decimal point and an exponent allowed; rounded half to even); none for anything else, whatever
// its size.
std::optional<int32_t> ProxyPort(const QString& text);
// A device name of 1 to 32 characters, all of them in Latin-1.
bool IsValidDeviceName(const QString& name);

// The read of one profile with the device's name, its active profile and the addresses in use.
clsPayload ReadRequest(int16_t protocolVersion, int16_t profile);
// The write of a whole profile from values that passed Validate. An address the writer cannot
// convert, or a text beyond Latin-1, throws ZubiError: nothing half-converted is ever sent.
clsPayload WritePayload(int16_t protocolVersion, int16_t profile, const Values& values);
// A name beyond Latin-1 throws ZubiError.
clsPayload DeviceNamePayload(int16_t protocolVersion, const QString& name);
clsPayload MakeActivePayload(int16_t protocolVersion, int16_t profile);

// A profile as the device answered it; a field the answer lacks is left unset (the editor keeps
// what its control shows).
struct Answer {
    QString deviceName; // empty when absent
    std::optional<QString> proxyServer;
    std::optional<int> proxyServerMaxLength; // 255 for the long name, 32 for a non-empty short one
    std::optional<QString> proxyPort;
    std::optional<bool> useProxy;
    std::optional<bool> dhcp;
    std::optional<int16_t> activeProfile;
    Addresses current; // "Not Available" (text 3496) for each one absent
    Addresses statics; // empty for each one absent
    std::optional<QString> profileName;
    std::optional<QString> ssid;
    std::optional<bool> adHoc;
    std::optional<bool> wep;
};
Answer ReadAnswer(const clsSnapResponse& response, const QString& notAvailable);

// What the five address boxes show: the profile's static addresses without DHCP, the addresses in
// use with DHCP on the active profile, else nothing.
Addresses ShownAddresses(bool dhcp, bool shownIsActive, const Addresses& statics, const Addresses& current);

} // namespace ProfileSettings
