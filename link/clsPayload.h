#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The payload of one command under construction: RID records in a fixed 1464-byte buffer (the
// largest payload of a version-8 frame). An add that does not fit fails with error 9 and leaves the
// payload as it was; the raw adds throw ZubiError to the caller's handler, the string adds log and
// return false.
class clsPayload {
public:
    static constexpr int kCapacity = 1464;

    // PROTOCOL_V0 or PROTOCOL_V8: the form of read requests; -1 until the caller sets it.
    int16_t mProtocolVersion = -1;

    int16_t GetLength() const { return mLength; }
    // A copy of the whole buffer; a sender sends its first GetLength() bytes.
    std::vector<uint8_t> GetPayload() const;
    // The bytes in use.
    std::vector<uint8_t> Bytes() const;
    bool SetPayload(const std::vector<uint8_t>& newPayload);
    // Writes RecordLen and RID at bytes 0-3 whatever the length is, and adds 4 to the length: the
    // header of a block record on an empty payload.
    void AddLenRIDBlock(int16_t recordLen, int16_t rid);
    bool AddPayload(const std::vector<uint8_t>& newPayload);
    void ClearPayload() { mLength = 0; }
    void AddRIDWithArgs(int16_t rid, const std::vector<uint8_t>& args);
    // A read request in the form of mProtocolVersion; error 3700 for any other version.
    void AddRID(int16_t rid);
    void AddRID_orig(int16_t rid);
    void AddBool(int16_t rid, bool yesNo);
    void AddWordNoRid(int16_t word);
    void AddWord(int32_t rid, int16_t word);
    // Counted string of fixed value size dataLen (count word included); the count never exceeds the
    // characters stored.
    bool AddString(int16_t rid, const QString& s, int dataLen);
    // Counted string that takes only the room s needs; s is cut to maxLen characters (with an ERROR
    // line) first, in the caller's variable too.
    bool AddStringVarLen(int16_t rid, QString& s, int maxLen);
    void AddIPAddr(int32_t rid, int32_t addr);
    void AddLong(int32_t rid, int32_t value);
    // Big-endian: the only one (hardware id and version inside start records).
    void AddIntNoRID(int16_t value);
    void AddLongNoRID(int32_t value);
    void AddBin(const std::vector<uint8_t>& data);
    void AddBinary(int32_t rid, const std::vector<uint8_t>& data, int dataLen);
    // The RID_WEP_KEYS record with the key in slot index and the other slots zero. An invalid key or
    // index fails (error 5) and adds nothing, so a write can never wipe all four keys by mistake.
    void AddWepKey(const QString& wepKey, int index);

private:
    void Append(const std::vector<uint8_t>& bytes);
    static int16_t NarrowRid(int32_t rid);

    std::array<uint8_t, kCapacity> mBuffer{};
    int16_t mLength = 0;
};
