// The profile editor's pure side: the payloads of its read and its three writes as byte layouts, the
// proxy port rule and the address rule.
#include "ProfileSettings.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "ZubiError.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// One length-prefixed entry of a payload. recordLen counts 16-bit words and covers the rid plus
// the value but not itself, so a value of n bytes gives recordLen = 1 + n / 2: a two-byte flag has
// recordLen 2 and takes six bytes in all.
struct Record {
    uint16_t recordLen;
    // Signed, because some rids have the top bit set: the bytes 0E FC read as 0xFC0E, which is
    // -1010 here.
    int16_t rid;
    Bytes value;
};

// The records of a write payload, in order.
std::vector<Record> Records(const clsPayload& payload) {
    const Bytes bytes = payload.Bytes();
    std::vector<Record> records;
    size_t pos = 0;
    // A record needs its length and rid, four bytes, before it can be read. Fewer bytes than that
    // at the end stop the walk without a failure, which is why some tests also check the total
    // length.
    while (pos + 4 <= bytes.size()) {
        const auto recordLen = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        const auto rid = static_cast<int16_t>(bytes[pos + 2] | bytes[pos + 3] << 8);
        // The 2 is the length field itself, which recordLen leaves out. With pos 0 and recordLen
        // 18 the next record starts at 2 + 36 = 38.
        const size_t end = pos + 2 + 2 * size_t{recordLen};
        // EXPECT does not stop the function, so a record that claims more bytes than remain is
        // reported here, then its value is cut at the end of the buffer. The following pos lies
        // past the end and closes the loop.
        EXPECT_LE(end, bytes.size());
        records.push_back({recordLen, rid,
                           Bytes(bytes.begin() + static_cast<long>(pos + 4),
                                 bytes.begin() + static_cast<long>(std::min(end, bytes.size())))});
        pos = end;
    }
    return records;
}

// Comparing the whole list, rather than looking up single rids, pins the order of the records and
// also shows that no extra record was written.
std::vector<int16_t> Rids(const std::vector<Record>& records) {
    std::vector<int16_t> rids;
    for (const Record& r : records) {
        rids.push_back(r.rid);
    }
    return rids;
}

// Returns the first match, or nullptr if the rid is absent. The pointer points into the caller's
// vector, so that vector must be a named object that outlives it, and assigning to the vector
// makes the pointer stale.
const Record* Find(const std::vector<Record>& records, int16_t rid) {
    for (const Record& r : records) {
        if (r.rid == rid) {
            return &r;
        }
    }
    return nullptr;
}

// A profile as a read leaves it: DHCP, no proxy, WEP on but untouched.
ProfileSettings::Values Base() {
    // The key, proxy server and port are filled in although the matching switches are off or
    // unset. This lets a test see that they stay out of the payload until wepChanged or useProxy
    // is set.
    ProfileSettings::Values v;
    v.profileName = QStringLiteral("Studio");
    v.ssid = QStringLiteral("studio-ap");
    v.wep = true;
    v.wepKey = QStringLiteral("********");
    v.dhcp = true;
    v.proxyServer = QStringLiteral("0.0.0.0");
    v.proxyPort = QStringLiteral("80");
    return v;
}
} // namespace

TEST(ProfilePayloads, TheReadAsksForTheNameBeforeTheSelectorThenTheProfile) {
    const Bytes bytes = ProfileSettings::ReadRequest(PROTOCOL_V8, 1).Bytes();
    ASSERT_EQ(bytes.size(), 90u);
    // Four records: rid 0xFC0E with no value, the selector 0x05DC with value 1, then rids 0 and 1
    // with no value. A record that only asks has recordLen 1, the rid alone. The name comes ahead
    // of the selector, and the profile's own rids come after it.
    const Bytes head = {0x01, 0x00, 0x0E, 0xFC, 0x02, 0x00, 0xDC, 0x05, 0x01,
                        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    const Bytes tail = {0x01, 0x00, 0x37, 0x00, 0x01, 0x00, 0x38, 0x00};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 18), head);
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), tail);
}

