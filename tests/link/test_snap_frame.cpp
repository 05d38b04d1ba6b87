// The frame's byte layout in both protocol versions, and the reader's refusals.
#include "SnapFrame.h"

#include <gtest/gtest.h>

namespace {
using namespace SnapFrameLayout;

// Fixes the byte layout of the frames and the reader's verdict on damaged ones. BuildFrame turns a
// header and a payload into bytes, and ParseFrame turns bytes back into a status, a header and a
// payload. Built frames are first compared with literal bytes, then read back, and then altered
// one field at a time to provoke each refusal. The conversion between MAC text and bytes is
// checked on its own at the end.
const MacBytes kDest = {0x0B, 0x3D, 0x6C, 0x00, 0x01, 0x00};
const MacBytes kSrc = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The sender MAC equals the source address here; a test that must tell the two apart overwrites
// it.
SnapHeader Header(int16_t version, uint8_t type, uint16_t label) {
    SnapHeader h;
    h.destMac = kDest;
    h.srcMac = kSrc;
    h.senderMac = kSrc;
    h.version = version;
    h.frameType = type;
    h.label = label;
    return h;
}

TEST(SnapFrameLayoutTest, BytesOfBothVersions) {
    struct Case {
        int16_t version;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> expected;
    };
    // Destination first, then source: the twelve bytes that both versions share.
    const std::vector<uint8_t> common = {0x0B, 0x3D, 0x6C, 0x00, 0x01, 0x00,
                                         0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    auto join = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> all = common;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // The 802.3 length counts what follows the first 14 bytes and has its high byte first: 28 - 14
    // = 14, 36 - 14 = 22, and 39 - 14 = 25, written 0x19. The label has its low byte first, so
    // 0x1234 appears as 34 12.
    const Case cases[] = {
        // Version 0 acknowledge: 28 bytes, 802.3 length 14.
        {PROTOCOL_V0,
         {},
         join({0x00, 0x0E, 0xAA, 0xAA, 0x03, 0x0A, 0x3D, 0x6C, 0x00, 0x00, 0x03, 0x34, 0x12, 0x00, 0x00,
               0x00})},
        // Version 8 acknowledge: 36 bytes, length 22, version word and the sender MAC again.
        {PROTOCOL_V8, {}, join({0x00, 0x16, 0xAA, 0xAA, 0x03, 0x0A, 0x3D, 0x6C, 0x00, 0x00, 0x08, 0x00,
                                0x03, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55})},
        // Version 8 with three payload bytes: little-endian payload length, payload at 36.
        {PROTOCOL_V8, {0xDE, 0xAD, 0xBE}, join({0x00, 0x19, 0xAA, 0xAA, 0x03, 0x0A, 0x3D, 0x6C, 0x00,
                                                0x00, 0x08, 0x00, 0x03, 0x34, 0x12, 0x00, 0x03, 0x00,
                                                0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xDE, 0xAD, 0xBE})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " payload " << c.payload.size());
        EXPECT_EQ(BuildFrame(Header(c.version, FRAME_ACK, 0x1234), c.payload), c.expected);
    }
    // The room is what the header leaves of 1500 bytes: 1500 - 28 = 1472 and 1500 - 36 = 1464.
    EXPECT_EQ(PayloadRoom(PROTOCOL_V0), 1472);
    EXPECT_EQ(PayloadRoom(PROTOCOL_V8), 1464);
}

TEST(SnapFrameLayoutTest, ReadsBackWhatWasBuilt) {
    for (int16_t version : {PROTOCOL_V0, PROTOCOL_V8}) {
        // A label above 0x7FFF shows that its top bit survives the round trip and is not taken for
        // a sign.
        SnapHeader h = Header(version, FRAME_RESPONSE | FRAME_FLAG_DOWNLOAD_MODE, 0xBEEF);
        h.responseCode = 0x08;
        // Differs from the source address, so that the last check can tell which of the two the
        // reader reported.
        h.senderMac = {0x02, 0, 0, 0, 0, 0x77};
        // Fills the room completely, so both versions reach the same frame size of 1500 bytes
        // despite their different headers.
        const std::vector<uint8_t> payload(PayloadRoom(version), 0x5A);
        const std::vector<uint8_t> frame = BuildFrame(h, payload);
        EXPECT_EQ(frame.size(), 1500u);
        const ParsedFrame parsed = ParseFrame(frame);
        ASSERT_EQ(parsed.status, ParseStatus::Ok);
        EXPECT_EQ(parsed.header.version, version);
        EXPECT_EQ(parsed.header.frameType, FRAME_RESPONSE | FRAME_FLAG_DOWNLOAD_MODE);
        EXPECT_EQ(parsed.header.label, 0xBEEF);
        EXPECT_EQ(parsed.header.responseCode, 0x08);
        EXPECT_EQ(parsed.payload.size(), payload.size());
        // Version 8 names its sender in the header; version 0 only by the source address.
        EXPECT_EQ(parsed.header.senderMac, version == PROTOCOL_V8 ? h.senderMac : kSrc);
    }
}

TEST(SnapFrameLayoutTest, ReaderRefusesWhatItCannotTrust) {
    const std::vector<uint8_t> ack = BuildFrame(Header(PROTOCOL_V8, FRAME_ACK, 1), {});
    // Works on a copy, so each case differs from the valid 36-byte acknowledge in the one byte
    // named.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> f = ack;
        f[at] = value;
        return f;
    };
    auto cut = [](std::vector<uint8_t> f, size_t n) {
        f.resize(n);
        return f;
    };
    // The frame carries no payload at all, so it is also too short for this length. Expecting
    // Oversize fixes the order: the room is checked before the bytes present.
    std::vector<uint8_t> oversize = with(28, 0xB9); // 1465 = room + 1
    oversize[29] = 0x05;
    std::vector<uint8_t> negative = with(29, 0x80); // 0x8000 read unsigned: far beyond the room
    // A response whose five payload bytes end the frame: declared as long as that, or one byte longer.
    const std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> exact = BuildFrame(Header(PROTOCOL_V8, FRAME_RESPONSE, 1), five);
    std::vector<uint8_t> oneLonger = exact;
    // The frame ends at 36 + 5 = 41 bytes, and a declared length of 6 would need 42.
    oneLonger[28] = 6;
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        ParseStatus expected;
    };
    // The reader first decides whose frame it is, from bytes 14 to 21, and then judges its
    // lengths. Cut to 21 bytes, the last byte of the protocol id is missing and the frame counts
    // as foreign. Cut to 30 it is recognised, but the 36-byte header is incomplete.
    const Case cases[] = {
        {"whole acknowledge", ack, ParseStatus::Ok},
        {"DSAP AB counts as AA", with(14, 0xAB), ParseStatus::Ok},
        {"other LLC", with(15, 0xAB), ParseStatus::Foreign},
        {"other organisation", with(19, 0x6D), ParseStatus::Foreign},
        {"other SNAP protocol id", with(21, 0x01), ParseStatus::Foreign},
        {"too short to tell", cut(ack, 21), ParseStatus::Foreign},
        {"header cut off", cut(ack, 30), ParseStatus::ShortHeader},
        {"declared payload missing", with(28, 0x04), ParseStatus::ShortPayload},
        {"declared payload exactly as long as the frame", exact, ParseStatus::Ok},
        {"declared payload one byte longer than the frame", oneLonger, ParseStatus::ShortPayload},
        {"payload beyond the room", oversize, ParseStatus::Oversize},
        {"length with the top bit set", negative, ParseStatus::Oversize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseFrame(c.frame).status, c.expected);
    }
    // A word other than 8 at offset 22 makes a version 0 frame.
    EXPECT_EQ(ParseFrame(with(22, 7)).header.version, PROTOCOL_V0);
}

