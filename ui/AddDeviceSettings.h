#pragma once

#include "clsPayload.h"

#include <QString>

#include <cstdint>
#include <vector>

class clsWLAN;
class clsZub;

// The add-device wizard's pure rules: the profiles a new device offers and the one write that gives
// it the user's wireless settings.
namespace AddDeviceSettings {

// Room of a profile name and an SSID on the device.
constexpr int kMaxNameLength = 32;

struct ProfileEntry {
    QString name;
    int16_t number = 0;
};

// Profiles 1..NumProfiles (profile 0, the factory profile, is left out), named as the device named
// them, or "Profile <n>" when the device's names could not be read.
std::vector<ProfileEntry> ProfileEntries(const clsZub& zub);

// A name the device can store: 1 to 32 characters, each a Latin-1 character.
bool IsDeviceName(const QString& text);

// The write: active profile, profile select, profile name, SSID, ad-hoc flag, WEP flag and, with WEP
// on, the key block and the key index (100 bytes without WEP, 174 with).
clsPayload SettingsPayload(int16_t profileNumber, const QString& profileName, const clsWLAN& settings,
                           int16_t protocolVersion);

} // namespace AddDeviceSettings
