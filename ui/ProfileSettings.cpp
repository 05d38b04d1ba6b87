/*
 * Moves a profile between the editor's Values, the device's payloads and the Answer read back.
 * ReadRequest selects a profile and asks for its fields, ReadAnswer decodes the response, and
 * ShownAddresses picks the addresses to display. Edited values go through Validate and then
 * WritePayload, which throws a ZubiError for an address or text it cannot write. The five
 * addresses are handled by index throughout, with the secondary DNS last.
 */
#include "ProfileSettings.h"

#include "Latin1.h"
#include "RidList.h"
#include "ZubiError.h"
#include "basUtils.h"
#include "clsSnapResponse.h"
#include "modPing.h"
#include "modWLAN.h"

#include <QLocale>

#include <cmath>
#include <vector>

namespace ProfileSettings {
namespace {
constexpr int kNameLength = 32;
// The longest server name Validate accepts; it stays below the 257 given to AddStringVarLen.
constexpr int kProxyServerLength = 255;
constexpr int kShortProxyServerLength = 32;
constexpr int kFixedStringData = 34;
constexpr int kLongProxyServerMax = 257;
constexpr int32_t kPortMax = 65535;

// This array and the two below run in step: index i means the same address in each. The secondary
// DNS must stay last, because Validate and WritePayload let only index kAddressCount - 1 be blank.
constexpr std::array<Field, kAddressCount> kAddressFields = {IPAddressBox, NetmaskBox, GatewayBox, DNS1Box,
                                                             DNS2Box};
constexpr std::array<int16_t, kAddressCount> kStaticRids = {
    RID_STATIC_IP_ADDRESS, RID_STATIC_NETMASK, RID_STATIC_GATEWAY, RID_STATIC_DNS1, RID_STATIC_DNS2};
constexpr std::array<int16_t, kAddressCount> kCurrentRids = {RID_IP_ADDRESS, RID_NETMASK, RID_GATEWAY,
                                                             RID_DNS1, RID_DNS2};

// Flags and warnings add up, but textId is overwritten, so the last failed check decides the
// message. A bad WEP key together with an empty profile name gives two flags, two warnings and the
// profile name's text.
void Refuse(Check& check, uint32_t field, int textId, const QString& warning) {
    check.valid = false;
    check.refused |= field;
    check.textId = textId;
    check.warnings << QStringLiteral("ValidateSettings") + warning;
}

int32_t AddressValue(const QString& text) {
    int32_t value = 0;
    if (!modWLAN::IsValidIPAddress(text) || !modPing::DottedIPToLong(text, value)) {
        throw ZubiError(ZubiErrorNumber::TypeMismatch,
                        QStringLiteral("'%1' is no address that can be written").arg(text));
    }
    return value;
}

// The device would store '?' for a character beyond Latin-1: another name than the one typed.
const QString& DeviceText(const QString& text) {
    if (!Latin1::EncodeStrict(text)) {
        throw ZubiError(ZubiErrorNumber::TypeMismatch,
                        QStringLiteral("'%1' has characters a device cannot store").arg(text));
    }
    // Hands back the caller's own string, so the check can sit inside an AddString call. The
    // result must not be kept when the argument was a temporary.
    return text;
}
} // namespace

// AddressValue makes the same two tests, so an address accepted here does not make WritePayload
// throw.
bool IsValidAddress(const QString& text) {
    int32_t value = 0;
    return modWLAN::IsValidIPAddress(text) && modPing::DottedIPToLong(text, value);
}

std::optional<int32_t> ProxyPort(const QString& text) {
    bool numeric = false;
    // Read as a real number, so that no text is too long or too large to be judged.
    const double number = QLocale::c().toDouble(text.trimmed(), &numeric);
    // "inf" and "nan" can be read as numbers, hence the extra test for a finite value.
    if (!numeric || !std::isfinite(number)) {
        return std::nullopt;
    }
    const double port = std::nearbyint(number); // the default rounding: halves to the even neighbour
    // The range is tested after rounding: 0.5 becomes 0 and is refused, 1.5 becomes 2, and 65535.5
    // becomes 65536 and is refused. Testing the double also keeps the cast below within range.
    if (port < 1.0 || port > static_cast<double>(kPortMax)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(port);
}

bool IsValidDeviceName(const QString& name) {
    // DeviceNamePayload checks the characters again but not the length, so a name should pass here
    // first.
    return !name.isEmpty() && name.size() <= kNameLength && Latin1::EncodeStrict(name);
}

// The text callback is called only when an address is refused, to word the warning, and must not
// be empty then.
Check Validate(const Values& v, const std::function<QString(int)>& text) {
    Check check;
    // An unchanged key is not tested, because WritePayload then sends no WEP field at all.
    if (v.wep && v.wepChanged) {
        int32_t keyLength = 0;
        std::vector<uint8_t> key;
        if (!modWLAN::WEPKeyAsVar(v.wepKey, keyLength, key)) {
            Refuse(check, WepKeyBox, kTextInvalidWepKey, QStringLiteral(": Invalid WEP Key!"));
        }
        if (v.keyIndex < 0 || v.keyIndex > 3) {
            Refuse(check, KeyIndexBox, kTextInvalidKeyIndex, QStringLiteral(": invalid key index!"));
        }
    }
    if (!v.dhcp) {
        bool addressesValid = true;
        for (int i = 0; i < kAddressCount; ++i) {
            // An empty secondary DNS is allowed: it is written as 0.0.0.0.
            const bool optional = i == kAddressCount - 1 && v.addresses[static_cast<size_t>(i)].isEmpty();
            if (!optional && !IsValidAddress(v.addresses[static_cast<size_t>(i)])) {
                check.refused |= kAddressFields[static_cast<size_t>(i)];
                addressesValid = false;
            }
        }
        // The loop has already flagged each bad box, so one call with field 0 adds a single
        // warning and text for all of them. Two bad addresses give two flags but one warning.
        if (!addressesValid) {
            Refuse(check, 0, kTextInvalidAddresses, QStringLiteral(": ") + text(kTextInvalidAddresses));
        }
    }
    if (v.useProxy) {
        // A character beyond Latin-1 would be written as '?', naming another server.
        if (v.proxyServer.isEmpty() || v.proxyServer.size() > kProxyServerLength ||
            !Latin1::EncodeStrict(v.proxyServer)) {
            Refuse(check, ProxyServerBox, kTextInvalidProxy, QStringLiteral(": Invalid Proxy Settings!"));
        }
        if (!ProxyPort(v.proxyPort)) {
            Refuse(check, ProxyPortBox, kTextInvalidProxyPort, QStringLiteral(": Invalid proxy port"));
        }
    }
    if (v.profileName.isEmpty() || !Latin1::EncodeStrict(v.profileName)) {
        Refuse(check, ProfileNameBox, kTextInvalidProfileName, QStringLiteral(": Invalid profile name!"));
    }
    // A blank SSID is refused only with WEP on; without WEP it is accepted.
    if (!Latin1::EncodeStrict(v.ssid)) {
        // Written as '?', it would name another network, which the device could no longer join.
        Refuse(check, SsidBox, kTextInvalidSsid, QStringLiteral(": Invalid SSID!"));
    } else if (v.ssid.isEmpty() && v.wep) {
        Refuse(check, SsidBox, kTextBlankSsidWithWep, QStringLiteral(": Blank SSID with WEP Enabled!"));
    }
    return check;
}

clsPayload ReadRequest(int16_t protocolVersion, int16_t profile) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    // The name belongs to the device: it is asked for before the profile selector.
    payload.AddRID(RID_DEVICE_NAME);
    // The selector carries a value, while the other entries are bare requests. It must stay ahead
    // of the list below, whose settings are to come from the profile it selects.
    payload.AddWord(RID_PROFILE_SELECT, profile);
    // Both address sets are requested because ShownAddresses chooses between them, and both proxy
    // server fields because ReadAnswer falls back from the long one to the short one.
    for (const int16_t rid : {RID_DHCP,
                              RID_IP_ADDRESS,
                              RID_NETMASK,
                              RID_GATEWAY,
                              RID_DNS1,
                              RID_DNS2,
                              RID_USE_PROXY,
                              RID_PROXY_SERVER,
                              RID_PROXY_SERVER_LONG,
                              RID_PROXY_PORT,
                              RID_SSID,
                              RID_WEP_ENABLED,
                              RID_ADHOC_ALLOWED,
                              RID_PROFILE_NAME,
                              RID_ACTIVE_PROFILE,
                              RID_STATIC_IP_ADDRESS,
                              RID_STATIC_NETMASK,
                              RID_STATIC_GATEWAY,
                              RID_STATIC_DNS1,
                              RID_STATIC_DNS2}) {
        payload.AddRID(rid);
    }
    return payload;
}

clsPayload WritePayload(int16_t protocolVersion, int16_t profile, const Values& v) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    // The selector goes first here too. The active profile is not part of this write, so saving a
    // profile does not ask the device to switch to it; MakeActivePayload does that.
    payload.AddWord(RID_PROFILE_SELECT, profile);
    payload.AddBool(RID_DHCP, v.dhcp);
    // With DHCP on, the static addresses are left out of the write, whatever the boxes hold.
    if (!v.dhcp) {
        for (int i = 0; i < kAddressCount; ++i) {
            QString address = v.addresses[static_cast<size_t>(i)];
            // Only the secondary DNS has its blank replaced; the other boxes go to AddressValue as
            // they are.
            if (i == kAddressCount - 1 && address.isEmpty()) {
                address = QStringLiteral("0.0.0.0");
            }
            payload.AddIPAddr(kStaticRids[static_cast<size_t>(i)], AddressValue(address));
        }
    }
    payload.AddBool(RID_USE_PROXY, v.useProxy);
    if (v.useProxy) {
        // A name of 32 characters takes the fixed field and one of 33 the variable one, so just
        // one of the two is written.
        if (v.proxyServer.size() <= kShortProxyServerLength) {
            payload.AddString(RID_PROXY_SERVER, DeviceText(v.proxyServer), kFixedStringData);
        } else {
            QString server = DeviceText(v.proxyServer);
            payload.AddStringVarLen(RID_PROXY_SERVER_LONG, server, kLongProxyServerMax);
        }
        // ProxyPort has no value for a text that Validate refuses, and 0 is then written in its
        // place.
        const std::optional<int32_t> port = ProxyPort(v.proxyPort);
        // Port 65535 travels as the word 0xFFFF.
        payload.AddWord(RID_PROXY_PORT, static_cast<int16_t>(static_cast<uint16_t>(port.value_or(0))));
    }
    payload.AddString(RID_SSID, DeviceText(v.ssid), kFixedStringData);
    // There are three outcomes: WEP on with a changed key sends the flag, key and index; WEP off
    // sends the flag alone; WEP on with an unchanged key sends nothing about WEP.
    if (v.wep && v.wepChanged) {
        payload.AddBool(RID_WEP_ENABLED, true);
        payload.AddWepKey(v.wepKey, v.keyIndex);
        payload.AddWord(RID_WEP_KEY_INDEX, static_cast<int16_t>(v.keyIndex));
    } else if (!v.wep) {
        payload.AddBool(RID_WEP_ENABLED, false);
    }
    payload.AddBool(RID_ADHOC_ALLOWED, v.adHoc);
    payload.AddString(RID_PROFILE_NAME, DeviceText(v.profileName), kFixedStringData);
    return payload;
}

