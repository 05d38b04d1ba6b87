#pragma once

#include <QString>

#include <cstdint>

// The transaction label and acknowledge time-out that every exchange shares (kept in the link
// context as gLabel and gAckTimeout), and the device ping.
namespace modSNAP {

// Advances the label and returns the new value; after 32767 comes 1.
int16_t NextLabel();
// The current label, unchanged.
int16_t GetLabel();

// Echo requests to a device's dotted address: true as soon as one is answered (up to 4 tries, fewer
// when the program ends meanwhile).
bool PingDevice(const QString& address);

} // namespace modSNAP
