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
    h.label = static_cast<uint16_t>(request.label + labelOffset);
    h.responseCode = responseCode;
    return SnapFrameLayout::BuildFrame(h, payload);
}

std::vector<SimOutFrame> SimDevice::OnFrame(std::span<const uint8_t> frame, int64_t nowMs) {
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
    if (parsed.status != SnapFrameLayout::ParseStatus::Ok) {
        return {};
    }
    const bool toMe = parsed.header.destMac == mac_;
    const bool toGroup = parsed.header.destMac == kGroup;
    if (!toMe && !toGroup) {
        return {};
    }
    SimRequest request{parsed.header, {parsed.payload.begin(), parsed.payload.end()}, toGroup, nowMs};
    received.push_back(request);
    const uint8_t type = parsed.header.frameType & FRAME_TYPE_MASK;
    if (type == FRAME_ACK || type == FRAME_RESPONSE) {
        return {};
    }
    std::vector<SimOutFrame> out;
    // Only a request to the device's own address is acknowledged; a group request gets its answer only.
    if (toMe && acknowledge) {
        out.push_back({nowMs + ackDelayMs, Frame(parsed.header, FRAME_ACK, 0, {})});
    }
    if (respond) {
        SimReply reply;
        if (auto handler = handlers_.find(type); handler != handlers_.end()) {
            reply = handler->second(*this, request);
        }
        if (reply.respond) {
            const int room = SnapFrameLayout::PayloadRoom(answerVersion.value_or(parsed.header.version));
            if (reply.payload.size() > static_cast<size_t>(room)) {
                reply.payload.resize(static_cast<size_t>(room));
            }
            out.push_back({nowMs + responseDelayMs,
                           Frame(parsed.header, FRAME_RESPONSE, reply.responseCode, reply.payload)});
        }
    }
    return out;
}
