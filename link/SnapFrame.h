#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The one frame between PC and device: 802.3 + LLC/SNAP + the command header + payload. Pure byte
// layout, no I/O: modNdis puts these frames on an adapter.

enum SnapProtocolVersion : int16_t {
    PROTOCOL_V0 = 0, // no version word, no sender MAC
    PROTOCOL_V8 = 8,
};

enum SnapFrameType : uint8_t {
    FRAME_READ = 0,
    FRAME_WRITE = 1,
    FRAME_RESPONSE = 2,
    FRAME_ACK = 3,
    FRAME_DOWNLOAD_DATA = 4,
    FRAME_TYPE_MASK = 0x07,
    FRAME_FLAG_MODIFIED_SNAP = 0x40,
    FRAME_FLAG_DOWNLOAD_MODE = 0x80,
};

// The discovery requests' destination, as callers hand it to the writer.
inline constexpr char DISCOVERY_GROUP_MAC[] = "0B3D6C000100";

using MacBytes = std::array<uint8_t, 6>;

namespace SnapFrameLayout {

inline constexpr int kSendBufferSize = 1500;
inline constexpr int kReceiveBufferSize = 1514;
inline constexpr std::array<uint8_t, 3> kLlcHeader = {0xAA, 0xAA, 0x03};
inline constexpr std::array<uint8_t, 5> kSnapHeader = {0x0A, 0x3D, 0x6C, 0x00, 0x00};

bool IsKnownVersion(int version);
// Where the payload starts: 28 (version 0) or 36 (version 8).
int PayloadOffset(int version);
// Payload bytes that fit a 1500-byte frame: 1472 (version 0) or 1464 (version 8).
int PayloadRoom(int version);

// The header fields of one frame; the payload travels beside it.
struct SnapHeader {
    MacBytes destMac{};
    MacBytes srcMac{};
    int16_t version = PROTOCOL_V8;
    uint8_t frameType = FRAME_READ;
    uint16_t label = 0;
    uint8_t responseCode = 0;
    MacBytes senderMac{}; // version 8 only
};

// The whole frame, exactly PayloadOffset + payload bytes long, with no fill bytes. The caller has
// checked the version and that the payload fits the room.
std::vector<uint8_t> BuildFrame(const SnapHeader& header, std::span<const uint8_t> payload);

enum class ParseStatus {
    Ok,
    Foreign,      // not our LLC/SNAP headers (or too short to tell)
    ShortHeader,  // our headers, but the command header is cut off
    Oversize,     // the declared payload length exceeds the room
    ShortPayload, // the frame ends before the declared payload
};

struct ParsedFrame {
    ParseStatus status = ParseStatus::Foreign;
    SnapHeader header;
    uint16_t payloadLength = 0;       // as declared, read unsigned
    std::span<const uint8_t> payload; // valid only when status is Ok
};

// Reads a received frame. A DSAP of AB counts as AA; a word 8 at offset 22 marks version 8.
ParsedFrame ParseFrame(std::span<const uint8_t> frame);

// The MAC given as text: 12 hexadecimal digits once blanks, "0x", "&H", CR and LF are removed.
std::optional<MacBytes> MacFromText(const QString& text);
// 12 upper-case hexadecimal digits.
QString MacToText(const MacBytes& mac);
// Six blank-separated pairs of upper-case hexadecimal digits, as the receive log shows them.
QString MacToSpacedText(std::span<const uint8_t> mac);

} // namespace SnapFrameLayout
