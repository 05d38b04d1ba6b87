/*
 * Checks the conversion helpers in basUtils: text formatting, numbers to and from bytes, range
 * copies, hex and decimal parsing, and path splitting. Many tests run a table of cases through one
 * loop and print the input when a case fails. Errors raised as ZubiError are mostly turned into
 * plain numbers by RaisedNumber so they can be compared in one line. Decimal parsing reports bad
 * text through the log instead, so its test points the modZubi globals at a recording store and
 * resets them afterwards.
 */
#include "ZubiError.h"
#include "basDebug.h"
#include "basUtils.h"
#include "modZubi.h"

#include <gtest/gtest.h>

#include <array>

using basUtils::ByteArray;

namespace {

// The error number a call raises, or 0 when it returns.
template <class Fn> int RaisedNumber(Fn&& fn) {
    try {
        // Only ZubiError is translated; any other exception passes through to the test framework.
        fn();
    } catch (const ZubiError& e) {
        return e.Number();
    }
    return 0;
}

TEST(TextFormatters, MacDateAndTime) {
    struct Case {
        QString (*format)(const QString&);
        const char* input;
        const char* expected;
    };
    // The MAC formatter wants at least 12 characters: 11 give an empty string, and 14 are cut to
    // the first 12. Date and time have no such check, so short input still gets its separators, as
    // in "2004--".
    const Case cases[] = {
        {basUtils::FormatMac, "001122AABBCC", "00:11:22:AA:BB:CC"},
        {basUtils::FormatMac, "001122AABBC", ""},
        {basUtils::FormatMac, "001122AABBCCDD", "00:11:22:AA:BB:CC"},
        {basUtils::FormatMac, "", ""},
        {basUtils::FormatDate, "20041231", "2004-12-31"},
        {basUtils::FormatDate, "2004", "2004--"},
        {basUtils::FormatTime, "235959", "23:59:59"},
        {basUtils::FormatTime, "1", "1::"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.format(QString::fromLatin1(c.input)), QString::fromLatin1(c.expected)) << c.input;
    }
    EXPECT_EQ(basUtils::MinLong(-5, 3), -5);
    EXPECT_EQ(basUtils::MinLong(7, 3), 3);
}

TEST(ByteConversions, WritesNumbersInEitherByteOrder) {
    std::array<uint8_t, 6> bytes{};
    // -2 is 0xFFFFFFFE, so low byte first puts FE at index 1 and FF at 2 to 4; the bytes at both
    // ends stay 0.
    basUtils::LongToByteArray(-2, bytes, 1);
    EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}));
    // The steps share one array and build on each other: this write covers indexes 2 to 5, and the
    // FE at index 1 is left from the call before.
    basUtils::LongToByteArray(-2, bytes, 2, true);
    EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE}));
    basUtils::IntToByteArray(0x1234, bytes, 0);
    basUtils::IntToByteArray(0x1234, bytes, 4, true);
    EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0x34, 0x12, 0xFF, 0xFF, 0x12, 0x34}));
    // The array is never resized: writing past its end is a subscript error.
    EXPECT_EQ(RaisedNumber([&] { basUtils::LongToByteArray(1, bytes, 3); }), 9);
    EXPECT_EQ(RaisedNumber([&] { basUtils::IntToByteArray(1, bytes, -1); }), 9);
}

TEST(ByteConversions, ReadsNumbersAndRaisesOnBadRanges) {
    const ByteArray bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    struct Case {
        int32_t start;
        // The end index is inclusive; without one, four bytes are read from start.
        std::optional<int32_t> end;
        bool bigEndian;
        int32_t expected;
    };
    // Fewer than four bytes are zero-extended: FF FF at 4 to 5 gives 65535, while the full four FF
    // bytes give -1.
    const Case cases[] = {
        {0, std::nullopt, false, 0x04030201},
        {0, std::nullopt, true, 0x01020304},
        {4, 5, false, 65535},
        {4, std::nullopt, false, -1},
        {0, 0, false, 1},
        {1, 2, true, 0x0203},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basUtils::ByteArrayToLong(bytes, c.start, c.end, c.bigEndian), c.expected) << c.start;
    }
    // Unlike the two-byte range read above, this one is signed: 00 80 is 0x8000, hence -32768.
    EXPECT_EQ(basUtils::ByteArrayToInt(bytes, 8), -32768);
    EXPECT_EQ(basUtils::ByteArrayToInt(bytes, 4), -1);
    EXPECT_EQ(basUtils::ByteArrayToInt(bytes, 0, true), 0x0102);

    // Indexes 2 to 6 span five bytes, more than a 32-bit result can hold; an end before the start
    // raises the same error.
    EXPECT_EQ(RaisedNumber([&] { basUtils::ByteArrayToLong(bytes, 2, 6); }),
              basUtils::ERR_BYTE_RANGE_INVALID);
    EXPECT_EQ(RaisedNumber([&] { basUtils::ByteArrayToLong(bytes, 3, 2); }),
              basUtils::ERR_BYTE_RANGE_INVALID);
    // Three bytes are an acceptable width, but index 10 is one past the last byte, so the other
    // error is raised.
    EXPECT_EQ(RaisedNumber([&] { basUtils::ByteArrayToLong(bytes, 8, 10); }), basUtils::ERR_READ_BEYOND_END);
    EXPECT_EQ(RaisedNumber([&] { basUtils::ByteArrayToLong(bytes, 7); }), basUtils::ERR_READ_BEYOND_END);
    EXPECT_EQ(RaisedNumber([&] { basUtils::ByteArrayToInt(bytes, 9); }), basUtils::ERR_READ_BEYOND_END);
}

