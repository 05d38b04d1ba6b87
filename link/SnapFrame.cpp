/*
 * Turns a header and payload into frame bytes and back, and converts MACs between bytes and text.
 * Both directions lean on PayloadOffset, so the field order BuildFrame writes must stay in step
 * with the offsets ParseFrame reads. Parsing narrows down in stages, with an early return leaving
 * the status reached so far. The parsed payload is a view into the caller's buffer, which must
 * outlive it.
 */
#include "SnapFrame.h"

#include <QStringList>

#include <algorithm>

namespace SnapFrameLayout {

namespace {
// The 802.3 header, LLC and SNAP come first: 14 + 3 + 5 = 22 bytes.
constexpr int kVersionWordOffset = 22;

void PutMac(std::vector<uint8_t>& out, size_t at, const MacBytes& mac) {
    std::copy(mac.begin(), mac.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

MacBytes GetMac(std::span<const uint8_t> in, size_t at) {
    MacBytes mac{};
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), 6, mac.begin());
    return mac;
}

uint16_t GetLe16(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}
} // namespace

bool IsKnownVersion(int version) {
    return version == PROTOCOL_V0 || version == PROTOCOL_V8;
}

int PayloadOffset(int version) {
    // After the first 22 bytes, type (1), label (2), response code (1) and payload length (2) make
    // 28; version 8 adds a 2-byte version word and the 6-byte sender MAC, which makes 36. An
    // unknown version also gets 28, so it has to be ruled out beforehand.
    return version == PROTOCOL_V8 ? 36 : 28;
}

int PayloadRoom(int version) {
    return kSendBufferSize - PayloadOffset(version);
}

std::vector<uint8_t> BuildFrame(const SnapHeader& header, std::span<const uint8_t> payload) {
    const bool v8 = header.version == PROTOCOL_V8;
    const size_t offset = static_cast<size_t>(PayloadOffset(header.version));
    std::vector<uint8_t> out(offset + payload.size(), 0);
    PutMac(out, 0, header.destMac);
    PutMac(out, 6, header.srcMac);
    // The length leaves out the two MACs and itself: 10 payload bytes in version 8 make a 46-byte
    // frame and a length of 32, written 00 20.
    const size_t length = out.size() - 14;
    out[12] = static_cast<uint8_t>(length >> 8); // the 802.3 length is the one big-endian field
    out[13] = static_cast<uint8_t>(length & 0xFF);
    std::copy(kLlcHeader.begin(), kLlcHeader.end(), out.begin() + 14);
    std::copy(kSnapHeader.begin(), kSnapHeader.end(), out.begin() + 17);
    size_t at = 22;
    if (v8) {
        out[at++] = 8;
        out[at++] = 0;
    }
    out[at++] = header.frameType;
    out[at++] = static_cast<uint8_t>(header.label & 0xFF);
    out[at++] = static_cast<uint8_t>(header.label >> 8);
    out[at++] = header.responseCode;
    out[at++] = static_cast<uint8_t>(payload.size() & 0xFF);
    out[at++] = static_cast<uint8_t>(payload.size() >> 8);
    if (v8) {
        PutMac(out, at, header.senderMac);
    }
    std::copy(payload.begin(), payload.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
}

ParsedFrame ParseFrame(std::span<const uint8_t> frame) {
    ParsedFrame parsed;
    if (frame.size() < 22) {
        return parsed;
    }
    const uint8_t dsap = frame[14] == 0xAB ? 0xAA : frame[14];
    if (dsap != kLlcHeader[0] || frame[15] != kLlcHeader[1] || frame[16] != kLlcHeader[2] ||
        !std::equal(kSnapHeader.begin(), kSnapHeader.end(), frame.begin() + 17)) {
        return parsed;
    }
    // Set ahead of the length check below, so that a cut-off command header is reported as such
    // and not as Foreign.
    parsed.status = ParseStatus::ShortHeader;
    SnapHeader& h = parsed.header;
    h.destMac = GetMac(frame, 0);
    h.srcMac = GetMac(frame, 6);
    // A frame too short to hold the version word can only be version 0.
    const bool v8 = frame.size() >= kVersionWordOffset + 2 && GetLe16(frame, kVersionWordOffset) == 8;
    // In version 0 the two bytes tested are the frame type and the label's low byte; no declared
    // type and flags combine to 08, so the word 8 tells the versions apart.
    h.version = v8 ? PROTOCOL_V8 : PROTOCOL_V0;
    const size_t offset = static_cast<size_t>(PayloadOffset(h.version));
    if (frame.size() < offset) {
        return parsed;
    }
    size_t at = v8 ? 24 : 22;
    h.frameType = frame[at];
    h.label = GetLe16(frame, at + 1);
    h.responseCode = frame[at + 3];
    parsed.payloadLength = GetLe16(frame, at + 4);
    h.senderMac = v8 ? GetMac(frame, 30) : h.srcMac;
    // Tested before the bytes really present, so a frame that fails both checks reports Oversize.
    if (parsed.payloadLength > PayloadRoom(h.version)) {
        parsed.status = ParseStatus::Oversize;
        return parsed;
    }
    if (frame.size() - offset < parsed.payloadLength) {
        parsed.status = ParseStatus::ShortPayload;
        return parsed;
    }
    // Bytes after the declared payload, such as Ethernet padding, are left out of the view.
    parsed.payload = frame.subspan(offset, parsed.payloadLength);
    parsed.status = ParseStatus::Ok;
    return parsed;
}

std::optional<MacBytes> MacFromText(const QString& text) {
    // The characters a MAC text may carry besides its digits, removed in this order and matched with
    // their case ("0X" and "&h" stay and make the text invalid).
    QString digits = text;
    // Blanks go first, so a prefix split by one, "0 x", is joined and then removed as well.
    for (const char* removed : {" ", "0x", "&H", "\r", "\n"}) {
        digits.remove(QLatin1String(removed), Qt::CaseSensitive);
    }
    if (digits.size() != 12) {
        return std::nullopt;
    }
    MacBytes mac{};
    for (int i = 0; i < 12; ++i) {
        const char16_t c = digits.at(i).unicode();
        int value = -1;
        if (c >= u'0' && c <= u'9') {
            value = c - u'0';
        } else if (c >= u'A' && c <= u'F') {
            value = c - u'A' + 10;
        } else if (c >= u'a' && c <= u'f') {
            value = c - u'a' + 10;
        }
        if (value < 0) {
            return std::nullopt;
        }
        uint8_t& byte = mac[static_cast<size_t>(i / 2)];
        // Each digit pushes the earlier one up four bits: "3D" gives 03 and then 3D.
        byte = static_cast<uint8_t>(byte << 4 | value);
    }
    return mac;
}

QString MacToText(const MacBytes& mac) {
    QString text;
    for (uint8_t b : mac) {
        text += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString MacToSpacedText(std::span<const uint8_t> mac) {
    QStringList pairs;
    for (uint8_t b : mac) {
        pairs << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return pairs.join(QLatin1Char(' '));
}

} // namespace SnapFrameLayout