clsPayload DeviceNamePayload(int16_t protocolVersion, const QString& name) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    payload.AddString(RID_DEVICE_NAME, DeviceText(name), kFixedStringData);
    return payload;
}

clsPayload MakeActivePayload(int16_t protocolVersion, int16_t profile) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    // The profile is selected before it is named active, and none of its settings are written.
    payload.AddWord(RID_PROFILE_SELECT, profile);
    payload.AddWord(RID_ACTIVE_PROFILE, profile);
    return payload;
}

// A field the response lacks leaves the Answer's default in place, except for the current
// addresses, which are set to notAvailable.
Answer ReadAnswer(const clsSnapResponse& response, const QString& notAvailable) {
    Answer a;
    QString text;
    response.GetRIDFieldAsString(RID_DEVICE_NAME, a.deviceName);
    if (response.GetRIDFieldAsString(RID_PROXY_SERVER_LONG, text)) {
        a.proxyServer = text;
        a.proxyServerMaxLength = kProxyServerLength;
    }
    // An empty text means the long field gave no name, so the short one is tried. With the long
    // field empty and "proxy1" in the short one, the limit becomes 32; with both present but
    // empty, the long field's 255 stays.
    if (text.isEmpty() && response.GetRIDFieldAsString(RID_PROXY_SERVER, text)) {
        a.proxyServer = text;
        if (!text.isEmpty()) {
            a.proxyServerMaxLength = kShortProxyServerLength;
        }
    }
    // word, flag and text are reused from field to field, so each is copied only after its own
    // read succeeded; otherwise an earlier field's value would be taken over.
    int16_t word = 0;
    if (response.GetRIDFieldAsWord(RID_PROXY_PORT, word)) {
        // The word is signed: port 60000 arrives as -5536, and the unsigned cast turns it back
        // before it is printed.
        a.proxyPort = QString::number(static_cast<uint16_t>(word));
    }
    bool flag = false;
    if (response.GetRIDFieldAsBool(RID_USE_PROXY, flag)) {
        a.useProxy = flag;
    }
    if (response.GetRIDFieldAsBool(RID_DHCP, flag)) {
        a.dhcp = flag;
    }
    if (response.GetRIDFieldAsWord(RID_ACTIVE_PROFILE, word)) {
        a.activeProfile = word;
    }
    for (int i = 0; i < kAddressCount; ++i) {
        int32_t address = 0;
        const auto at = static_cast<size_t>(i);
        // Both address sets are read in one pass, and the shared index keeps the current and
        // static entries paired.
        a.current[at] = response.GetRIDFieldAsLong(kCurrentRids[at], address)
                            ? modWLAN::IPAddressToString(address)
                            : notAvailable;
        if (response.GetRIDFieldAsLong(kStaticRids[at], address)) {
            a.statics[at] = modWLAN::IPAddressToString(address);
        }
    }
    if (response.GetRIDFieldAsString(RID_PROFILE_NAME, text)) {
        a.profileName = text;
    }
    if (response.GetRIDFieldAsString(RID_SSID, text)) {
        a.ssid = text;
    }
    if (response.GetRIDFieldAsBool(RID_ADHOC_ALLOWED, flag)) {
        a.adHoc = flag;
    }
    if (response.GetRIDFieldAsBool(RID_WEP_ENABLED, flag)) {
        a.wep = flag;
    }
    return a;
}

Addresses ShownAddresses(bool dhcp, bool shownIsActive, const Addresses& statics, const Addresses& current) {
    // Without DHCP the stored static addresses are shown, even for the active profile. With DHCP
    // the current addresses belong to the active profile, so another profile gets a
    // default-constructed set.
    if (!dhcp) {
        return statics;
    }
    return shownIsActive ? current : Addresses{};
}

} // namespace ProfileSettings
