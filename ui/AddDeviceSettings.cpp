/*
 * Turns a device's profiles into choices, checks typed names and builds one payload from the
 * chosen profile and wireless settings. SettingsPayload does not look at AddString's result, so
 * its names should have passed IsDeviceName first.
 */
#include "AddDeviceSettings.h"

#include "Latin1.h"
#include "RidList.h"
#include "clsWLAN.h"
#include "clsZub.h"

namespace AddDeviceSettings {

namespace {
constexpr int kStringRecordData = 34;
} // namespace

std::vector<ProfileEntry> ProfileEntries(const clsZub& zub) {
    std::vector<ProfileEntry> entries;
    // The list is indexed by profile number with entry 0 included, so three profiles need at least
    // four names. A shorter list makes every entry fall back to its number.
    const bool namesRead = zub.ProfileName.size() > zub.NumProfiles;
    for (int32_t i = 1; i <= zub.NumProfiles; ++i) {
        entries.push_back({namesRead ? zub.ProfileName.at(i) : QStringLiteral("Profile %1").arg(i),
                           static_cast<int16_t>(i)});
    }
    return entries;
}

bool IsDeviceName(const QString& text) {
    return !text.isEmpty() && text.size() <= kMaxNameLength && Latin1::EncodeStrict(text).has_value();
}

clsPayload SettingsPayload(int16_t profileNumber, const QString& profileName, const clsWLAN& settings,
                           int16_t protocolVersion) {
    clsPayload payload;
    payload.mProtocolVersion = protocolVersion;
    payload.AddWord(RID_ACTIVE_PROFILE, profileNumber);
    payload.AddWord(RID_PROFILE_SELECT, profileNumber);
    payload.AddString(RID_PROFILE_NAME, profileName, kStringRecordData);
    payload.AddString(RID_SSID, settings.SSID, kStringRecordData);
    payload.AddBool(RID_ADHOC_ALLOWED, settings.Infrastructure == 0);
    // Encryption 0 stands for WEP, just as Infrastructure 0 stands for ad-hoc above.
    const bool wepOn = settings.Encryption == 0;
    payload.AddBool(RID_WEP_ENABLED, wepOn);
    if (wepOn) {
        payload.AddWepKey(settings.WEP, settings.wepIndex);
        payload.AddWord(RID_WEP_KEY_INDEX, settings.wepIndex);
    }
    return payload;
}

} // namespace AddDeviceSettings
