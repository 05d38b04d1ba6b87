// Text conversions, payload layouts, field reads, the device's status words and the device pool.
#include "LinkContext.h"
#include "LogCapture.h"
#include "RidFields.h"
#include "RidList.h"
#include "ZubiError.h"
#include "basDebug.h"
#include "clsPayload.h"
#include "clsWLAN.h"
#include "clsZub.h"
#include "clsZubPool.h"
#include "modPing.h"
#include "modWLAN.h"

#include <gtest/gtest.h>

#include <QByteArray>

using Bytes = std::vector<uint8_t>;

namespace {
// Spaces in the text just group the digits and are dropped before decoding, so "0200 0EFC" gives
// the four bytes 02 00 0E FC in the order written.
Bytes Hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return Bytes(raw.begin(), raw.end());
}
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
} // namespace

// A key is accepted as 5 or 13 characters taken as Latin-1 bytes, or as 10 or 26 hex digits, so
// both forms end as 5 or 13 bytes. A refused text still writes its outputs: the key becomes one
// zero byte and the length 0.
TEST(WepKeyText, EveryFormAndLength) {
    struct Case {
        QString text;
        bool ok;
        Bytes key;
        // Defaults to 0 so that rows which expect no log line can leave it out.
        int errorLines = 0;
    };
    // The euro literal is split in two because a hex escape takes in as many hex digits as follow
    // it: unsplit, the "cd" after \xac would become part of the escape. The text is five
    // characters long, so it passes the length rule and fails on the character value instead.
    const Case cases[] = {
        {"abcde", true, Hex("6162636465")},
        {"0a1B2c3D4e", true, Hex("0a1b2c3d4e")},
        {"ABCDEFGHIJKLM", true, Hex("4142434445464748494a4b4c4d")},
        {"00112233445566778899aabbcc", true, Hex("00112233445566778899aabbcc")},
        {QString::fromUtf8("caf\xc3\xa9!"), true, Hex("636166e921")}, // Latin-1 character
        {"", false, Hex("00")},
        {"abcd", false, Hex("00")},
        {"abcdef", false, Hex("00")},
        {"0123456789a", false, Hex("00")},
        {"0123456789abcdef0123456789a", false, Hex("00")},
        {"01234567zz", false, Hex("00")}, // last pair no hex: a type mismatch, not logged
        {QString::fromUtf8("ab\xe2\x82\xac"
                           "cd"),
         false, Hex("00"), 1}, // euro sign: above 0xFF, an overflow
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Neither outcome yields -7, so the check below proves that the length is written on
        // failure as well as on success.
        int32_t keyLen = -7;
        Bytes key;
        EXPECT_EQ(modWLAN::WEPKeyAsVar(c.text, keyLen, key), c.ok) << c.text.toStdString();
        EXPECT_EQ(key, c.key) << c.text.toStdString();
        EXPECT_EQ(keyLen, c.ok ? static_cast<int32_t>(c.key.size()) : 0);
        EXPECT_EQ(log.lines.size(), static_cast<size_t>(c.errorLines)) << log.Dump().toStdString();
        EXPECT_EQ(log.Count(basDebug::ERROR, "Error #6: Overflow in WEPKeyAsVar"), c.errorLines);
        // The empty text is excluded because any string contains the empty string, which would
        // make the search succeed whatever was logged.
        EXPECT_TRUE(c.text.isEmpty() || !log.Dump().contains(c.text)) << "the key stays out of the log";
    }
}

TEST(DottedAddressText, ValidAndInvalid) {
    struct Case {
        const char* text;
        bool valid;
        int errorLines;
    };
    const Case cases[] = {
        {"192.168.0.1", true, 0}, {"255.255.255.255", true, 0},   {"192.168.000.001", true, 0},
        {"0.0.0.0", true, 0},     {"1. 2.3. 4", true, 0},         {" 1 .2 . 3.4 ", true, 0},
        {"256.1.1.1", false, 1},  {"1.1.1.256", false, 1},        {"1..1.1.1", false, 1},
        {"1.1.1", false, 0},      {"1.1.1.1a", false, 0},         {"1.2.3.4.5", false, 0},
        {"1111.1.1.1", false, 1}, {"1.2.3.4    12345", false, 0}, {"", false, 0},
        {"a1.2.3.4", false, 1},   {"1.-2.3.4", false, 1},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(modWLAN::IsValidIPAddress(QString::fromLatin1(c.text)), c.valid) << c.text;
        EXPECT_EQ(log.CountAtLevel(basDebug::ERROR), c.errorLines) << c.text << "\n"
                                                                   << log.Dump().toStdString();
        if (c.errorLines > 0) {
            EXPECT_EQ(log.Count(basDebug::ERROR, "in IsValidIPAddress"), 1);
        }
    }
}