TEST(ProfilePayloads, MakeActiveAndDeviceName) {
    // The profile number 2 appears twice: first as the value of the selector 0x05DC, then as the
    // value of rid 0x0010.
    EXPECT_EQ(ProfileSettings::MakeActivePayload(PROTOCOL_V8, 2).Bytes(),
              (Bytes{0x02, 0x00, 0xDC, 0x05, 0x02, 0x00, 0x02, 0x00, 0x10, 0x00, 0x02, 0x00}));
    // Length 0x12 is 18 words: one for the rid and 17 for a 34-byte value, made of a two-byte
    // character count and a 32-byte text field. "Hall" fills four of those bytes and the rest are
    // zero, so the record is 38 bytes however short the name is.
    Bytes name = {0x12, 0x00, 0x0E, 0xFC, 0x04, 0x00, 'H', 'a', 'l', 'l'};
    name.resize(38, 0);
    EXPECT_EQ(ProfileSettings::DeviceNamePayload(PROTOCOL_V8, QStringLiteral("Hall")).Bytes(), name);
}

TEST(ProfilePayloads, UntouchedWepAndDhcpWriteNoKeyNoAddressesNoProxy) {
    const auto records = Records(ProfileSettings::WritePayload(PROTOCOL_V8, 2, Base()));
    // The selector must come first, since the records after it apply to the profile it names. No
    // WEP record appears at all, not even the flag, because wep is on and wepChanged is not set.
    EXPECT_EQ(Rids(records), (std::vector<int16_t>{RID_PROFILE_SELECT, RID_DHCP, RID_USE_PROXY, RID_SSID,
                                                   RID_ADHOC_ALLOWED, RID_PROFILE_NAME}));
    EXPECT_EQ(records[0].value, (Bytes{0x02, 0x00}));
    EXPECT_EQ(records[1].value, (Bytes{0x01, 0x00}));
    EXPECT_EQ(records[2].value, (Bytes{0x00, 0x00}));
    EXPECT_EQ(records[3].recordLen, 18);
    // The three flag-sized records checked above take 18 bytes and the SSID 38, which makes 56.
    // The ad hoc flag and the profile name account for the other 44.
    EXPECT_EQ(ProfileSettings::WritePayload(PROTOCOL_V8, 2, Base()).GetLength(), 100);
}

TEST(ProfilePayloads, WepNewlyOnPutsTheKeyInItsSlotAndOffWritesOnlyTheFlag) {
    ProfileSettings::Values on = Base();
    on.wepChanged = true;
    on.wepKey = QStringLiteral("ABCDE");
    on.keyIndex = 3;
    const auto records = Records(ProfileSettings::WritePayload(PROTOCOL_V8, 2, on));
    const Record* enabled = Find(records, RID_WEP_ENABLED);
    const Record* keys = Find(records, RID_WEP_KEYS);
    const Record* index = Find(records, RID_WEP_KEY_INDEX);
    ASSERT_TRUE(enabled && keys && index);
    EXPECT_EQ(enabled->value, (Bytes{0x01, 0x00}));
    // 33 words are 66 bytes; less the rid, that leaves a 64-byte value, four slots of 16 bytes.
    EXPECT_EQ(keys->recordLen, 33);
    Bytes keySlots(64, 0);
    const Bytes slot3 = {0x05, 0x00, 'A', 'B', 'C', 'D', 'E'};
    // Key indexes count from zero, so index 3 is the last slot, at 3 * 16 = 48. A slot starts with
    // a two-byte key length, then the key. The other three slots go out as zeros.
    std::copy(slot3.begin(), slot3.end(), keySlots.begin() + 48);
    EXPECT_EQ(keys->value, keySlots);
    EXPECT_EQ(index->value, (Bytes{0x03, 0x00}));

    ProfileSettings::Values off = Base();
    // Only wep changes and wepChanged is left alone, so switching WEP off is enough by itself to
    // have the flag written.
    off.wep = false;
    const auto offRecords = Records(ProfileSettings::WritePayload(PROTOCOL_V8, 2, off));
    ASSERT_NE(Find(offRecords, RID_WEP_ENABLED), nullptr);
    EXPECT_EQ(Find(offRecords, RID_WEP_ENABLED)->value, (Bytes{0x00, 0x00}));
    EXPECT_EQ(Find(offRecords, RID_WEP_KEYS), nullptr);
    EXPECT_EQ(Find(offRecords, RID_WEP_KEY_INDEX), nullptr);
}

