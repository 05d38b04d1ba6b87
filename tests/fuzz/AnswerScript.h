#pragma once

#include "FakeAdapterAccess.h"
#include "LinkContext.h"
#include "SnapFrame.h"
#include "VirtualClock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

// A device's side of a conversation as a script of bytes: for every request the program sends (any
// frame but an acknowledge, to the device or to the discovery group), the next record says which
// frames come back. The fuzz targets read their input as such a script; the seed writer records the
// simulator's answers in the same form.
//
// Layout: records one after the other; a record is a count byte (frames = count % 5), then per frame
// a kind byte, the response code, a 16-bit little-endian length and that many payload bytes. Input
// that ends early ends the record (and the script) there.
namespace AnswerScript {

// The kind byte of one frame.
enum Kind : uint8_t {
    kTypeMask = 0x07,     // the frame type (FRAME_RESPONSE, FRAME_ACK, ...)
    kSecondDevice = 0x08, // sent by another device than the one addressed
    kRaw = 0x10,          // the payload bytes are the whole frame, sent as they stand
    kOtherVersion = 0x20, // in the other protocol version than the request's
    kStaleLabel = 0x40,   // with the label after the request's (an older or newer transaction)
    kLoaderFlag = 0x80,   // with the download-mode flag in the type byte
};

inline constexpr int kMaxFramesPerRecord = 4;

struct Frame {
    uint8_t kind = FRAME_RESPONSE;
    uint8_t responseCode = 0;
    std::vector<uint8_t> payload;
};
using Record = std::vector<Frame>;

std::deque<Record> Decode(std::span<const uint8_t> bytes);
std::vector<uint8_t> Encode(const std::vector<Record>& records);

// The PC adapter and the devices of a scripted conversation.
inline constexpr MacBytes kAdapterMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline constexpr MacBytes kDeviceMac = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
inline constexpr MacBytes kSecondDeviceMac = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x02};
inline constexpr char kAdapterDesc[] = "eth-answers";

// The frame a device sends for one scripted frame, in answer to a request with this header.
std::vector<uint8_t> Build(const Frame& frame, const SnapFrameLayout::SnapHeader& request);
// The scripted frame that stands for a frame a device sent in answer to a request.
Frame Describe(std::span<const uint8_t> sent, const SnapFrameLayout::SnapHeader& request);

// A link context over one in-memory adapter (kAdapterDesc) whose device answers every request from a
// script; a request after the last record goes unanswered. Installed for the lifetime of the object.
class ScriptedLink {
public:
    explicit ScriptedLink(std::deque<Record> script);
    ~ScriptedLink();
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

private:
    void OnSend(int index, const std::vector<uint8_t>& frame);

    std::deque<Record> script_;
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<FakeAdapterAccess> adapters_;
    std::unique_ptr<LinkContext> context_;
    std::unique_ptr<ScopedLinkContext> scope_;
};

} // namespace AnswerScript
