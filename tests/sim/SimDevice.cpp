/*
 * Turns one received frame into the list of frames a device sends back, each with its sending
 * time. OnFrame first settles any restart, then filters by address and type, replays the cached
 * answer for a repeat, and otherwise builds an acknowledge and calls the handler for the response.
 * The result is cached whole before Lose removes acknowledges meant to go missing. Handlers may
 * change the knobs or ask for a restart while OnFrame runs, so its order of steps matters.
 */
#include "SimDevice.h"

namespace {
constexpr MacBytes kGroup = {0x0B, 0x3D, 0x6C, 0x00, 0x01, 0x00};
} // namespace

std::vector<uint8_t> SimDevice::Frame(const SnapFrameLayout::SnapHeader& request, uint8_t type,
                                      uint8_t responseCode, std::span<const uint8_t> payload) const {
    SnapFrameLayout::SnapHeader h;
    h.destMac = request.srcMac;
    h.srcMac = mac_;
    h.senderMac = mac_;
    h.version = answerVersion.value_or(request.version);
    h.frameType = static_cast<uint8_t>(type | (loaderMode ? FRAME_FLAG_DOWNLOAD_MODE : 0));
    // The sum wraps at 16 bits: label 0 with an offset of -1 is answered as 65535.
    h.label = static_cast<uint16_t>(request.label + labelOffset);
    h.responseCode = responseCode;
    return SnapFrameLayout::BuildFrame(h, payload);
}

std::vector<SimOutFrame> SimDevice::OnFrame(std::span<const uint8_t> frame, int64_t nowMs) {
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
    if (parsed.status != SnapFrameLayout::ParseStatus::Ok) {
        return {};
    }
    // A restart is settled only when a frame arrives: loaderMode changes on the first valid frame
    // at or after untilMs. Frames during the silence are not recorded. The cache is dropped so
    // that a label used before the restart counts as new.
    if (reboot_ && nowMs >= reboot_->startMs) {
        if (nowMs < reboot_->untilMs) {
            return {};
        }
        loaderMode = reboot_->loaderAfter;
        reboot_.reset();
        cached_.reset();
    }
    const bool toMe = parsed.header.destMac == mac_;
    const bool toGroup = parsed.header.destMac == kGroup;
    if (!toMe && !toGroup) {
        return {};
    }
    SimRequest request{parsed.header, {parsed.payload.begin(), parsed.payload.end()}, toGroup, nowMs};
    // Recorded before the duplicate check, so repeats appear here as well.
    received.push_back(request);
    const uint8_t type = parsed.header.frameType & FRAME_TYPE_MASK;
    if (type == FRAME_ACK || type == FRAME_RESPONSE) {
        return {};
    }
    // A repeat of the request just answered (its acknowledge was lost): the same answer again, nothing
    // applied twice.
    if (toMe && cacheAnswers && cached_ && cached_->from == parsed.header.srcMac &&
        cached_->label == parsed.header.label && cached_->type == type) {
        std::vector<SimOutFrame> again;
        for (const CachedFrame& frame : cached_->frames) {
            // Delays count from the arrival: an answer sent 5 ms after its request is sent at 305
            // for a repeat arriving at 300.
            again.push_back({nowMs + frame.delayMs, frame.bytes});
        }
        return Lose(again, cached_->ackIndex);
    }
    std::vector<SimOutFrame> out;
    std::optional<size_t> ackIndex;
    // Only a request to the device's own address is acknowledged; a group request gets its answer only.
    if (toMe && acknowledge) {
        // The acknowledge is built before the handler runs, so a handler that wants it gone must
        // raise dropAcks; clearing acknowledge affects later frames only.
        ackIndex = out.size();
        out.push_back({nowMs + (responseBeforeAck ? responseDelayMs + 1 : ackDelayMs),
                       Frame(parsed.header, FRAME_ACK, 0, {})});
    }
    if (respond) {
        SimReply reply;
        if (auto handler = handlers_.find(type); handler != handlers_.end()) {
            reply = handler->second(*this, request);
        }
        // With no handler registered the default reply stands: code 0 and an empty payload.
        if (reply.respond) {
            const int room = SnapFrameLayout::PayloadRoom(answerVersion.value_or(parsed.header.version));
            if (reply.payload.size() > static_cast<size_t>(room)) {
                reply.payload.resize(static_cast<size_t>(room));
            }
            std::vector<uint8_t> bytes =
                Frame(parsed.header, FRAME_RESPONSE, reply.responseCode, reply.payload);
            if (declaredLengthDelta != 0) {
                // The payload length is the word just before the payload (version 0) or the sender MAC.
                const int16_t version = answerVersion.value_or(parsed.header.version);
                // In version 8 the 6-byte sender MAC lies between the length and the payload,
                // hence 2 + 6 = 8 bytes back. A 10-byte payload with a delta of 4 declares 14,
                // while the bytes sent stay the same.
                const size_t at = static_cast<size_t>(SnapFrameLayout::PayloadOffset(version)) -
                                  (version == PROTOCOL_V8 ? 8 : 2);
                const int declared = static_cast<int>(reply.payload.size()) + declaredLengthDelta;
                bytes[at] = static_cast<uint8_t>(declared & 0xFF);
                bytes[at + 1] = static_cast<uint8_t>((declared >> 8) & 0xFF);
            }
            out.push_back({nowMs + responseDelayMs, std::move(bytes)});
        }
    }
    if (toMe) {
        // The cache keeps the acknowledge even if Lose drops it below, so a repeat can still
        // deliver it.
        cached_ = Cached{parsed.header.srcMac, parsed.header.label, type, {}, ackIndex};
        for (const SimOutFrame& frame : out) {
            cached_->frames.push_back({frame.atMs - nowMs, frame.bytes});
        }
    }
    // Taken over only after the answer is built, so the restart a handler asks for cannot silence
    // its own answer.
    if (pendingReboot_) {
        reboot_ = pendingReboot_;
        pendingReboot_.reset();
    }
    return Lose(out, ackIndex);
}

std::vector<SimOutFrame> SimDevice::Lose(std::vector<SimOutFrame> frames, std::optional<size_t> ackIndex) {
    // A lost acknowledge was sent by the device but never reaches the PC.
    if (ackIndex && dropAcks > 0 && *ackIndex < frames.size()) {
        --dropAcks;
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(*ackIndex));
    }
    return frames;
}
