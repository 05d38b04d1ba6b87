/*
 * Reads one frame at a time from the adapter, acknowledges it where due and keeps its contents for
 * the caller. ReadSNAP does the work: it stores the payload, turns away frames with another label
 * or protocol version and judges the response code; ReadResponseFrame and ReadAcknowledgeFrame
 * then narrow the result to one frame type. LastReadAccepted and WriteRefused speak for the latest
 * read only, whereas other members may still hold values of an earlier frame. The field getters
 * search the stored payload through RidFields, so they belong after a successful read.
 */
#include "clsSnapResponse.h"

#include "CaughtError.h"
#include "LinkContext.h"
#include "SnapFrame.h"
#include "basDebug.h"
#include "modNdis.h"
#include "modSNAP.h"

#include <algorithm>

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsSnapResponse")};

QString Hex16(int32_t value) {
    return QString::number(static_cast<uint16_t>(value), 16).toUpper();
}

// Pairs one bit of the response code with its log text.
struct CodeText {
    uint8_t bit;
    const char* text;
};
} // namespace

// Uses the current label, so it suits only a frame that carries that label; ReadSNAP picks the
// other method for the rest. The payload size passed is 0, although the vector holds one byte.
bool clsSnapResponse::SendAck(int32_t& hNIC, const QString& sMAC, int16_t ProtocolVersion) {
    try {
        std::vector<uint8_t> payload(1, 0);
        return modNdis::WriteNDIS(hNIC, sMAC, ProtocolVersion, FRAME_ACK, modSNAP::GetLabel(), 0, 0,
                                  Link().gModifiedSNAP, payload);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendAck"));
        return false;
    }
}

// Answers with the frame's own label instead of the current one, so that the device can match the
// acknowledge to the transaction it belongs to.
bool clsSnapResponse::SendAck_OldTransaction(int32_t& hNIC, const QString& sMAC, int16_t ProtocolVersion,
                                             int16_t pLabel) {
    try {
        StatusDisplay(QStringLiteral("Sending ACK packet for old transaction (label=0x%1, current=0x%2)")
                          .arg(Hex16(pLabel), Hex16(modSNAP::GetLabel())),
                      basDebug::WARNING);
        std::vector<uint8_t> payload(1, 0);
        return modNdis::WriteNDIS(hNIC, sMAC, ProtocolVersion, FRAME_ACK, pLabel, 0, 0, Link().gModifiedSNAP,
                                  payload);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendAck_OldTransaction"));
        return false;
    }
}

// frameType changes only when a frame passes the label and version checks. After a failed read it
// may describe an older frame, so check LastReadAccepted first, as SendDownloadFrame does.
bool clsSnapResponse::IsResponseFrame() const {
    return frameType == FRAME_RESPONSE;
}

bool clsSnapResponse::IsAcknowledgeFrame() const {
    return frameType == FRAME_ACK;
}

