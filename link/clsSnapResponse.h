#pragma once

#include "RidFields.h"
#include "modNdis.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The receiving side of the device protocol: reads one frame per call, acknowledges every frame of
// the expected version that is not itself an acknowledge, accepts the frames of the current
// transaction and keeps the last frame's header and payload, whose fields the getters then read.
class clsSnapResponse {
public:
    // Sender of the last frame read (12 upper-case hex digits); empty after a read without a frame.
    QString srcMAC;
    // The last accepted frame carried the loader flag.
    bool downloadMode = false;
    // Type of the last accepted frame (bits 0-2 of its type byte).
    int32_t frameType = 0;
    int16_t label = 0;
    int16_t frameLen = 0;
    uint8_t ResponseCode = 0;
    bool bAckSent = false;
    // The kind of request this object answers (FRAME_READ, FRAME_WRITE, ...), told by the sender so
    // that a refused write is recognised; none for discovery answers.
    std::optional<uint8_t> RequestType;
    // The last ReadSNAP call accepted a frame (decides on the frame just read, not an older one).
    bool LastReadAccepted = false;
    // The last frame read refused the write it answers.
    bool WriteRefused = false;

    bool SendAck(int32_t& hNIC, const QString& sMAC, int16_t ProtocolVersion);
    bool SendAck_OldTransaction(int32_t& hNIC, const QString& sMAC, int16_t ProtocolVersion, int16_t pLabel);
    bool IsResponseFrame() const;
    bool IsAcknowledgeFrame() const;
    // One read (polling up to maxWaitMs, at most modNdis::kReadPollMs), acknowledge, acceptance and
    // logging.
    bool ReadSNAP(int32_t& hNIC, int16_t ProtocolVersion, int32_t maxWaitMs = modNdis::kReadPollMs);
    bool ReadResponseFrame(int32_t& hNIC, int16_t ProtocolVersion, int32_t maxWaitMs = modNdis::kReadPollMs);
    bool ReadAcknowledgeFrame(int32_t& hNIC, int16_t ProtocolVersion);

    // The field readers over the last frame's payload.
    bool GetRIDField(int32_t rid, std::vector<uint8_t>& fieldValue, int32_t& fieldValueLen) const;
    bool GetRIDFieldEx(int32_t rid, std::vector<uint8_t>& fieldValue, int32_t& fieldValueLen,
                       int32_t seq) const;
    bool GetRIDFieldAsString(int32_t rid, QString& s) const;
    bool GetRIDFieldAsStringEx(int32_t rid, QString& s, int32_t seq) const;
    bool GetRIDFieldAsStringFixed(int32_t rid, QString& s) const;
    bool GetRIDFieldAsLong(int32_t rid, int32_t& l) const;
    bool GetRIDFieldAsWord(int32_t rid, int16_t& w) const;
    bool GetRIDFieldAsBool(int32_t rid, bool& b) const;
    bool GetField(int32_t fieldNr, int32_t& rid, std::vector<uint8_t>& fieldValue,
                  int32_t& fieldValueLen) const;

    // The payload of the last frame read.
    std::span<const uint8_t> Payload() const;

private:
    static constexpr int kDataSize = 1487;
    std::array<uint8_t, kDataSize> mData{};
    // Clock reading of the last failed read; none before the first.
    std::optional<int64_t> mLastReadFailure;
};