TEST(ProfilePayloads, StaticAddressesWithAnEmptySecondaryDnsWrittenAsZero) {
    ProfileSettings::Values v = Base();
    v.dhcp = false;
    // The order is address, netmask, gateway, first DNS, second DNS, the same order as the records
    // below. Each address becomes four bytes in the order it is read, not a little-endian number.
    v.addresses = {QStringLiteral("192.168.5.20"), QStringLiteral("255.255.255.0"),
                   QStringLiteral("192.168.5.1"), QStringLiteral("192.168.5.1"), QString()};
    const auto records = Records(ProfileSettings::WritePayload(PROTOCOL_V8, 2, v));
    EXPECT_EQ(Rids(records),
              (std::vector<int16_t>{RID_PROFILE_SELECT, RID_DHCP, RID_STATIC_IP_ADDRESS, RID_STATIC_NETMASK,
                                    RID_STATIC_GATEWAY, RID_STATIC_DNS1, RID_STATIC_DNS2, RID_USE_PROXY,
                                    RID_SSID, RID_ADHOC_ALLOWED, RID_PROFILE_NAME}));
    EXPECT_EQ(records[1].value, (Bytes{0x00, 0x00}));
    EXPECT_EQ(records[2].value, (Bytes{192, 168, 5, 20}));
    EXPECT_EQ(records[6].value, (Bytes{0, 0, 0, 0}));
}

TEST(ProfilePayloads, AnAddressTheWriterCannotConvertIsNeverSent) {
    ProfileSettings::Values v = Base();
    v.dhcp = false;
    // The first address has only three parts. Unlike the empty second DNS in the previous test, a
    // malformed text is not turned into zeros: the whole payload is refused with an exception.
    v.addresses = {QStringLiteral("192.168.5"), QStringLiteral("255.255.255.0"),
                   QStringLiteral("192.168.5.1"), QStringLiteral("192.168.5.1"), QString()};
    EXPECT_THROW(ProfileSettings::WritePayload(PROTOCOL_V8, 2, v), ZubiError);
}

TEST(ProfilePayloads, ProxyServerShortAndLongFormsAndThePort) {
    ProfileSettings::Values v = Base();
    v.useProxy = true;
    v.proxyPort = QStringLiteral("65535");
    // 32 characters is the longest name that fits the short record, whose value is again a
    // two-byte count and a 32-byte field.
    v.proxyServer = QString(32, QLatin1Char('s'));
    auto records = Records(ProfileSettings::WritePayload(PROTOCOL_V8, 2, v));
    const Record* shortName = Find(records, RID_PROXY_SERVER);
    ASSERT_NE(shortName, nullptr);
    EXPECT_EQ(shortName->value.size(), 34u);
    EXPECT_EQ(shortName->value[0], 32);
    EXPECT_EQ(Find(records, RID_PROXY_SERVER_LONG), nullptr);
    ASSERT_NE(Find(records, RID_PROXY_PORT), nullptr);
    // 65535 fills both bytes, so the port has to be carried as an unsigned 16-bit value.
    EXPECT_EQ(Find(records, RID_PROXY_PORT)->value, (Bytes{0xFF, 0xFF}));

    // One character more switches to the long record, which replaces the short one. Its value has
    // no fixed size: 2 + 33 = 35 bytes, padded with a zero to 36 so that it ends on a whole word,
    // and recordLen is 1 + 18 = 19.
    v.proxyServer = QString(33, QLatin1Char('l'));
    records = Records(ProfileSettings::WritePayload(PROTOCOL_V8, 2, v));
    EXPECT_EQ(Find(records, RID_PROXY_SERVER), nullptr);
    const Record* longName = Find(records, RID_PROXY_SERVER_LONG);
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(longName->recordLen, 19);
    ASSERT_EQ(longName->value.size(), 36u);
    EXPECT_EQ(longName->value[0], 33);
    EXPECT_EQ(longName->value[1], 0);
    EXPECT_EQ(longName->value[2 + 32], 'l');
    EXPECT_EQ(longName->value[2 + 33], 0);
}

