/*
 * Assembles the payload of link requests in a fixed-capacity buffer, record after record. Most
 * writers build their record in a local vector and pass it to Append, which checks the room and
 * advances mLength, so a record that does not fit leaves the buffer unchanged. A typical record is
 * a length word, a RID word and the data, where the length counts the 16-bit words after itself.
 * Writers that return bool log a ZubiError and return false; the others let it reach the caller.
 */
#include "clsPayload.h"

#include "Latin1.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "ZubiError.h"
#include "basDebug.h"
#include "modWLAN.h"

#include <algorithm>

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsPayload")};

constexpr int kErrOverflow = 6;
constexpr int kErrSubscript = 9;
constexpr int kErrInvalidCall = 5;
constexpr int kErrInvalidProtocol = 3700;

// Low byte first: 0x1234 becomes 34 12. Only the low 16 bits are kept, so a negative value goes
// out in two's complement, -2 as FE FF.
void PutWord(std::vector<uint8_t>& out, int32_t word) {
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>((word >> 8) & 0xFF));
}

void PutLong(std::vector<uint8_t>& out, int32_t value) {
    // Shifting the unsigned copy brings in zeros, whatever the sign of the value.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
    }
}

ZubiError SubscriptError() {
    return ZubiError(kErrSubscript, QStringLiteral("Subscript out of range"));
}
} // namespace

// Returns the whole buffer, including the part beyond mLength; Bytes returns only what has been
// filled.
std::vector<uint8_t> clsPayload::GetPayload() const {
    return {mBuffer.begin(), mBuffer.end()};
}

std::vector<uint8_t> clsPayload::Bytes() const {
    return {mBuffer.begin(), mBuffer.begin() + mLength};
}

// The check comes before the copy, so a throw leaves both the content and mLength as they were.
// Filling the buffer exactly to kCapacity is allowed.
void clsPayload::Append(const std::vector<uint8_t>& bytes) {
    if (mLength + bytes.size() > static_cast<size_t>(kCapacity)) {
        throw SubscriptError();
    }
    std::copy(bytes.begin(), bytes.end(), mBuffer.begin() + mLength);
    mLength = static_cast<int16_t>(mLength + bytes.size());
}

// Throws instead of wrapping: 40000 would otherwise turn into the RID -25536 and address a
// different record.
int16_t clsPayload::NarrowRid(int32_t rid) {
    if (rid < INT16_MIN || rid > INT16_MAX) {
        throw ZubiError(kErrOverflow, QStringLiteral("Overflow"));
    }
    return static_cast<int16_t>(rid);
}

// The old payload is cleared first, so it is lost even when the new one turns out too long and
// false is returned.
bool clsPayload::SetPayload(const std::vector<uint8_t>& newPayload) {
    ClearPayload();
    return AddPayload(newPayload);
}

bool clsPayload::AddPayload(const std::vector<uint8_t>& newPayload) {
    try {
        Append(newPayload);
        return true;
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("AddPayload")),
                      basDebug::ERROR);
        return false;
    }
}

void clsPayload::AddLenRIDBlock(int16_t recordLen, int16_t rid) {
    if (mLength + 4 > kCapacity) {
        throw SubscriptError();
    }
    std::vector<uint8_t> header;
    PutWord(header, recordLen);
    PutWord(header, rid);
    std::copy(header.begin(), header.end(), mBuffer.begin());
    mLength = static_cast<int16_t>(mLength + 4);
}

void clsPayload::AddRIDWithArgs(int16_t rid, const std::vector<uint8_t>& args) {
    std::vector<uint8_t> bytes;
    PutWord(bytes, 1);
    PutWord(bytes, rid);
    // The argument list counts from index 1.
    if (args.size() > 1) {
        bytes.insert(bytes.end(), args.begin() + 1, args.end());
    }
    Append(bytes);
}

// The record depends on the protocol version: V8 puts the length word 1 before the RID, V0 sends
// the bare RID. Another version throws before anything is appended.
void clsPayload::AddRID(int16_t rid) {
    std::vector<uint8_t> bytes;
    if (mProtocolVersion == PROTOCOL_V8) {
        PutWord(bytes, 1);
    } else if (mProtocolVersion != PROTOCOL_V0) {
        throw ZubiError(kErrInvalidProtocol, QStringLiteral("Invalid protocol: %1").arg(mProtocolVersion),
                        QStringLiteral("clsPayload"));
    }
    PutWord(bytes, rid);
    Append(bytes);
}

// Writes the bare RID whatever the protocol version.
void clsPayload::AddRID_orig(int16_t rid) {
    std::vector<uint8_t> bytes;
    PutWord(bytes, rid);
    Append(bytes);
}

void clsPayload::AddBool(int16_t rid, bool yesNo) {
    std::vector<uint8_t> bytes;
    // Two words follow: the RID and the value, which takes a full word although it is only 0 or 1.
    PutWord(bytes, 2);
    PutWord(bytes, rid);
    PutWord(bytes, yesNo ? 1 : 0);
    Append(bytes);
}

void clsPayload::AddWordNoRid(int16_t word) {
    std::vector<uint8_t> bytes;
    PutWord(bytes, word);
    Append(bytes);
}

void clsPayload::AddWord(int32_t rid, int16_t word) {
    std::vector<uint8_t> bytes;
    PutWord(bytes, 2);
    PutWord(bytes, NarrowRid(rid));
    PutWord(bytes, word);
    Append(bytes);
}