TEST(ByteArrayCopy, GrowsGrowableDestinationsOnly) {
    const ByteArray source{1, 2, 3, 4, 5, 6};

    ByteArray growable(4, 0xEE);
    // The result is true when the copy was cut short. Here the vector grows to 10 + 6 = 16 bytes,
    // and the gap before the copy reads as 0, not 0xEE.
    EXPECT_FALSE(basUtils::ByteArrayCopy(source, 0, 6, growable, 10));
    ASSERT_EQ(growable.size(), 16u);
    EXPECT_EQ(growable[9], 0);
    EXPECT_EQ(growable[10], 1);
    EXPECT_EQ(growable[15], 6);

    std::array<uint8_t, 4> fixed{};
    EXPECT_TRUE(basUtils::ByteArrayCopy(source, 0, 6, std::span<uint8_t>(fixed), 10));
    EXPECT_EQ(fixed, (std::array<uint8_t, 4>{}));

    // A fixed destination too short stops at its end; the bytes already copied stay.
    EXPECT_TRUE(basUtils::ByteArrayCopy(source, 0, 6, std::span<uint8_t>(fixed), 1));
    // Starting at index 1 leaves room for three of the six bytes.
    EXPECT_EQ(fixed, (std::array<uint8_t, 4>{0, 1, 2, 3}));

    // A source shorter than its range stops the copy at the first missing byte.
    ByteArray short_dest(8, 0);
    EXPECT_TRUE(basUtils::ByteArrayCopy(source, 4, 4, short_dest, 0));
    EXPECT_EQ(short_dest[0], 5);
    EXPECT_EQ(short_dest[1], 6);
    EXPECT_EQ(short_dest[2], 0);

    ByteArray never_sized;
    // An empty vector is not grown, unlike the four-byte one above, yet copying zero bytes into it
    // still succeeds.
    EXPECT_TRUE(basUtils::ByteArrayCopy(source, 0, 2, never_sized, 0));
    EXPECT_FALSE(basUtils::ByteArrayCopy(source, 0, 0, never_sized, 0));
}

TEST(ByteArraysEqual, NeedsSameLengthAndBytes) {
    EXPECT_TRUE(basUtils::ByteArraysEqual(ByteArray{1, 2}, ByteArray{1, 2}));
    EXPECT_FALSE(basUtils::ByteArraysEqual(ByteArray{1, 2}, ByteArray{1, 2, 0}));
    EXPECT_FALSE(basUtils::ByteArraysEqual(ByteArray{1, 2}, ByteArray{1, 3}));
}

