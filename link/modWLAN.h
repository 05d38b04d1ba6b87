#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Conversions between what the user types and device fields: WEP key texts and dotted addresses.
namespace modWLAN {
// A key text of 5 or 13 characters (their Latin-1 codes) or 10 or 26 hex digits. On success keyLen
// is 5 or 13 and key holds the bytes; otherwise false, keyLen 0 and key one zero byte. A character
// above 0xFF makes the key invalid.
bool WEPKeyAsVar(const QString& wepKey, int32_t& keyLen, std::vector<uint8_t>& key);
// Dotted text of an address value whose lowest-order byte is the first number.
QString IPAddressToString(int32_t address);
// Exactly four dot-separated numbers 0..255 of 1 to 3 digits each (ASCII blanks around them
// allowed, no other character), at most 15 characters: DottedAddress::Parse, whose value
// modPing::DottedIPToLong gives for the same text. A part that does not convert is logged.
bool IsValidIPAddress(const QString& text);
} // namespace modWLAN