TEST(ProfileChecks, ProxyPortTakesWholePortsOnlyWhateverTheText) {
    // The text is read as a decimal number, not just as digits: spaces around it, a plus sign and
    // an exponent are accepted. Halves go to the even neighbour, so 80.5 gives 80 and 81.5 gives
    // 82. Results outside 1 to 65535, non-finite values and hexadecimal give no port.
    const struct {
        const char* text;
        std::optional<int32_t> port;
    } cases[] = {
        {"80", 80},
        {"1", 1},
        {"65535", 65535},
        {" 8080 ", 8080},
        {"+80", 80},
        {"8e1", 80},
        {"80.5", 80},
        {"81.5", 82},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"word", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
        {"1e400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x50", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileSettings::ProxyPort(QString::fromLatin1(c.text)), c.port) << c.text;
    }
}

TEST(ProfileChecks, AddressesPassOnlyWhenTheWriterCanConvertThem) {
    // Exactly four decimal parts of 0 to 255 are needed. An empty text fails here, although the
    // writer turns an empty second DNS into zeros.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.1.1", true}, {"0.0.0.0", true},    {"255.255.255.255", true}, {"256.1.1.1", false},
        {"1.2.3", false},      {"1.2.3.4.5", false}, {"1..2.3", false},         {"", false},
        {" ", false},          {"a.b.c.d", false},   {"-1.2.3.4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileSettings::IsValidAddress(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
}

TEST(ProfileChecks, ChecksTheWindowCannotReachByTyping) {
    const auto text = [](int id) { return QStringLiteral("text %1").arg(id); };
    ProfileSettings::Values v;
    v.profileName = QStringLiteral("P");
    v.ssid = QStringLiteral("net");
    v.wep = true;
    v.wepChanged = true;
    v.wepKey = QStringLiteral("ABC");
    v.keyIndex = -1;
    ProfileSettings::Check check = ProfileSettings::Validate(v, text);
    EXPECT_FALSE(check.valid);
    // refused is a bit mask with one bit for each box. Both faults are collected instead of
    // stopping at the first; the warnings keep the order of the checks, and textId holds the later
    // of the two.
    EXPECT_EQ(check.refused, ProfileSettings::WepKeyBox | ProfileSettings::KeyIndexBox);
    EXPECT_EQ(check.textId, ProfileSettings::kTextInvalidKeyIndex);
    EXPECT_EQ(check.warnings, (QStringList{QStringLiteral("ValidateSettings: Invalid WEP Key!"),
                                           QStringLiteral("ValidateSettings: invalid key index!")}));

    ProfileSettings::Values proxy;
    proxy.profileName = QStringLiteral("P");
    proxy.useProxy = true;
    proxy.proxyPort = QStringLiteral("80");
    // 255 characters is the limit: 256 is refused, and the same values with one character less
    // pass below, without an SSID having been set.
    proxy.proxyServer = QString(256, QLatin1Char('p'));
    check = ProfileSettings::Validate(proxy, text);
    EXPECT_EQ(check.refused, uint32_t{ProfileSettings::ProxyServerBox});
    EXPECT_EQ(check.textId, ProfileSettings::kTextInvalidProxy);
    proxy.proxyServer = QString(255, QLatin1Char('p'));
    EXPECT_TRUE(ProfileSettings::Validate(proxy, text).valid);

    ProfileSettings::Values addresses;
    addresses.profileName = QStringLiteral("P");
    addresses.dhcp = false;
    addresses.addresses = {QStringLiteral("1.2.3.4"), QStringLiteral("255.0.0.0"), QStringLiteral("1.2.3.1"),
                           QStringLiteral("1.2.3.1"), QStringLiteral("1.2.3")};
    check = ProfileSettings::Validate(addresses, text);
    EXPECT_EQ(check.refused, uint32_t{ProfileSettings::DNS2Box});
    // For an address the warning is built from the looked-up text, while the two WEP warnings
    // above are fixed strings.
    EXPECT_EQ(check.warnings, QStringList{QStringLiteral("ValidateSettings: text 3438")});

    // The limit of 32 matches the 32-byte text field in the device name record.
    EXPECT_TRUE(ProfileSettings::IsValidDeviceName(QString(32, QLatin1Char('n'))));
    EXPECT_FALSE(ProfileSettings::IsValidDeviceName(QString(33, QLatin1Char('n'))));
    EXPECT_FALSE(ProfileSettings::IsValidDeviceName(QString()));
}

// A character beyond Latin-1 would reach the device as '?': another name than the one typed.
TEST(ProfileChecks, TextsBeyondLatin1AreRefusedAndNeverWritten) {
    const auto text = [](int id) { return QStringLiteral("text %1").arg(id); };
    // The u with umlaut is within Latin-1 and is accepted alone in the next line; U+2615 is the
    // character that makes this text unacceptable.
    const QString beyond = QStringLiteral("K\u00FCche \u2615");
    EXPECT_TRUE(ProfileSettings::IsValidDeviceName(QStringLiteral("K\u00FCche")));
    EXPECT_FALSE(ProfileSettings::IsValidDeviceName(beyond));
    EXPECT_THROW(ProfileSettings::DeviceNamePayload(PROTOCOL_V8, beyond), ZubiError);

    ProfileSettings::Values name = Base();
    name.profileName = QStringLiteral("Caf\u00E9");
    EXPECT_TRUE(ProfileSettings::Validate(name, text).valid);
    name.profileName = beyond;
    const ProfileSettings::Check check = ProfileSettings::Validate(name, text);
    EXPECT_EQ(check.refused, uint32_t{ProfileSettings::ProfileNameBox});
    EXPECT_EQ(check.textId, ProfileSettings::kTextInvalidProfileName);

    // Whatever reaches the writer unchecked is refused there.
    struct Case {
        const char* field;
        QString ProfileSettings::Values::*member;
        bool useProxy;
        int length;
    };
    // The text is seven characters long, so a length of 0 selects the short proxy record and 40
    // makes 47, which needs the long one. useProxy must be on for these two, since otherwise the
    // proxy server is not written and nothing would be thrown.
    const Case cases[] = {{"profile name", &ProfileSettings::Values::profileName, false, 0},
                          {"SSID", &ProfileSettings::Values::ssid, false, 0},
                          {"short proxy server", &ProfileSettings::Values::proxyServer, true, 0},
                          {"long proxy server", &ProfileSettings::Values::proxyServer, true, 40}};
    for (const Case& c : cases) {
        ProfileSettings::Values v = Base();
        v.useProxy = c.useProxy;
        v.*(c.member) = beyond + QString(c.length, QLatin1Char('x'));
        EXPECT_THROW(ProfileSettings::WritePayload(PROTOCOL_V8, 2, v), ZubiError) << c.field;
    }
}