bool clsSnapResponse::ReadSNAP(int32_t& hNIC, int16_t ProtocolVersion, int32_t maxWaitMs) {
    // Cleared before anything can fail, so a read that brings no frame cannot leave the verdict on
    // the previous one standing.
    LastReadAccepted = false;
    WriteRefused = false;
    try {
        // ReadNDIS replaces version with that of the frame, so the wanted value is kept apart for
        // the comparison below.
        const int16_t expected = ProtocolVersion;
        std::array<char, 13> mac{};
        int16_t version = ProtocolVersion;
        uint8_t typ = 0;
        int16_t readLen = 0;
        std::vector<uint8_t> payload;
        const bool read =
            modNdis::ReadNDIS(hNIC, mac, version, typ, label, ResponseCode, readLen, payload, maxWaitMs);
        // Takes the 12 address characters and leaves out the last element of the array. With no
        // frame the sender becomes empty, which keeps callers from crediting an old sender with
        // this read.
        srcMAC = read ? QString::fromLatin1(mac.data(), 12) : QString();
        if (!read) {
            const int64_t now = Link().Clock().NowMs();
            if (!mLastReadFailure || now - *mLastReadFailure > 1000) {
                StatusDisplay(
                    QStringLiteral("ReadSNAP: ReadNDIS failed (hNIC=%1, protocol=%2, typ=%3, MAC=%4)")
                        .arg(hNIC)
                        .arg(version)
                        .arg(typ)
                        .arg(srcMAC),
                    basDebug::TRACE);
            }
            // Moves on with each failure, logged or not, so steady polling logs only its first
            // miss: with failures at 0, 600 and 1200 ms, only the one at 0 is written.
            mLastReadFailure = now;
            return false;
        }
        // Limits the length to the buffer, and a negative one to 0. This happens before the label
        // and version checks, so a frame that is then rejected has still replaced the earlier
        // payload.
        frameLen = static_cast<int16_t>(std::clamp<int>(readLen, 0, kDataSize));
        // Without the fill, the tail of a longer earlier payload would stay behind a shorter one.
        // It also leaves zeros where fewer bytes arrive than frameLen states.
        std::fill(mData.begin(), mData.end(), 0);
        std::copy_n(payload.begin(), std::min<size_t>(payload.size(), static_cast<size_t>(frameLen)),
                    mData.begin());

        const int16_t current = modSNAP::GetLabel();
        const bool sameLabel = label == current;
        const bool sameVersion = version == expected;
        // Acknowledges before the label check, so a frame of an old transaction gets its answer
        // although it is rejected below. Acknowledges themselves are left out, as answering them
        // could keep both sides answering each other. A frame of another version gets no answer.
        if (sameVersion && (typ & FRAME_TYPE_MASK) != FRAME_ACK) {
            const bool sent = sameLabel ? SendAck(hNIC, srcMAC, expected)
                                        : SendAck_OldTransaction(hNIC, srcMAC, expected, label);
            if (sent) {
                bAckSent = true;
            } else {
                StatusDisplay(QStringLiteral("ReadSNAP: SendAck returned failure response!"),
                              basDebug::ERROR);
            }
        }
        if (!sameLabel || !sameVersion) {
            if (!sameLabel) {
                StatusDisplay(
                    QStringLiteral("ReadSNAP: label 0x%1 was returned from the target.  0x%2 expected.")
                        .arg(Hex16(label), Hex16(current)),
                    basDebug::WARNING);
            }
            if (!sameVersion) {
                StatusDisplay(
                    QStringLiteral("ReadSNAP: protocol version 0x%1 was returned from the target.  0x%2 "
                                   "expected.")
                        .arg(Hex16(version), Hex16(expected)),
                    basDebug::WARNING);
            }
            // Leaves frameType and downloadMode as they were and LastReadAccepted false.
            return false;
        }

        // The type byte holds both the frame type and the loader flag; the masks separate them so
        // that types can be compared directly.
        frameType = typ & FRAME_TYPE_MASK;
        downloadMode = (typ & FRAME_FLAG_DOWNLOAD_MODE) != 0;
        bool result = true;
        if (ResponseCode != 0) {
            // A refused write must fail its send: the response object knows what it answers, so the
            // read-truncated and write-ignored bits are judged against the request, not the answer's
            // own type byte.
            const bool answersRead = RequestType && *RequestType == FRAME_READ;
            const bool answersOther = RequestType && *RequestType != FRAME_READ;
            // Stays in place when none of the bits explained below applies.
            QString text = QStringLiteral("Unknown response code for frame type %1").arg(typ);
            const CodeText codes[] = {
                {0x01, "unspecified error; the ResponseCode is invalid"},
                {0x02, "failure to retrieve some information; the ResponseCode is invalid"},
                {0x04,
                 "failure to retrieve some information, unavailable info is not contained in ResponseCode"},
                {0x08,
                 "a given RID is not available or implemented, in read responses: unavailable info is not "
                 "contained in ResponseCode"},
            };
            // Several bits may be set, and the last match in the table wins: 0x0A contains 0x02
            // and 0x08 and is logged with the text for 0x08.
            for (const CodeText& code : codes) {
                if (ResponseCode & code.bit) {
                    text = QString::fromLatin1(code.text);
                }
            }
            if ((ResponseCode & 0x10) && answersRead) {
                text =
                    QStringLiteral("the amount of requested information did not fit into the maximum frame "
                                   "length.  Information at the end of the frame was stripped.");
            }
            // With 0x20 in answer to a read, or with no RequestType set, this stays false: the
            // frame is logged as a warning and still accepted.
            const bool refused = (ResponseCode & 0x20) && answersOther;
            if (refused) {
                text = QStringLiteral(
                    "the complete write frame has been ignored because of (frame format) errors.");
            }
            const QString line =
                QStringLiteral("ReadSNAP: ResponseCode error 0x%1: %2 (src mac='%3', downloadmode=%4)")
                    .arg(QString::number(ResponseCode, 16).toUpper(), text, srcMAC,
                         downloadMode ? QStringLiteral("True") : QStringLiteral("False"));
            if (refused) {
                WriteRefused = true;
                StatusDisplay(line, basDebug::ERROR);
                StatusDisplay(QStringLiteral("ReadSNAP: the received packet will not be processed."),
                              basDebug::ERROR);
                // Of all response codes only a refusal rejects the frame; after the others the
                // payload remains usable by the caller.
                result = false;
            } else {
                StatusDisplay(line, basDebug::WARNING);
            }
        }
        LastReadAccepted = result;
        return result;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ReadSNAP"));
        return false;
    }
}

