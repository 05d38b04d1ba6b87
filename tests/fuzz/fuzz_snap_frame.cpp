// The frame reader over arbitrary received bytes: no crash, no read outside the frame, a payload it
// accepts lies inside the frame and fits the room, and writing the header back gives the same bytes.
#include "SnapFrame.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant failed: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> frame(data, size);
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
    if (parsed.status == SnapFrameLayout::ParseStatus::Ok) {
        const auto& h = parsed.header;
        const size_t offset = static_cast<size_t>(SnapFrameLayout::PayloadOffset(h.version));
        Check(parsed.payload.size() == parsed.payloadLength, "payload has its declared length");
        Check(parsed.payloadLength <= SnapFrameLayout::PayloadRoom(h.version), "payload fits the room");
        Check(offset + parsed.payload.size() <= size, "payload inside the frame");
        Check(parsed.payload.data() == data + offset, "payload at its offset");
        std::vector<uint8_t> rebuilt = SnapFrameLayout::BuildFrame(h, parsed.payload);
        Check(rebuilt.size() == offset + parsed.payload.size(), "rebuilt length");
        // Only the 802.3 length and a DSAP of AB may differ from what was received.
        rebuilt[12] = data[12];
        rebuilt[13] = data[13];
        rebuilt[14] = data[14];
        Check(std::equal(rebuilt.begin(), rebuilt.end(), data), "header written back unchanged");
    }
    const std::optional<MacBytes> mac = SnapFrameLayout::MacFromText(
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (mac) {
        Check(SnapFrameLayout::MacFromText(SnapFrameLayout::MacToText(*mac)) == mac, "MAC text round trip");
    }
    return 0;
}
