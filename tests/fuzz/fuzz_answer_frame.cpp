// The receive path over arbitrary bytes: the frame reader, then the field reader over what it accepts: no
// crash, no read outside the frame, and an accepted frame's payload lies inside it and fits its room.
#include "FuzzCheck.h"
#include "RidFields.h"
#include "RidList.h"
#include "SnapFrame.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> copy(data, data + size); // the exact extent, so ASan sees any overread
    const std::span<const uint8_t> frame(copy);
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
    if (parsed.status != SnapFrameLayout::ParseStatus::Ok) {
        return 0;
    }
    const int version = parsed.header.version;
    FUZZ_CHECK(SnapFrameLayout::IsKnownVersion(version));
    FUZZ_CHECK(parsed.payload.size() == parsed.payloadLength);
    FUZZ_CHECK(parsed.payloadLength <= SnapFrameLayout::PayloadRoom(version));
    FUZZ_CHECK(parsed.payload.data() >= frame.data());
    FUZZ_CHECK(parsed.payload.data() + parsed.payload.size() <= frame.data() + frame.size());

    for (const int16_t rid : kDiscoveryRids) {
        QString text;
        int16_t word = 0;
        int32_t number = 0;
        RidFields::GetRIDFieldAsString(parsed.payload, rid, text);
        RidFields::GetRIDFieldAsStringFixed(parsed.payload, rid, text);
        RidFields::GetRIDFieldAsWord(parsed.payload, rid, word);
        RidFields::GetRIDFieldAsLong(parsed.payload, rid, number);
    }
    return 0;
}