// False means either that no frame was accepted or that the accepted one was of another type;
// LastReadAccepted tells the two apart.
bool clsSnapResponse::ReadResponseFrame(int32_t& hNIC, int16_t ProtocolVersion, int32_t maxWaitMs) {
    if (ReadSNAP(hNIC, ProtocolVersion, maxWaitMs)) {
        return IsResponseFrame();
    }
    StatusDisplay(QStringLiteral("ReadResponseFrame: ReadSNAP returned an error trying to read device ") +
                      srcMAC,
                  basDebug::DETAIL);
    return false;
}

bool clsSnapResponse::ReadAcknowledgeFrame(int32_t& hNIC, int16_t ProtocolVersion) {
    if (ReadSNAP(hNIC, ProtocolVersion)) {
        return IsAcknowledgeFrame();
    }
    StatusDisplay(QStringLiteral("ReadAcknowledgeFrame: ReadSNAP returned an error trying to read device ") +
                      srcMAC,
                  basDebug::DETAIL);
    return false;
}

// A view into mData, not a copy: the next read overwrites the bytes behind it, and it must not
// outlive this object. A negative frameLen gives an empty view.
std::span<const uint8_t> clsSnapResponse::Payload() const {
    return {mData.data(), static_cast<size_t>(std::max<int16_t>(frameLen, 0))};
}

// Like the getters after it, this hands RidFields only the frameLen bytes in use, so the zeros
// behind them are not searched as records.
bool clsSnapResponse::GetRIDField(int32_t rid, std::vector<uint8_t>& fieldValue,
                                  int32_t& fieldValueLen) const {
    return RidFields::GetRIDField(Payload(), rid, fieldValue, fieldValueLen);
}

bool clsSnapResponse::GetRIDFieldEx(int32_t rid, std::vector<uint8_t>& fieldValue, int32_t& fieldValueLen,
                                    int32_t seq) const {
    return RidFields::GetRIDFieldEx(Payload(), rid, fieldValue, fieldValueLen, seq);
}

bool clsSnapResponse::GetRIDFieldAsString(int32_t rid, QString& s) const {
    return RidFields::GetRIDFieldAsString(Payload(), rid, s);
}

bool clsSnapResponse::GetRIDFieldAsStringEx(int32_t rid, QString& s, int32_t seq) const {
    return RidFields::GetRIDFieldAsStringEx(Payload(), rid, s, seq);
}

bool clsSnapResponse::GetRIDFieldAsStringFixed(int32_t rid, QString& s) const {
    return RidFields::GetRIDFieldAsStringFixed(Payload(), rid, s);
}

bool clsSnapResponse::GetRIDFieldAsLong(int32_t rid, int32_t& l) const {
    return RidFields::GetRIDFieldAsLong(Payload(), rid, l);
}

bool clsSnapResponse::GetRIDFieldAsWord(int32_t rid, int16_t& w) const {
    return RidFields::GetRIDFieldAsWord(Payload(), rid, w);
}

bool clsSnapResponse::GetRIDFieldAsBool(int32_t rid, bool& b) const {
    return RidFields::GetRIDFieldAsBool(Payload(), rid, b);
}

// Selects a record by fieldNr instead of by RID; rid is a reference here, through which the
// record's own RID can come back.
bool clsSnapResponse::GetField(int32_t fieldNr, int32_t& rid, std::vector<uint8_t>& fieldValue,
                               int32_t& fieldValueLen) const {
    return RidFields::GetField(Payload(), fieldNr, rid, fieldValue, fieldValueLen);
}