TEST(SnapFrameLayoutTest, MacTextMustBeTwelveHexDigitsAfterAllowedRemovals) {
    const MacBytes expected = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    // Blanks, line ends, "0x" and "&H" are removed wherever they stand, and exactly twelve hex
    // digits of either case must remain.
    for (const char* good : {"0A1B2C3D4E5F", "0a1b2c3d4e5f", "0A 1B 2C 3D 4E 5F", "0x0A0x1B0x2C0x3D0x4E0x5F",
                             "&H0A&H1B&H2C&H3D&H4E&H5F", "0A1B2C\r\n3D4E5F"}) {
        SCOPED_TRACE(good);
        const auto mac = MacFromText(QString::fromLatin1(good));
        ASSERT_TRUE(mac.has_value());
        EXPECT_EQ(*mac, expected);
    }
    // Colons and tabs are not removed, and a sign is no hex digit, even where a number conversion
    // might accept one.
    for (const char* bad :
         {"", "0A1B2C3D4E5", "0A1B2C3D4E5F0", "0A:1B:2C:3D:4E:5F", "0A1B2C3D4E5G", "+A1B2C3D4E5F",
          // Only "0x" and "&H" are removed, with their case: "0X" and "&h" stay, and such a text would
          // otherwise be read as another address.
          "0X0A1B2C3D4E5F", "&h0A1B2C3D4E5F", "0A1B2C3D4E\t5F"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(MacFromText(QString::fromLatin1(bad)).has_value());
    }
    // The text form is upper case without separators, so it can be read back by MacFromText.
    EXPECT_EQ(MacToText(expected), QStringLiteral("0A1B2C3D4E5F"));
}
} // namespace
