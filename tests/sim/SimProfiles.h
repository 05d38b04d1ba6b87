#pragma once

#include "SimZub.h"

#include <cstdint>
#include <optional>
#include <string>

// Realistic profiles for a simulated device, and readers of what the device holds after writes.
namespace SimProfiles {

// Four profiles reported, with profile 1 active: 0 "Factory" (DHCP, no WEP), 1 "Home" (DHCP, WEP on),
// 2 "Studio" (static addresses, a proxy with a short name, port 8080), 3 "Office" (static addresses,
// WEP on, a proxy whose name needs the long field); and five more everyday ones that the device shows
// once it reports nine (SimZub::SetProfileCount). Every profile carries every field a device reports,
// its WEP key and key index too. The addresses in use are those of a DHCP lease.
void SetRealisticProfiles(SimZub& zub);

// Static addresses of a profile: IP address, netmask, gateway, primary and secondary DNS.
void SetStaticAddresses(SimZub& zub, int profile, const std::string& ip, const std::string& netmask,
                        const std::string& gateway, const std::string& dns1, const std::string& dns2);
void SetProfileWord(SimZub& zub, int profile, int16_t rid, int16_t value);
void SetProfileLong(SimZub& zub, int profile, int16_t rid, int32_t value);

// An address value in the device's byte order (first number first) from its dotted text.
int32_t Address(const std::string& dotted);

// What the device holds; profile -1 reads a device field. None when the field is not there.
std::optional<std::string> Text(const SimZub& zub, int profile, int16_t rid);
std::optional<int32_t> Word(const SimZub& zub, int profile, int16_t rid);
std::optional<std::string> DottedAddress(const SimZub& zub, int profile, int16_t rid);

} // namespace SimProfiles
