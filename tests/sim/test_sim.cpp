// The simulator's frame-level answers, through the program's own frame writer and reader.
#include "FakeSegment.h"
#include "LogCapture.h"
#include "RidList.h"
#include "SimProfiles.h"
#include "SimZub.h"
#include "basDebug.h"
#include "modNdis.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
const MacBytes kPcMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacBytes kDeviceMac = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};

// One frame as ReadNDIS hands it over. The other members mean something only when ok is true.
struct Received {
    bool ok = false;
    std::array<char, 13> mac{};
    int16_t version = -1;
    uint8_t type = 0;
    int16_t label = 0;
    uint8_t responseCode = 0;
    int16_t length = 0;
    std::vector<uint8_t> payload;
};

// Returns ok false when nothing is waiting and also when the reader drops a bad frame, so a test
// that needs to tell these apart has to look at the log.
Received Read(int32_t hNIC) {
    Received r;
    r.ok = modNdis::ReadNDIS(hNIC, r.mac, r.version, r.type, r.label, r.responseCode, r.length, r.payload);
    return r;
}

class SimTest : public ::testing::Test {
protected:
    // The adapter joins the segment before the context is made from it, and the scope is set up
    // before the first modNdis call, so that the lease is opened on the simulated adapter
    // "eth-sim".
    SimTest() {
        segment.AddAdapter("eth-sim", kPcMac);
        context = segment.MakeContext();
        scope = std::make_unique<ScopedLinkContext>(*context);
        modNdis::GetNumAdapters();
        lease = modNdis::AdapterLease::Open(QStringLiteral("eth-sim"));
    }
    bool Send(const QString& to, int16_t version, uint8_t type, int16_t label,
              std::vector<uint8_t> payload = {1}) {
        // A payload of one byte stands for no payload and is sent with length 0, which is what the
        // default argument does. A test therefore cannot send a real one-byte payload through this
        // helper.
        return modNdis::WriteNDIS(lease.Handle(), to, version, type, label, 0,
                                  static_cast<int16_t>(payload.size() == 1 ? 0 : payload.size()), 0, payload);
    }

    // Members are destroyed in reverse order: the lease goes first, then the scope, then the
    // context it refers to, and the segment after them. Reordering them would break that.
    LogCapture log;
    FakeSegment segment;
    std::unique_ptr<LinkContext> context;
    std::unique_ptr<ScopedLinkContext> scope;
    modNdis::AdapterLease lease;
};

TEST_F(SimTest, RequestToDeviceIsAcknowledgedThenAnsweredWithItsLabel) {
    segment.AddDevice(kDeviceMac);
    ASSERT_TRUE(lease.IsOpen());
    struct Case {
        int16_t version;
        bool loader;
    };
    // Both protocol versions are tried in normal mode, and version 8 in loader mode as well, where
    // the acknowledge has to carry the download flag.
    for (const Case c : {Case{PROTOCOL_V8, false}, Case{PROTOCOL_V0, false}, Case{PROTOCOL_V8, true}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " loader " << c.loader);
        // The last address byte is the version plus the loader flag, so each case talks to a
        // device of its own rather than to one set up by an earlier case.
        SimDevice& device =
            segment.AddDevice({0x02, 0xBB, 0, 0, 0, static_cast<uint8_t>(c.version + c.loader)});
        device.loaderMode = c.loader;
        const QString mac = SnapFrameLayout::MacToText(device.Mac());
        ASSERT_TRUE(Send(mac, c.version, FRAME_READ, 77));
        // The acknowledge has to come before the response, and both repeat the label 77 of the
        // request.
        const Received ack = Read(lease.Handle());
        ASSERT_TRUE(ack.ok);
        EXPECT_EQ(ack.type & FRAME_TYPE_MASK, FRAME_ACK);
        EXPECT_EQ((ack.type & FRAME_FLAG_DOWNLOAD_MODE) != 0, c.loader);
        EXPECT_EQ(ack.label, 77);
        EXPECT_EQ(ack.version, c.version);
        EXPECT_EQ(QString::fromLatin1(ack.mac.data(), 12), mac);
        const Received response = Read(lease.Handle());
        ASSERT_TRUE(response.ok);
        EXPECT_EQ(response.type & FRAME_TYPE_MASK, FRAME_RESPONSE);
        EXPECT_EQ(response.label, 77);
        // A third read finds nothing, which shows that one request yields exactly two frames.
        EXPECT_FALSE(Read(lease.Handle()).ok);
    }
}

