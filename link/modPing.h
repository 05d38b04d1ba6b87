#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One ICMP echo request at a time, and the conversion of dotted address text to an address value.
namespace modPing {

// Statuses of a failed echo (0 is an answered one).
constexpr int32_t kStatusTimedOut = 11010;
// The target was refused before anything was sent: unparsable, broadcast, multicast or 0.0.0.0.
constexpr int32_t kStatusRefused = 11018;
// No echo socket could be opened, or sending failed.
constexpr int32_t kStatusGeneralFailure = 11050;

struct IcmpEchoReply {
    int32_t Status = 0;
    int32_t RoundTripTime = 0;
};

// The address value (lowest-order byte = first number) of a text that modWLAN::IsValidIPAddress
// accepts, read by the same rule (DottedAddress::Parse); false for every other text.
bool DottedIPToLong(const QString& text, int32_t& value);

// Sends one echo with the data "Echo This" and waits up to 200 ms for its reply. Returns the round
// trip in milliseconds, or the negated failure status; reply holds the status either way.
int32_t SendEcho(const QString& address, IcmpEchoReply& reply);

// The IPv4 addresses of this PC's interfaces (in this network namespace), as address values; empty
// when they cannot be read.
std::vector<int32_t> LocalAddresses();

// Kept for the callers' start and stop steps; the echo facility needs no set-up here.
bool StartWinsock();
bool StopWinsock();

} // namespace modPing
