#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// Reading RID records out of a received payload: pure functions over the payload's bytes.
// The walk never leaves the payload: a record whose length runs past its end ends the walk, and
// lengths are read unsigned. A record without value (RecordLen below 2) ends every search.
// RIDs compare as signed 16-bit numbers (callers pass RIDs from 0x8000 up in their negative form).
namespace RidFields {
using Bytes = std::span<const uint8_t>;

// The record at position fieldNr (1 = first; below 1 also the first).
bool GetField(Bytes payload, int32_t fieldNr, int32_t& rid, std::vector<uint8_t>& value, int32_t& valueLen);
// The seq-th record with rid (seq 1 = first). Not found: value one zero byte, valueLen 0.
bool GetRIDFieldEx(Bytes payload, int32_t rid, std::vector<uint8_t>& value, int32_t& valueLen, int32_t seq);
bool GetRIDField(Bytes payload, int32_t rid, std::vector<uint8_t>& value, int32_t& valueLen);
// Counted string; false (and empty) when the count runs past the value.
bool GetRIDFieldAsString(Bytes payload, int32_t rid, QString& s);
// Counted string of the seq-th record; a count past the value is cut to the value (ERROR line).
bool GetRIDFieldAsStringEx(Bytes payload, int32_t rid, QString& s, int32_t seq);
// Every value byte one character, zero bytes included.
bool GetRIDFieldAsStringFixed(Bytes payload, int32_t rid, QString& s);
// Exactly 4 value bytes, else -1 and false.
bool GetRIDFieldAsLong(Bytes payload, int32_t rid, int32_t& l);
// Exactly 2 value bytes (signed), else -1 and false.
bool GetRIDFieldAsWord(Bytes payload, int32_t rid, int16_t& w);
// Through the word reader; b is left as it was on failure.
bool GetRIDFieldAsBool(Bytes payload, int32_t rid, bool& b);
} // namespace RidFields