TEST_F(SimTest, GroupRequestGetsOnlyAResponseFromEveryDevice) {
    segment.AddDevice(kDeviceMac);
    segment.AddDevice({0x02, 0xAA, 0, 0, 0, 2});
    ASSERT_TRUE(Send(QString::fromLatin1(DISCOVERY_GROUP_MAC), PROTOCOL_V8, FRAME_READ, 9));
    int responses = 0;
    // Reads until nothing is left, so an acknowledge from either device would fail the type check
    // and also raise the count above 2.
    for (Received r = Read(lease.Handle()); r.ok; r = Read(lease.Handle())) {
        EXPECT_EQ(r.type & FRAME_TYPE_MASK, FRAME_RESPONSE);
        ++responses;
    }
    EXPECT_EQ(responses, 2);
}

TEST_F(SimTest, RequestKindHandlerFillsTheResponse) {
    SimDevice& device = segment.AddDevice(kDeviceMac);
    // The handler echoes the payload and sets a response code, which shows that both travel
    // through the program's own reader unchanged.
    device.SetHandler(FRAME_WRITE, [](SimDevice&, const SimRequest& request) {
        SimReply reply;
        reply.responseCode = 0x20;
        reply.payload = request.payload;
        return reply;
    });
    ASSERT_TRUE(
        Send(SnapFrameLayout::MacToText(kDeviceMac), PROTOCOL_V8, FRAME_WRITE, 3, {4, 0, 1, 2, 3, 4}));
    // Takes the acknowledge off the queue; the handler's reply is the second frame.
    Read(lease.Handle());
    const Received response = Read(lease.Handle());
    ASSERT_TRUE(response.ok);
    EXPECT_EQ(response.responseCode, 0x20);
    // The six bytes sent come back as a length of 6, with the final 4 at index 5.
    ASSERT_EQ(response.length, 6);
    EXPECT_EQ(response.payload[5], 4);
}

TEST_F(SimTest, FramesForOtherAddressesAndAcknowledgesGetNoAnswer) {
    SimDevice& device = segment.AddDevice(kDeviceMac);
    // Sending succeeds although no device has this address, so the missing answer is the only sign
    // at the sender.
    ASSERT_TRUE(Send(QStringLiteral("02AA00000099"), PROTOCOL_V8, FRAME_READ, 5));
    ASSERT_TRUE(Send(SnapFrameLayout::MacToText(kDeviceMac), PROTOCOL_V8, FRAME_ACK, 5));
    EXPECT_FALSE(Read(lease.Handle()).ok);
    // Just the acknowledge was recorded: the frame for the foreign address did not reach the
    // device, while the acknowledge did and was left without a reply.
    ASSERT_EQ(device.received.size(), 1u);
    EXPECT_EQ(device.received[0].header.frameType, FRAME_ACK);
}

TEST_F(SimTest, ResponseDeclaringMorePayloadThanItHoldsIsDroppedByTheReader) {
    SimDevice& device = segment.AddDevice(kDeviceMac);
    // The response has no payload of its own, so it now declares 4 bytes that are not there; this
    // is the 4 in the expected warning.
    device.declaredLengthDelta = 4;
    ASSERT_TRUE(Send(SnapFrameLayout::MacToText(kDeviceMac), PROTOCOL_V8, FRAME_READ, 8));
    EXPECT_TRUE(Read(lease.Handle()).ok) << "the acknowledge is whole";
    // The response was sent but rejected, so the read fails just as if nothing had arrived. The
    // log check below tells the two apart.
    EXPECT_FALSE(Read(lease.Handle()).ok);
    EXPECT_EQ(log.Count(basDebug::WARNING, QStringLiteral("too short for its payload length (4)")), 1)
        << log.Dump().toStdString();
}