// Validation and conversion read a text by one rule: what passes the check converts to exactly that
// address, and what fails it does not convert at all. Only ASCII blanks may stand around the digits.
TEST(DottedAddressText, CheckAndConversionAgreeOnWhitespace) {
    struct Case {
        QString text;
        const char* address; // the address it is written as, or nullptr: refused by both
        int errorLines;
    };
    // Qt's own trimming treats the no-break space as whitespace, so code that relied on it would
    // accept the rows built with this character.
    const QChar nbsp(0x00A0);
    const Case cases[] = {
        {QStringLiteral("192.168.1.20"), "192.168.1.20", 0},
        {QStringLiteral(" 192.168.1.20 "), "192.168.1.20", 0},
        {QStringLiteral("1 . 2 .3 . 4"), "1.2.3.4", 0},
        {QStringLiteral("010.001.0.9"), "10.1.0.9", 0},
        {nbsp + QStringLiteral("192.168.1.20"), nullptr, 1},
        {QStringLiteral("192.168.1.20") + nbsp, nullptr, 0}, // no final digit: not dotted, not logged
        {QStringLiteral("192.") + nbsp + QStringLiteral("168.1.20"), nullptr, 1},
        {QStringLiteral("\t192.168.1.20"), nullptr, 1},
        {QStringLiteral("192.168.\t1.20"), nullptr, 1},
        {QStringLiteral("192.168.1\t.20"), nullptr, 0}, // the dot follows no digit
        {QStringLiteral("\n192.168.1.20"), nullptr, 1},
        {QStringLiteral("192.168.1.20\n"), nullptr, 0},
        {QStringLiteral("1\n.2.3.4"), nullptr, 0},
        {QStringLiteral("1.2.3.\r4"), nullptr, 1},
        {QStringLiteral("1 2.3.4.5"), nullptr, 1}, // a blank inside a number
        {QStringLiteral("1.2.3.+4"), nullptr, 1},
        {QStringLiteral("1.2.3.4.5"), nullptr, 0},
        {QStringLiteral("1.2.3"), nullptr, 0},
        {QStringLiteral("1.2.3.") + QChar(0x0664), nullptr, 0}, // an Arabic-Indic four is no digit here
        {QStringLiteral("1.2.") + QChar(0xFF13) + QStringLiteral(".4"), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        LogCapture log;
        const bool valid = modWLAN::IsValidIPAddress(c.text);
        EXPECT_EQ(valid, c.address != nullptr);
        // Read before the conversion below runs, so the count covers the validation alone.
        EXPECT_EQ(log.CountAtLevel(basDebug::ERROR), c.errorLines) << log.Dump().toStdString();
        int32_t value = 0x5A5A5A5A;
        EXPECT_EQ(modPing::DottedIPToLong(c.text, value), valid);
        if (c.address != nullptr) {
            EXPECT_EQ(modWLAN::IPAddressToString(value), QString::fromLatin1(c.address));
        } else {
            EXPECT_EQ(value, 0x5A5A5A5A) << "a refused text leaves the value alone";
        }
    }
}

TEST(DottedAddressText, ValueToText) {
    EXPECT_EQ(modWLAN::IPAddressToString(0), "0.0.0.0");
    EXPECT_EQ(modWLAN::IPAddressToString(-1), "255.255.255.255");
    EXPECT_EQ(modWLAN::IPAddressToString(1), "1.0.0.0");
    EXPECT_EQ(modWLAN::IPAddressToString(192 | 168 << 8 | 0 << 16 | 1 << 24), "192.168.0.1");
}

// Encryption works the opposite way from what its name suggests: 0 gives "WEP Enabled", while 1, 2
// and -1 give "WEP Disabled". The defaults of a new object also differ from the factory ones, with
// Infrastructure going from 1 to 0.
TEST(WirelessSettings, DefaultsFactoryCloneAndTexts) {
    clsWLAN w;
    EXPECT_EQ(w.Encryption, 1);
    EXPECT_EQ(w.Infrastructure, 1);
    EXPECT_EQ(w.GetWEPModeTxt(), "WEP Disabled");
    w.InitFactoryDefaults();
    EXPECT_EQ(w.SSID, "Mestrell");
    EXPECT_EQ(w.Infrastructure, 0);
    EXPECT_EQ(w.Encryption, 1);
    EXPECT_EQ(w.GetConnectionModeTxt(), "Ad-hoc Mode");
    w.WEP = "abcde";
    w.wepIndex = 2;
    w.Encryption = 0;
    clsWLAN copy;
    // Clone writes into its argument, so w is the source and copy the target.
    w.Clone(copy);
    EXPECT_EQ(copy.SSID, "Mestrell");
    EXPECT_EQ(copy.WEP, "abcde");
    EXPECT_EQ(copy.wepIndex, 2);
    EXPECT_EQ(copy.GetWEPModeTxt(), "WEP Enabled");
    for (int32_t e : {1, 2, -1}) {
        copy.Encryption = e;
        EXPECT_EQ(copy.GetWEPModeTxt(), "WEP Disabled");
    }
    // The loop leaves Encryption at -1, and it still reads -1 after the failed call. SSID, which
    // was "Mestrell" until here, comes back empty.
    EXPECT_FALSE(copy.GetWNICSettings(3));
    EXPECT_EQ(copy.Encryption, -1);
    EXPECT_TRUE(copy.SSID.isEmpty());
}

// A record is a length word, a RID word and the data, low byte first. The length counts 16-bit
// words and covers the RID and the data but not itself: a long has 2 + 4 = 6 bytes after the
// length word, so its length is 3. Data of odd size is padded to a full word.
TEST(Payload, ByteLayoutOfEachAdd) {
    struct Case {
        const char* name;
        std::function<void(clsPayload&)> add;
        Bytes expected;
    };
    // The size 34 given to AddString includes the two-byte character count, leaving 32 bytes of
    // text. With the RID that makes 36 bytes, or 18 words (0x12), and 38 bytes in all with the
    // length word. Here 3 bytes are text and 29 are zero.
    const Bytes name38 = Concat({Hex("1200 0EFC 0300 616263"), Bytes(29, 0)});
    QString longProxy(35, QLatin1Char('p'));
    QString proxy255(255, QLatin1Char('q'));
    // The WEP record holds four slots of 16 bytes, each with a count word and room for the key: 2
    // + 64 = 66 bytes, or 33 words (0x21). A key for slot 1 therefore starts after 16 zero bytes.
    // RIDs above 0x7FFF are passed as negative numbers, so -847 is written as B1 FC. AddIntNoRID
    // is the exception to the byte order and puts the high byte first.
    const Case cases[] = {
        {"read v8",
         [](clsPayload& p) {
             // The version must be set before AddRID, which throws on a new payload. Version 8
             // puts a length word before the RID; version 0 writes the bare RID.
             p.mProtocolVersion = 8;
             p.AddRID(RID_SSID);
         },
         Hex("0100 02FC")},
        {"read v0",
         [](clsPayload& p) {
             p.mProtocolVersion = 0;
             p.AddRID(RID_SSID);
         },
         Hex("02FC")},
        {"bool", [](clsPayload& p) { p.AddBool(RID_DHCP, true); }, Hex("0200 0000 0100")},
        {"bool false", [](clsPayload& p) { p.AddBool(RID_USE_PROXY, false); }, Hex("0200 0400 0000")},
        {"ip", [](clsPayload& p) { p.AddIPAddr(RID_STATIC_IP_ADDRESS, 192 | 168 << 8 | 1 << 16 | 20 << 24); },
         Hex("0300 3100 C0A80114")},
        {"word", [](clsPayload& p) { p.AddWord(-847, 2); }, Hex("0200 B1FC 0200")},
        {"long", [](clsPayload& p) { p.AddLong(RID_START_IMAGE, 258); }, Hex("0300 4800 02010000")},
        {"string", [](clsPayload& p) { p.AddString(RID_DEVICE_NAME, "abc", 34); }, name38},
        {"empty string", [](clsPayload& p) { p.AddString(RID_PROFILE_NAME, "", 34); },
         Concat({Hex("1200 1200 0000"), Bytes(32, 0)})},
        {"string too long keeps the count honest",
         [](clsPayload& p) { p.AddString(RID_DEVICE_NAME, QString(40, 'x'), 34); },
         Concat({Hex("1200 0EFC 2000"), Bytes(32, 'x')})},
        {"string odd size", [](clsPayload& p) { p.AddString(RID_DEVICE_NAME, "ab", 5); },
         Hex("0400 0EFC 0200 6162 00 00")},
        {"string 257", [&](clsPayload& p) { p.AddString(RID_PROXY_SERVER_LONG, proxy255, 257); },
         Concat({Hex("8200 0900 FF00"), Bytes(255, 'q'), Hex("00")})},
        {"string var len odd",
         [&](clsPayload& p) {
             // AddStringVarLen takes the string by reference and may shorten it, so it gets a copy
             // and the captured text stays as it was.
             QString s = longProxy;
             p.AddStringVarLen(RID_PROXY_SERVER_LONG, s, 257);
         },
         Concat({Hex("1400 0900 2300"), Bytes(35, 'p'), Hex("00")})},
        {"string var len empty",
         [](clsPayload& p) {
             QString s;
             p.AddStringVarLen(RID_PROXY_SERVER, s, 257);
         },
         Hex("0200 0500 0000")},
        {"wep key hex slot 1", [](clsPayload& p) { p.AddWepKey("0102030405", 1); },
         Concat({Hex("2100 B0FC"), Bytes(16, 0), Hex("0500 0102030405"), Bytes(9, 0), Bytes(32, 0)})},
        {"wep key 13 chars slot 0", [](clsPayload& p) { p.AddWepKey("ABCDEFGHIJKLM", 0); },
         Concat({Hex("2100 B0FC 0D00 4142434445464748494A4B4C4D 00"), Bytes(48, 0)})},
        {"block header", [](clsPayload& p) { p.AddLenRIDBlock(21, RID_START_DOWNLOAD); }, Hex("1500 2100")},
        {"int big-endian", [](clsPayload& p) { p.AddIntNoRID(0x0102); }, Hex("0102")},
        {"word raw", [](clsPayload& p) { p.AddWordNoRid(0x0102); }, Hex("0201")},
        {"long raw", [](clsPayload& p) { p.AddLongNoRID(258); }, Hex("02010000")},
        {"bin", [](clsPayload& p) { p.AddBin(Hex("DEADBEEF")); }, Hex("DEADBEEF")},
        {"latin-1 name, other chars as ?",
         [](clsPayload& p) { p.AddString(RID_DEVICE_NAME, QString::fromUtf8("\xc3\xa9\xe2\x82\xac"), 6); },
         Hex("0400 0EFC 0200 E93F 0000")},
    };
    for (const Case& c : cases) {
        // Each case gets a new payload, so its bytes start at offset 0 and no version set by an
        // earlier case carries over.
        clsPayload p;
        c.add(p);
        EXPECT_EQ(p.Bytes(), c.expected) << c.name;
        EXPECT_EQ(p.GetLength(), static_cast<int16_t>(c.expected.size())) << c.name;
    }
}

// The adds report failure in different ways: most of those tried here throw ZubiError, while
// AddString returns false and logs. Either way the length must stay as it was, so that a caller
// can go on with the records already added.
TEST(Payload, FailuresLeaveThePayloadAsItWas) {
    LogCapture log;
    clsPayload p;
    try {
        p.AddRID(RID_SSID);
        // Reached just when no exception came; without it a call that wrongly succeeds would pass
        // the test unnoticed.
        FAIL();
    } catch (const ZubiError& e) {
        EXPECT_EQ(e.Number(), 3700);
        EXPECT_EQ(e.Description(), "Invalid protocol: -1");
        EXPECT_EQ(e.Source(), "clsPayload");
    }
    EXPECT_EQ(p.GetLength(), 0);
    // 64689 is the unsigned form of -847. It does not fit a signed 16-bit RID and is refused,
    // although the same 16 bits are accepted when passed as -847.
    EXPECT_THROW(p.AddWord(64689, 2), ZubiError);
    EXPECT_EQ(p.GetLength(), 0);
    for (const char* bad : {"abcd", "01234567zz", ""}) {
        EXPECT_THROW(p.AddWepKey(bad, 0), ZubiError);
    }
    // Valid slots run from 0 to 3, so 4 and -1 are the nearest values outside on either side.
    EXPECT_THROW(p.AddWepKey("abcde", 4), ZubiError);
    EXPECT_THROW(p.AddWepKey("abcde", -1), ZubiError);
    EXPECT_EQ(p.GetLength(), 0);

    // A long record takes 2 + 2 + 4 = 8 bytes, and 183 of them fill the 1464-byte buffer exactly.
    // The next one fails with error 9.
    for (int i = 0; i < 183; ++i) {
        p.AddLong(RID_FIRMWARE_ID, i);
    }
    EXPECT_EQ(p.GetLength(), 1464);
    try {
        p.AddLong(RID_FIRMWARE_ID, 1);
        FAIL();
    } catch (const ZubiError& e) {
        EXPECT_EQ(e.Number(), 9);
    }
    EXPECT_EQ(p.GetLength(), 1464);
    p.ClearPayload();
    p.mProtocolVersion = 8;
    // 365 read requests of 4 bytes make 1460, leaving 4 bytes free. That is too little for the
    // 38-byte name or a 5-byte block, but an exact fit for the 4-byte block added last.
    for (int i = 0; i < 365; ++i) {
        p.AddRID(RID_SSID);
    }
    EXPECT_EQ(p.GetLength(), 1460);
    EXPECT_FALSE(p.AddString(RID_DEVICE_NAME, "abc", 34));
    EXPECT_EQ(p.GetLength(), 1460);
    EXPECT_TRUE(log.Count(basDebug::ERROR, "Error #9: Subscript out of range in AddString") > 0);
    EXPECT_THROW(p.AddBin(Bytes(5, 1)), ZubiError);
    EXPECT_EQ(p.GetLength(), 1460);
    p.AddBin(Bytes(4, 1));
    EXPECT_EQ(p.GetLength(), 1464);

    p.ClearPayload();
    EXPECT_EQ(p.GetLength(), 0);
    // ClearPayload resets the length but keeps the protocol version, so a payload can be reused
    // without setting it again.
    EXPECT_EQ(p.mProtocolVersion, 8);
    p.AddBool(RID_DHCP, true);
    EXPECT_EQ(p.Bytes(), Hex("0200 0000 0100"));
    // Bytes() returns just the used part, six bytes here, whereas GetPayload() has the size of the
    // whole buffer.
    EXPECT_EQ(p.GetPayload().size(), 1464u);
}

// The maximum of AddStringVarLen counts characters alone, so four fit into 4, unlike the size
// passed to AddString, which includes the count word. Too long a string is not a failure: the call
// returns true, logs an error with the full text and cuts the caller's string.
TEST(Payload, TruncatedVarLenStringIsLoggedAndCut) {
    LogCapture log;
    clsPayload p;
    QString s = "abcd";
    EXPECT_TRUE(p.AddStringVarLen(RID_PROXY_SERVER_LONG, s, 4));
    EXPECT_TRUE(log.lines.empty());
    s = "abcde";
    EXPECT_TRUE(p.AddStringVarLen(RID_PROXY_SERVER_LONG, s, 4));
    EXPECT_EQ(s, "abcd");
    ASSERT_EQ(log.CountAtLevel(basDebug::ERROR), 1);
    EXPECT_EQ(log.lines[0].message, "AddStringVarLen: string exceeds maximum length of 4.  Truncating...  "
                                    "(original string=\"abcde\")");
    // Both calls produce the same record, 2 + 2 + 4 = 8 bytes or 4 words, because "abcde" was cut
    // to "abcd" before it was written.
    EXPECT_EQ(p.Bytes(), Concat({Hex("0400 0900 0400 61626364"), Hex("0400 0900 0400 61626364")}));
}

TEST(Payload, WepKeyNeverReachesTheLog) {
    LogCapture log;
    clsPayload p;
    // A four-character key is refused and a five-character one accepted, so both paths run. As
    // "secr" begins both keys, one search finds either of them in the log.
    EXPECT_THROW(p.AddWepKey("secr", 0), ZubiError);
    p.AddWepKey("secrt", 0);
    for (const auto& line : log.lines) {
        EXPECT_FALSE(line.message.contains("secr"));
    }
}

namespace {
struct FieldCase {
    const char* name;
    Bytes payload;
};
} // namespace

// Each typed read needs data of its own size: a two-byte field is not read as a long, nor a
// four-byte one as a word or bool. A failed word or long read sets the output to -1 and a failed
// string read empties it.
TEST(FieldReader, TypedReads) {
    const Bytes name = Hex("0700 0EFC 0300 616263 00000000000000");
    const Bytes rssi = Hex("0200 43FD FFFF");
    QString s;
    int16_t w = 0;
    int32_t l = 0;
    bool b = false;

    EXPECT_TRUE(RidFields::GetRIDFieldAsString(name, RID_DEVICE_NAME, s));
    EXPECT_EQ(s, "abc");
    // 64526 is the unsigned form of the device name's RID. RIDs compare as signed 16-bit values,
    // so it matches nothing.
    EXPECT_FALSE(RidFields::GetRIDFieldAsString(name, 64526, s));
    EXPECT_TRUE(s.isEmpty());

    EXPECT_TRUE(RidFields::GetRIDFieldAsWord(rssi, RID_RSSI, w));
    // Here -1 is the real content of the field, which is why callers must look at the return value
    // to tell it from a failed read.
    EXPECT_EQ(w, -1);
    EXPECT_FALSE(RidFields::GetRIDFieldAsLong(rssi, RID_RSSI, l));
    EXPECT_EQ(l, -1);

    EXPECT_FALSE(RidFields::GetRIDFieldAsLong(Hex("0200 2200 2A01"), RID_FIRMWARE_VERSION, l));
    EXPECT_EQ(l, -1);
    EXPECT_TRUE(RidFields::GetRIDFieldAsLong(Hex("0300 2200 2A010000"), RID_FIRMWARE_VERSION, l));
    EXPECT_EQ(l, 298);

    b = false;
    // A value of 2 also counts as true; the test is for non-zero, not for 1.
    EXPECT_TRUE(RidFields::GetRIDFieldAsBool(Hex("0200 2000 0200"), RID_OPERATION_MODE, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(RidFields::GetRIDFieldAsBool(Hex("0200 2000 0000"), RID_OPERATION_MODE, b));
    EXPECT_FALSE(b);
    b = true;
    // The field is four bytes long and therefore refused. Though its data is zero, b still reads
    // true afterwards.
    EXPECT_FALSE(RidFields::GetRIDFieldAsBool(Hex("0300 2000 00000000"), RID_OPERATION_MODE, b));
    EXPECT_TRUE(b);

    // The fixed form has no count word: all six data bytes become text, including the two trailing
    // zeros.
    EXPECT_TRUE(RidFields::GetRIDFieldAsStringFixed(Hex("0400 2500 323030340000"), RID_FIRMWARE_DATE, s));
    EXPECT_EQ(s, QString("2004") + QChar(0) + QChar(0));

    const Bytes latin = Hex("0300 0EFC 0200 E9FF");
    EXPECT_TRUE(RidFields::GetRIDFieldAsString(latin, RID_DEVICE_NAME, s));
    EXPECT_EQ(s, QString::fromUtf8("\xc3\xa9\xc3\xbf"));
}

TEST(FieldReader, CountsAndOccurrences) {
    LogCapture log;
    // The count claims 0x28 = 40 characters but just 32 bytes follow. The plain read refuses such
    // a field without logging, while the Ex read returns the 32 characters present and logs an
    // error.
    const Bytes longCount = Concat({Hex("1200 0EFC 2800"), Bytes(32, 'n')});
    QString s;
    EXPECT_FALSE(RidFields::GetRIDFieldAsString(longCount, RID_DEVICE_NAME, s));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(RidFields::GetRIDFieldAsStringEx(longCount, RID_DEVICE_NAME, s, 1));
    EXPECT_EQ(s, QString(32, 'n'));
    EXPECT_TRUE(log.Count(basDebug::ERROR,
                          "GetRIDFieldAsStringEx: length indication is beyond the end of the array returned "
                          "from GetRIDFieldEx") > 0);

    // Two records with the same RID, each 3 words long; the first pads "a" with a zero byte that
    // its count of 1 leaves out. Occurrences are numbered from 1, so both 0 and 3 find nothing.
    const Bytes names = Hex("0300 1200 0100 6100 0300 1200 0200 6263");
    EXPECT_TRUE(RidFields::GetRIDFieldAsStringEx(names, RID_PROFILE_NAME, s, 1));
    EXPECT_EQ(s, "a");
    EXPECT_TRUE(RidFields::GetRIDFieldAsStringEx(names, RID_PROFILE_NAME, s, 2));
    EXPECT_EQ(s, "bc");
    EXPECT_FALSE(RidFields::GetRIDFieldAsStringEx(names, RID_PROFILE_NAME, s, 3));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(RidFields::GetRIDFieldAsStringEx(names, RID_PROFILE_NAME, s, 0));

    // The count word is 0x8000, negative as a signed 16-bit number. It is read as an empty text
    // and still reported as success.
    EXPECT_TRUE(RidFields::GetRIDFieldAsString(Hex("0200 0EFC 0080"), RID_DEVICE_NAME, s));
    EXPECT_TRUE(s.isEmpty());
}

TEST(FieldReader, AbsentWrongSizedAndMalformed) {
    // The search stops at the first record it cannot step over. In the third row a record of
    // length 1 has no data, so the matching record behind it is not reached. In the last row the
    // second record claims 3 words, or 6 bytes, and 3 are left.
    const FieldCase cases[] = {
        {"empty", {}},
        {"one byte", Hex("02")},
        {"bare record first ends the search", Hex("0100 2000 0200 1000 0100")},
        {"record runs past the payload", Hex("0500 1000 0100")},
        {"huge length", Hex("FFFF 1000 0100")},
        {"negative-looking length", Hex("00C0 1000 0100 0200 1000 0100")},
        {"zero length", Hex("0000 0000 0000")},
        {"other rid", Hex("0200 1100 0100")},
        {"second record runs past", Hex("0200 1100 0100 0300 1000 01")},
    };
    for (const FieldCase& c : cases) {
        int16_t w = 5;
        EXPECT_FALSE(RidFields::GetRIDFieldAsWord(c.payload, RID_ACTIVE_PROFILE, w)) << c.name;
        EXPECT_EQ(w, -1) << c.name;
        Bytes value;
        int32_t len = 9;
        EXPECT_FALSE(RidFields::GetRIDField(c.payload, RID_ACTIVE_PROFILE, value, len)) << c.name;
        EXPECT_EQ(len, 0);
        // A failed GetRIDField leaves one zero byte in the value rather than an empty vector, so
        // the reported length of 0 is what tells that there is no data.
        EXPECT_EQ(value, Hex("00"));
    }
    int16_t w = 5;
    EXPECT_FALSE(RidFields::GetRIDFieldAsWord(Hex("0300 1000 01000000"), RID_ACTIVE_PROFILE, w));
    EXPECT_EQ(w, -1);
    // A payload of exactly one record: the second does not exist.
    int32_t rid = 0;
    int32_t len = 0;
    Bytes value;
    EXPECT_TRUE(RidFields::GetField(Hex("0200 1000 0100"), 1, rid, value, len));
    EXPECT_EQ(rid, RID_ACTIVE_PROFILE);
    EXPECT_FALSE(RidFields::GetField(Hex("0200 1000 0100"), 2, rid, value, len));
    // Position 0 succeeds here, unlike occurrence 0 in GetRIDFieldAsStringEx.
    EXPECT_TRUE(RidFields::GetField(Hex("0200 1000 0100"), 0, rid, value, len));
}

TEST(Device, StatusWords) {
    clsZub z;
    EXPECT_EQ(z.MAC, "      ");
    // The values sit on both sides of each step: 26 is Excellent and 25 Good, 16 Good and 15
    // Marginal, 3 Marginal and 2 Poor. -1 has a text of its own instead of counting as Poor.
    const std::pair<int16_t, const char*> rssi[] = {{26, "Excellent"}, {25, "Good"},          {16, "Good"},
                                                    {15, "Marginal"},  {3, "Marginal"},       {2, "Poor"},
                                                    {0, "Poor"},       {-1, "Not applicable"}};
    for (const auto& [value, word] : rssi) {
        z.Rssi = value;
        EXPECT_EQ(z.GetRSSI(), word) << value;
    }
    z.IpAddr = "0.0.0.0";
    EXPECT_EQ(z.GetIPStatus(), "Invalid IP address");
    z.IpAddr = "255.255.255.255";
    EXPECT_EQ(z.GetIPStatus(), "255.255.255.255");
    // The flags are added one on top of the other to show which wins: download mode hides a
    // running assignment, and that in turn hides the address.
    z.AutoIPBusy = true;
    EXPECT_EQ(z.GetIPStatus(), "Assignment in Progress");
    z.IsInDownloadMode = true;
    EXPECT_EQ(z.GetIPStatus(), "DOWNLOAD MODE!");
    EXPECT_EQ(z.GetDownloadMode(), "DOWNLOAD MODE!");
    z.IsInDownloadMode = false;
    EXPECT_EQ(z.GetDownloadMode(), "Normal");
}

TEST(DevicePool, UniqueByMacAndLookups) {
    auto make = [](const char* mac, const char* nic, bool download = false) {
        auto z = std::make_shared<clsZub>();
        z->MAC = mac;
        z->NICName = nic;
        z->IsInDownloadMode = download;
        return z;
    };
    clsZubPool pool;
    EXPECT_FALSE(pool.ZubsInDownloadMode());
    EXPECT_EQ(pool.GetFirstZubInDownloadMode(), nullptr);
    pool.Clear();
    EXPECT_TRUE(pool.colZub.empty());

    EXPECT_TRUE(pool.AddUniqueZub(make("AABBCCDDEEFF", "eth0")));
    // The MAC alone decides whether a device is a duplicate. The second one is dropped and the
    // stored entry keeps its NIC name "eth0".
    EXPECT_FALSE(pool.AddUniqueZub(make("AABBCCDDEEFF", "eth1")));
    ASSERT_EQ(pool.colZub.size(), 1u);
    EXPECT_EQ(pool.colZub[0]->NICName, "eth0");

    // FindZub takes the text by reference and removes the colons from the caller's string. It does
    // not change case, so the lower-case form below finds nothing.
    QString mac = "AA:BB:CC:DD:EE:FF";
    EXPECT_NE(pool.FindZub(mac), nullptr);
    EXPECT_EQ(mac, "AABBCCDDEEFF");
    mac = "aabbccddeeff";
    EXPECT_EQ(pool.FindZub(mac), nullptr);

    // ContainsZub strips colons from the stored MAC but not from the one it is given. A query with
    // colons therefore fails here, while a plain one below matches the entry stored with colons.
    EXPECT_FALSE(pool.ContainsZub(*make("AA:BB:CC:DD:EE:FF", "x")));
    pool.Add(make("11:22:33:44:55:66", "eth0", true));
    EXPECT_TRUE(pool.ContainsZub(*make("112233445566", "x")));
    EXPECT_TRUE(pool.ZubsInDownloadMode());
    EXPECT_EQ(pool.GetFirstZubInDownloadMode()->MAC, "11:22:33:44:55:66");
}

TEST(DevicePool, TheProgramsPoolLivesInTheLinkContext) {
    LinkContext context(nullptr, nullptr, nullptr, nullptr);
    // Declared after the context, so it is destroyed first and Link() does not refer to a context
    // that is already gone.
    ScopedLinkContext scope(context);
    EXPECT_TRUE(Link().gZubPool().colZub.empty());
    Link().gZubPool().Add(std::make_shared<clsZub>());
    // Comparing addresses shows that Link() hands out the context's own pool and not a copy, so
    // the device added through it is counted in the context too.
    EXPECT_EQ(&Link().gZubPool(), &context.gZubPool());
    EXPECT_EQ(context.gZubPool().colZub.size(), 1u);
}
