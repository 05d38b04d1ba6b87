#pragma once

#include "SnapFrame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

// One request as a simulated device received it.
struct SimRequest {
    SnapFrameLayout::SnapHeader header;
    std::vector<uint8_t> payload;
    bool toGroup = false; // sent to the discovery group address
    int64_t nowMs = 0;
};

// What a request-kind handler answers.
struct SimReply {
    bool respond = true;
    uint8_t responseCode = 0;
    std::vector<uint8_t> payload;
};

// A frame the device sends, and when.
struct SimOutFrame {
    int64_t atMs = 0;
    std::vector<uint8_t> bytes;
};

class SimDevice;
using SimHandler = std::function<SimReply(SimDevice& device, const SimRequest& request)>;

// The device side of the frame exchange, as a pure function of a received frame and the time: it
// acknowledges every request sent to its own address and answers with a response carrying the
// request's label, in the request's protocol version. The answer's payload comes from the handler
// registered for the request's kind (read, write, download data); without one it is empty.
class SimDevice {
public:
    explicit SimDevice(const MacBytes& mac) : mac_(mac) {}

    const MacBytes& Mac() const { return mac_; }
    void SetHandler(uint8_t requestType, SimHandler handler) {
        handlers_[requestType & FRAME_TYPE_MASK] = std::move(handler);
    }

    // The frames to send in answer to one received frame.
    std::vector<SimOutFrame> OnFrame(std::span<const uint8_t> frame, int64_t nowMs);

    // Behaviour and fault knobs.
    bool loaderMode = false; // the device runs its loader: every frame carries the download-mode flag
    bool acknowledge = true; // send acknowledges
    bool respond = true;     // send responses
    int64_t ackDelayMs = 1;
    int64_t responseDelayMs = 5;
    std::optional<int16_t> answerVersion; // answer in this version instead of the request's
    int16_t labelOffset = 0;              // answer with another label (a stale transaction)
    int dropAcks = 0;                     // the next n acknowledges are lost
    bool responseBeforeAck = false;       // the response goes out before the acknowledge
    bool cacheAnswers = true;             // a repeated label is a duplicate: the cached answer again
    int declaredLengthDelta = 0;          // responses declare this many payload bytes more than they hold

    // After the current answer the device restarts: it is silent from startMs until untilMs (repeats
    // before that still get the cached answer) and then runs its loader or its normal firmware.
    void RebootAfterAnswer(int64_t startMs, int64_t untilMs, bool loaderAfter) {
        pendingReboot_ = Reboot{startMs, untilMs, loaderAfter};
    }

    // Every request and acknowledge received, in order.
    std::vector<SimRequest> received;

private:
    std::vector<uint8_t> Frame(const SnapFrameLayout::SnapHeader& request, uint8_t type, uint8_t responseCode,
                               std::span<const uint8_t> payload) const;

    struct Reboot {
        int64_t startMs;
        int64_t untilMs;
        bool loaderAfter;
    };
    // The last request answered and its frames (as delays after its arrival), for duplicates.
    struct CachedFrame {
        int64_t delayMs;
        std::vector<uint8_t> bytes;
    };
    struct Cached {
        MacBytes from;
        uint16_t label;
        uint8_t type;
        std::vector<CachedFrame> frames;
        std::optional<size_t> ackIndex;
    };
    std::vector<SimOutFrame> Lose(std::vector<SimOutFrame> frames, std::optional<size_t> ackIndex);

    MacBytes mac_;
    std::map<uint8_t, SimHandler> handlers_;
    std::optional<Reboot> pendingReboot_;
    std::optional<Reboot> reboot_;
    std::optional<Cached> cached_;
};