TEST_F(SimTest, AnEmptyPollAdvancesTheVirtualClock) {
    const int64_t before = segment.clock->NowMs();
    EXPECT_FALSE(Read(lease.Handle()).ok);
    // The wait happens in virtual time: an empty read must move the clock by at least 100 ms, or
    // loops that wait for a timeout would never end.
    EXPECT_GE(segment.clock->NowMs() - before, 100);
}

// What is missing or out of place in one profile of what a device reports when the profile editor
// reads it; empty when the profile reads as a real device's.
std::vector<std::string> ProfileGaps(const SimZub& zub, int profile) {
    std::vector<std::string> gaps;
    const auto gap = [&gaps](const std::string& what) { gaps.push_back(what); };
    for (const auto& [rid, what] :
         std::map<int16_t, const char*>{{RID_PROFILE_NAME, "profile name"}, {RID_SSID, "SSID"}}) {
        // A missing field and an empty text count as the same gap.
        if (SimProfiles::Text(zub, profile, rid).value_or("").empty()) {
            gap(what);
        }
    }
    for (const auto& [rid, what] : std::map<int16_t, const char*>{{RID_DHCP, "DHCP"},
                                                                  {RID_ADHOC_ALLOWED, "ad hoc"},
                                                                  {RID_WEP_ENABLED, "WEP"},
                                                                  {RID_USE_PROXY, "use proxy"}}) {
        const std::optional<int32_t> flag = SimProfiles::Word(zub, profile, rid);
        // An empty optional differs from both 0 and 1, so a missing flag is reported here without
        // a check of its own.
        if (flag != 0 && flag != 1) {
            gap(what);
        }
    }
    const std::optional<std::string> server = SimProfiles::Text(zub, profile, RID_PROXY_SERVER);
    const std::optional<std::string> longServer = SimProfiles::Text(zub, profile, RID_PROXY_SERVER_LONG);
    // Equal has_value results mean that both fields are there or neither is, and either is wrong.
    // The second half catches a single field whose text is empty.
    if (server.has_value() == longServer.has_value() || server.value_or(longServer.value_or("")).empty()) {
        gap("proxy server, in one of its two fields");
    }
    // A missing port becomes 0, so one check covers both missing and zero.
    const uint16_t port = static_cast<uint16_t>(SimProfiles::Word(zub, profile, RID_PROXY_PORT).value_or(0));
    if (port == 0) {
        gap("proxy port");
    }
    for (const auto& [rid, what] :
         std::map<int16_t, const char*>{{RID_STATIC_IP_ADDRESS, "static IP address"},
                                        {RID_STATIC_NETMASK, "static netmask"},
                                        {RID_STATIC_GATEWAY, "static gateway"},
                                        {RID_STATIC_DNS1, "static DNS 1"},
                                        {RID_STATIC_DNS2, "static DNS 2"}}) {
        if (!SimProfiles::DottedAddress(zub, profile, rid)) {
            gap(what);
        }
    }
    // The key is never read, but a profile with WEP on has one: 5 or 13 bytes in its index's slot.
    const SimZub::Value* keys = nullptr;
    if (const auto p = zub.profiles.find(profile); p != zub.profiles.end()) {
        if (const auto k = p->second.find(RID_WEP_KEYS); k != p->second.end()) {
            keys = &k->second;
        }
    }
    const std::optional<int32_t> index = SimProfiles::Word(zub, profile, RID_WEP_KEY_INDEX);
    // The size and index checks come first because the branch below uses the index to reach into
    // the block: with 64 bytes and an index up to 3, the highest byte read is 48.
    if (keys == nullptr || keys->size() != 64 || !index || *index < 0 || *index > 3) {
        gap("WEP key and key index");
    } else if (SimProfiles::Word(zub, profile, RID_WEP_ENABLED) == 1) {
        // The low byte of the slot's length word; for index 2 it is byte 32. With WEP off the
        // length is not looked at, so an empty key is fine there.
        const uint8_t length = (*keys)[static_cast<size_t>(*index) * 16];
        if (length != 5 && length != 13) {
            gap("WEP key of 5 or 13 bytes");
        }
    }
    return gaps;
}