TEST(HexString2Ascii, ParsesHexTextAndRaisesOnOddLength) {
    struct Case {
        const char* text;
        int32_t result;
        ByteArray bytes;
    };
    // Spaces and line breaks go before the length is checked, so three blanks count as empty text
    // rather than odd length. Empty text returns -1 and one zero byte. "&h" in lower case stays
    // and reads as 0, and "1G" keeps only its leading valid digit.
    const Case cases[] = {
        {"0x1A 2b", 0, {0x1A, 0x2B}},
        {"0X1A", 0, {0x00, 0x1A}}, // "0X" is not removed and reads as 0
        {"&H0a\r\nFF", 0, {0x0A, 0xFF}},
        {"&hFF", 0, {0x00, 0xFF}},
        {"1G", 0, {0x01}},
        {"", -1, {0x00}},
        {"   ", -1, {0x00}},
    };
    for (const Case& c : cases) {
        // Three old bytes show that the output is replaced and resized, not appended to.
        ByteArray bytes{9, 9, 9};
        EXPECT_EQ(basUtils::HexString2Ascii(QString::fromLatin1(c.text), bytes), c.result) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    ByteArray bytes;
    // RaisedNumber would lose the description, which must quote the offending text, so the error
    // is caught here.
    try {
        basUtils::HexString2Ascii(QStringLiteral("1A2"), bytes);
        ADD_FAILURE() << "no error raised";
    } catch (const ZubiError& e) {
        EXPECT_EQ(e.Number(), basUtils::ERR_HEX_ODD_LENGTH);
        EXPECT_EQ(
            e.Description(),
            QStringLiteral("Error: invalid hex string - 2 chars per byte - this one is not divisible by 2: "
                           "'1A2'"));
    }
}

// Keeps each log entry in memory so a test can inspect it; the last argument is dropped.
class RecordingStore : public ILogStore {
public:
    void AppendToLog(const QString& message, int32_t level, const QString& module, int32_t) override {
        lines.push_back({message, level, module});
    }
    struct Line {
        QString message;
        int32_t level;
        QString module;
    };
    std::vector<Line> lines;
};

TEST(DecStringToInt, KeepsLow16BitsAndLogsBadText) {
    RecordingStore store;
    modZubi::gStatusWindows.emplace();
    modZubi::gLogStore = &store;
    struct Case {
        const char* text;
        int16_t value;
        bool ok;
    };
    // Values wrap to 16 bits: 40000 - 65536 = -25536. Halves round to the even neighbour, so 2.5
    // gives 2 and 3.5 gives 4. Eleven digits of 9 are rejected, not wrapped.
    const Case cases[] = {
        {"80", 80, true},  {"40000", -25536, true}, {"65535", -1, true},
        {"2.5", 2, true},  {"3.5", 4, true},        {"-1", -1, true},
        {"abc", 0, false}, {"", 0, false},          {"99999999999", 0, false},
    };
    for (const Case& c : cases) {
        store.lines.clear();
        // Starts as the opposite of the expected flag, so the check fails unless the call sets it.
        bool ok = !c.ok;
        EXPECT_EQ(basUtils::DecStringToInt(QString::fromLatin1(c.text), ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        // An assertion that ends the test, because lines[0] below must exist.
        ASSERT_EQ(store.lines.size(), c.ok ? 0u : 1u) << c.text;
        if (!c.ok) {
            EXPECT_EQ(store.lines[0].level, basDebug::ERROR);
            EXPECT_EQ(store.lines[0].module, QStringLiteral("basUtils"));
            EXPECT_TRUE(store.lines[0].message.endsWith(QStringLiteral(" in DecStringToInt")))
                << store.lines[0].message.toStdString();
        }
    }
    // The global holds the address of a local object, so it is cleared before that object goes
    // away.
    modZubi::gLogStore = nullptr;
    modZubi::gStatusWindows.reset();
}

TEST(ByteArrayToHexString, GroupsBytes) {
    const ByteArray bytes{0x00, 0x11, 0x22};
    EXPECT_EQ(basUtils::ByteArrayToHexString(bytes), QStringLiteral("00 11 22"));
    EXPECT_EQ(basUtils::ByteArrayToHexString(bytes, 0), QStringLiteral("001122"));
    EXPECT_EQ(basUtils::ByteArrayToHexString(ByteArray{0xab}), QStringLiteral("AB"));
    const ByteArray thirteen(13, 0xA5);
    // 13 bytes in groups of six give 6 + 6 + 1, with no space after the last group.
    EXPECT_EQ(basUtils::ByteArrayToHexString(thirteen, 6), QStringLiteral("A5A5A5A5A5A5 A5A5A5A5A5A5 A5"));
}

TEST(SmallTextHelpers, StartsWithDigitAndSplitPath) {
    EXPECT_TRUE(basUtils::StartsWithDigit(QStringLiteral("11")));
    EXPECT_FALSE(basUtils::StartsWithDigit(QStringLiteral("-1")));
    EXPECT_FALSE(basUtils::StartsWithDigit(QString()));

    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    };
    // The folder keeps its trailing slash, so folder plus file gives back the path.
    const Case cases[] = {
        {"/var/log/history.log", "/var/log/", "history.log"},
        {"history.log", "", "history.log"},
        {"./logs/", "./logs/", ""},
    };
    for (const Case& c : cases) {
        // Non-empty starting values prove that empty results are really written.
        QString folder = QStringLiteral("x");
        QString file = QStringLiteral("y");
        EXPECT_EQ(basUtils::SplitPath(QString::fromLatin1(c.path), folder, file), 0);
        EXPECT_EQ(folder, QString::fromLatin1(c.folder));
        EXPECT_EQ(file, QString::fromLatin1(c.file));
    }
}

} // namespace
