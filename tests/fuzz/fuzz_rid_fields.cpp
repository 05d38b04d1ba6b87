// The field reader over an arbitrary answer payload: no crash, no read outside the payload, values
// that lie inside it, counted strings never longer than their value, and the fixed-size getters'
// size rules.
#include "FuzzCheck.h"
#include "RidFields.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the RID looked for; the rest is the payload.
    const int32_t rid = static_cast<int16_t>(data[0] | (data[1] << 8));
    const std::vector<uint8_t> copy(data + 2, data + size);
    const std::span<const uint8_t> payload(copy);

    for (int32_t fieldNr = 0; fieldNr < 8; ++fieldNr) {
        int32_t foundRid = 0;
        std::vector<uint8_t> value;
        int32_t valueLen = -1;
        if (RidFields::GetField(payload, fieldNr, foundRid, value, valueLen)) {
            FUZZ_CHECK(valueLen >= 2);
            FUZZ_CHECK(static_cast<size_t>(valueLen) == value.size());
            FUZZ_CHECK(value.size() + 4 <= payload.size());
        }
    }
    for (int32_t seq = 1; seq <= 3; ++seq) {
        std::vector<uint8_t> value;
        int32_t valueLen = -1;
        const bool found = RidFields::GetRIDFieldEx(payload, rid, value, valueLen, seq);
        FUZZ_CHECK(found ? static_cast<size_t>(valueLen) == value.size()
                         : (valueLen == 0 && value.size() == 1));
        QString text;
        if (RidFields::GetRIDFieldAsStringEx(payload, rid, text, seq)) {
            FUZZ_CHECK(found && text.size() <= valueLen - 2);
        }
    }
    std::vector<uint8_t> value;
    int32_t valueLen = 0;
    const bool found = RidFields::GetRIDField(payload, rid, value, valueLen);
    QString text;
    if (RidFields::GetRIDFieldAsString(payload, rid, text)) {
        FUZZ_CHECK(found && text.size() <= valueLen - 2);
    }
    if (RidFields::GetRIDFieldAsStringFixed(payload, rid, text)) {
        FUZZ_CHECK(text.size() == valueLen);
    }
    int16_t word = 0;
    FUZZ_CHECK(RidFields::GetRIDFieldAsWord(payload, rid, word) == (found && valueLen == 2));
    int32_t number = 0;
    FUZZ_CHECK(RidFields::GetRIDFieldAsLong(payload, rid, number) == (found && valueLen == 4));
    return 0;
}