// Writes a fixed-size field: dataLen covers the text's own length word plus the text, so at most
// dataLen - 2 bytes are stored and the rest is zero. Longer text is cut without a message. With
// dataLen 7 the field is rounded to 8 bytes, up to 5 bytes of text fit, the record length is 5
// words and 12 bytes are appended.
bool clsPayload::AddString(int16_t rid, const QString& s, int dataLen) {
    try {
        // Below 2 there is no room for the text's length word, and dataLen - 2 would become a huge
        // unsigned size.
        if (dataLen < 2) {
            throw ZubiError(kErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
        }
        const int evenLen = dataLen + (dataLen % 2);
        const std::vector<uint8_t> text = Latin1::EncodeLossy(s);
        const size_t stored = std::min(text.size(), static_cast<size_t>(dataLen - 2));
        std::vector<uint8_t> bytes;
        PutWord(bytes, evenLen / 2 + 1);
        PutWord(bytes, rid);
        PutWord(bytes, static_cast<int32_t>(stored));
        bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stored));
        bytes.resize(static_cast<size_t>(4 + evenLen), 0);
        Append(bytes);
        return true;
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("AddString")),
                      basDebug::ERROR);
        return false;
    }
}

// The record grows with the text, and maxLen limits the text alone. Text that is too long is
// shortened in the caller's string as well.
bool clsPayload::AddStringVarLen(int16_t rid, QString& s, int maxLen) {
    try {
        if (s.size() > maxLen) {
            StatusDisplay(QStringLiteral("AddStringVarLen: string exceeds maximum length of %1.  "
                                         "Truncating...  (original string=\"%2\")")
                              .arg(maxLen)
                              .arg(s),
                          basDebug::ERROR);
            s.truncate(std::max(maxLen, 0));
        }
        const std::vector<uint8_t> text = Latin1::EncodeLossy(s);
        const int n = static_cast<int>(text.size());
        // Padded to whole words, while the stored length stays the true one: "abc" gives n = 3, m
        // = 4, a record length of 4 words (RID, length, two of text) and 10 bytes in all.
        const int m = n + (n % 2);
        std::vector<uint8_t> bytes;
        PutWord(bytes, m / 2 + 2);
        PutWord(bytes, rid);
        PutWord(bytes, n);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.resize(static_cast<size_t>(6 + m), 0);
        Append(bytes);
        return true;
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("AddStringVarLen")),
                      basDebug::ERROR);
        return false;
    }
}

void clsPayload::AddIPAddr(int32_t rid, int32_t addr) {
    AddLong(rid, addr);
}

void clsPayload::AddLong(int32_t rid, int32_t value) {
    std::vector<uint8_t> bytes;
    // The RID and the two words of the value.
    PutWord(bytes, 3);
    PutWord(bytes, NarrowRid(rid));
    PutLong(bytes, value);
    Append(bytes);
}

// High byte first, the reverse of PutWord: 0x1234 is appended as 12 34.
void clsPayload::AddIntNoRID(int16_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    Append({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)});
}

void clsPayload::AddLongNoRID(int32_t value) {
    std::vector<uint8_t> bytes;
    PutLong(bytes, value);
    Append(bytes);
}

void clsPayload::AddBin(const std::vector<uint8_t>& data) {
    Append(data);
}

// Same layout as AddString, with raw bytes in place of text. Here a bad dataLen, a RID outside 16
// bits or a lack of room throws instead of returning false.
void clsPayload::AddBinary(int32_t rid, const std::vector<uint8_t>& data, int dataLen) {
    if (dataLen < 2) {
        throw ZubiError(kErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
    }
    const int evenLen = dataLen + (dataLen % 2);
    const size_t stored = std::min(data.size(), static_cast<size_t>(dataLen - 2));
    std::vector<uint8_t> bytes;
    PutWord(bytes, evenLen / 2 + 1);
    PutWord(bytes, NarrowRid(rid));
    PutWord(bytes, static_cast<int32_t>(stored));
    bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(stored));
    bytes.resize(static_cast<size_t>(4 + evenLen), 0);
    Append(bytes);
}

// Sends all four key slots in one record, with only the slot at index filled and the other three
// zero. The index counts from 0, and a key that cannot be converted throws before the payload is
// touched.
void clsPayload::AddWepKey(const QString& wepKey, int index) {
    int32_t keyLen = 0;
    std::vector<uint8_t> key;
    if (index < 0 || index > 3 || !modWLAN::WEPKeyAsVar(wepKey, keyLen, key)) {
        // The key itself is a secret and stays out of the log and the error text.
        throw ZubiError(kErrInvalidCall, QStringLiteral("Invalid WEP key or key index"));
    }
    std::vector<uint8_t> bytes;
    // One word for the RID plus 4 slots of 16 bytes, which is 32 words; with the length word the
    // record takes 68 bytes.
    PutWord(bytes, 33);
    PutWord(bytes, RID_WEP_KEYS);
    for (int slot = 0; slot < 4; ++slot) {
        std::vector<uint8_t> slotBytes(16, 0);
        if (slot == index) {
            // A slot holds the key length in byte 0, a zero in byte 1 and the key from byte 2,
            // which leaves 14 bytes for it.
            slotBytes[0] = static_cast<uint8_t>(keyLen);
            std::copy(key.begin(), key.end(), slotBytes.begin() + 2);
        }
        bytes.insert(bytes.end(), slotBytes.begin(), slotBytes.end());
    }
    Append(bytes);
}
