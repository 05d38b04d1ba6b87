/*
 * Takes typed values out of a payload that is a chain of records, each a length word, a RID word
 * and value bytes. GetField walks the chain to a position, GetRIDFieldEx repeats that walk
 * position by position until the RID matches, and the typed readers sit on top and check the
 * value's size or count. Value bytes are copied out, so results do not depend on the payload's
 * lifetime.
 */
#include "RidFields.h"

#include "Latin1.h"
#include "basDebug.h"

namespace RidFields {
namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsSnapResponse")};

uint16_t WordAt(Bytes payload, size_t pos) {
    return static_cast<uint16_t>(payload[pos] | (payload[pos + 1] << 8));
}

// Clears what the last GetField call of a search may have left, so a failed search does not hand
// out another record's value.
void NotFound(std::vector<uint8_t>& value, int32_t& valueLen) {
    value.assign(1, 0);
    valueLen = 0;
}

// A counted string's count, signed as the device writes it; a negative count reads as empty.
int32_t CountOf(const std::vector<uint8_t>& value, int32_t valueLen) {
    if (valueLen < 2) {
        return -1;
    }
    return static_cast<int16_t>(value[0] | (value[1] << 8));
}
} // namespace

bool GetField(Bytes payload, int32_t fieldNr, int32_t& rid, std::vector<uint8_t>& value, int32_t& valueLen) {
    const size_t frameLen = payload.size();
    // Bounds the position by the payload's size, which also guarantees that the open loop in
    // GetRIDFieldEx ends: 12 bytes give 4.0, so position 5 fails at once.
    if (static_cast<double>(frameLen) / 3.0 < static_cast<double>(fieldNr)) {
        return false;
    }
    if (frameLen < 2) {
        return false;
    }
    size_t pos = 0;
    size_t recordLen = WordAt(payload, pos);
    for (int32_t n = 1; n < fieldNr; ++n) {
        // RecordLen counts the 16-bit words after itself, RID included: RecordLen 3 is 2 + 6 = 8
        // bytes, so the next record starts 8 bytes further on.
        pos += 2 + 2 * recordLen;
        if (pos + 2 > frameLen) {
            return false;
        }
        recordLen = WordAt(payload, pos);
    }
    if (recordLen < 2 || pos + 2 + 2 * recordLen > frameLen) {
        return false;
    }
    rid = static_cast<int16_t>(WordAt(payload, pos + 2));
    // One word of the record is the RID, so RecordLen 3 leaves (3 - 1) * 2 = 4 value bytes,
    // starting 4 bytes into the record.
    valueLen = static_cast<int32_t>((recordLen - 1) * 2);
    value.assign(payload.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                 payload.begin() + static_cast<std::ptrdiff_t>(pos + 4 + static_cast<size_t>(valueLen)));
    return true;
}

bool GetRIDFieldEx(Bytes payload, int32_t rid, std::vector<uint8_t>& value, int32_t& valueLen, int32_t seq) {
    int32_t matches = 0;
    for (int32_t fieldNr = 1;; ++fieldNr) {
        int32_t fieldRid = 0;
        if (!GetField(payload, fieldNr, fieldRid, value, valueLen)) {
            NotFound(value, valueLen);
            return false;
        }
        // The counter moves only on a matching RID; a seq below 1 is never met, so such a search
        // runs to the end and fails.
        if (fieldRid == rid && ++matches == seq) {
            return true;
        }
    }
}

bool GetRIDField(Bytes payload, int32_t rid, std::vector<uint8_t>& value, int32_t& valueLen) {
    return GetRIDFieldEx(payload, rid, value, valueLen, 1);
}

bool GetRIDFieldAsString(Bytes payload, int32_t rid, QString& s) {
    s.clear();
    std::vector<uint8_t> value;
    int32_t valueLen = 0;
    if (!GetRIDField(payload, rid, value, valueLen)) {
        return false;
    }
    const int32_t count = CountOf(value, valueLen);
    // The count word takes the first 2 value bytes: a 34-byte value has room for 32 characters,
    // and bytes after the counted ones are ignored.
    if (count > valueLen - 2) {
        return false;
    }
    if (count > 0) {
        s = Latin1::Decode(value.data() + 2, static_cast<size_t>(count));
    }
    return true;
}

bool GetRIDFieldAsStringEx(Bytes payload, int32_t rid, QString& s, int32_t seq) {
    s.clear();
    std::vector<uint8_t> value;
    int32_t valueLen = 0;
    if (!GetRIDFieldEx(payload, rid, value, valueLen, seq)) {
        return false;
    }
    int32_t count = CountOf(value, valueLen);
    if (count > valueLen - 2) {
        StatusDisplay(
            QStringLiteral("GetRIDFieldAsStringEx: length indication is beyond the end of the array "
                           "returned from GetRIDFieldEx"),
            basDebug::ERROR);
        count = valueLen - 2;
    }
    if (count > 0) {
        s = Latin1::Decode(value.data() + 2, static_cast<size_t>(count));
    }
    return true;
}

bool GetRIDFieldAsStringFixed(Bytes payload, int32_t rid, QString& s) {
    s.clear();
    std::vector<uint8_t> value;
    int32_t valueLen = 0;
    if (!GetRIDField(payload, rid, value, valueLen)) {
        return false;
    }
    s = Latin1::Decode(value.data(), static_cast<size_t>(valueLen));
    return true;
}

bool GetRIDFieldAsLong(Bytes payload, int32_t rid, int32_t& l) {
    l = -1;
    std::vector<uint8_t> value;
    int32_t valueLen = 0;
    if (!GetRIDField(payload, rid, value, valueLen) || valueLen != 4) {
        return false;
    }
    // Widening to unsigned first keeps the shift into bit 31 defined; the bytes 78 56 34 12 read
    // as 0x12345678.
    l = static_cast<int32_t>(static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
                             (static_cast<uint32_t>(value[2]) << 16) |
                             (static_cast<uint32_t>(value[3]) << 24));
    return true;
}

bool GetRIDFieldAsWord(Bytes payload, int32_t rid, int16_t& w) {
    w = -1;
    std::vector<uint8_t> value;
    int32_t valueLen = 0;
    if (!GetRIDField(payload, rid, value, valueLen) || valueLen != 2) {
        return false;
    }
    // The cast restores the sign: the bytes C4 FF make 0xFFC4, which is -60.
    w = static_cast<int16_t>(value[0] | (value[1] << 8));
    return true;
}

bool GetRIDFieldAsBool(Bytes payload, int32_t rid, bool& b) {
    int16_t w = 0;
    if (!GetRIDFieldAsWord(payload, rid, w)) {
        return false;
    }
    b = w != 0;
    return true;
}

} // namespace RidFields