// Every profile of every simulated device, the try-it devices' first (options as tests/sim/try-zubi.sh
// gives them to zubisim, in zubisim's order), carries every field a device reports, so that no tab of
// the profile editor shows what an earlier profile left behind.
TEST(SimProfiles, EveryProfileCarriesEveryFieldADeviceReports) {
    struct Case {
        const char* name;
        std::function<void(SimZub&)> setup;
    };
    const Case cases[] = {{"Kitchen: realistic,profiles=9",
                           [](SimZub& zub) {
                               // This stores nine profiles but reports four; the next call raises
                               // the reported number to nine without replacing any.
                               SimProfiles::SetRealisticProfiles(zub);
                               zub.SetProfileCount(9);
                           }},
                          {"Garage: realistic", [](SimZub& zub) { SimProfiles::SetRealisticProfiles(zub); }},
                          {"plain", [](SimZub&) {}},
                          {"plain,profiles=9", [](SimZub& zub) { zub.SetProfileCount(9); }},
                          {"plain profiles made realistic", [](SimZub& zub) {
                               // Starts from nine plain profiles, so each realistic one has to
                               // overwrite a complete plain one. "Office" is the telling case: its
                               // long proxy name must remove the short field already there. The
                               // last call is needed because SetRealisticProfiles sets the
                               // reported number back to four.
                               zub.SetProfileCount(9);
                               SimProfiles::SetRealisticProfiles(zub);
                               zub.SetProfileCount(9);
                           }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device(kDeviceMac);
        SimZub zub(device);
        zub.SetFactoryFields("zubisim 1");
        c.setup(zub);
        // The field holds the highest index, so the loop below includes it: 1 for the plain
        // device, 3 for the realistic one and 8 with nine profiles. A missing field becomes -1 and
        // fails the assertion instead of skipping the loop unnoticed.
        const int highest = SimProfiles::Word(zub, -1, RID_NUM_PROFILES).value_or(-1);
        ASSERT_GE(highest, 1);
        for (int profile = 0; profile <= highest; ++profile) {
            // Comparing with an empty list makes a failure print the names of all gaps in that
            // profile.
            EXPECT_EQ(ProfileGaps(zub, profile), std::vector<std::string>{}) << "profile " << profile;
        }
    }
}

// The try-it device's tabs differ as real profiles do: each setting on in some and off in others.
TEST(SimProfiles, TheTryItDevicesProfilesVaryEverySetting) {
    SimDevice device(kDeviceMac);
    SimZub zub(device);
    zub.SetFactoryFields("Kitchen");
    SimProfiles::SetRealisticProfiles(zub);
    // Nothing here changes the stored profiles, as all nine exist already; it only raises the
    // reported number.
    zub.SetProfileCount(9);
    std::map<int16_t, std::set<int32_t>> seen;
    std::set<std::string> names;
    std::set<std::string> ssids;
    for (int profile = 0; profile <= 8; ++profile) {
        for (const int16_t rid :
             {RID_DHCP, RID_ADHOC_ALLOWED, RID_WEP_ENABLED, RID_USE_PROXY, RID_PROXY_PORT}) {
            // A missing field enters the set as -1, which makes the comparison with {0, 1} below
            // fail.
            seen[rid].insert(SimProfiles::Word(zub, profile, rid).value_or(-1));
        }
        names.insert(SimProfiles::Text(zub, profile, RID_PROFILE_NAME).value_or(""));
        ssids.insert(SimProfiles::Text(zub, profile, RID_SSID).value_or(""));
    }
    for (const int16_t rid : {RID_DHCP, RID_ADHOC_ALLOWED, RID_WEP_ENABLED, RID_USE_PROXY}) {
        EXPECT_EQ(seen[rid], (std::set<int32_t>{0, 1})) << rid;
    }
    // The table uses four ports, 80, 8080, 3128 and 8000, so one of them may disappear before this
    // fails.
    EXPECT_GE(seen[RID_PROXY_PORT].size(), 3u);
    // Nine profiles give nine entries only if no two share a name; the same holds for the SSIDs.
    EXPECT_EQ(names.size(), 9u);
    EXPECT_EQ(ssids.size(), 9u);
}
} // namespace
