// The simulator's frame-level answers, through the program's own frame writer and reader.
#include "FakeSegment.h"
#include "LogCapture.h"
#include "basDebug.h"
#include "modNdis.h"

#include <gtest/gtest.h>

namespace {
const MacBytes kPcMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacBytes kDeviceMac = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};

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

Received Read(int32_t hNIC) {
    Received r;
    r.ok = modNdis::ReadNDIS(hNIC, r.mac, r.version, r.type, r.label, r.responseCode, r.length, r.payload);
    return r;
}

class SimTest : public ::testing::Test {
protected:
    SimTest() {
        segment.AddAdapter("eth-sim", kPcMac);
        context = segment.MakeContext();
        scope = std::make_unique<ScopedLinkContext>(*context);
        modNdis::GetNumAdapters();
        lease = modNdis::AdapterLease::Open(QStringLiteral("eth-sim"));
    }
    bool Send(const QString& to, int16_t version, uint8_t type, int16_t label,
              std::vector<uint8_t> payload = {1}) {
        return modNdis::WriteNDIS(lease.Handle(), to, version, type, label, 0,
                                  static_cast<int16_t>(payload.size() == 1 ? 0 : payload.size()), 0, payload);
    }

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
    for (const Case c : {Case{PROTOCOL_V8, false}, Case{PROTOCOL_V0, false}, Case{PROTOCOL_V8, true}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " loader " << c.loader);
        SimDevice& device =
            segment.AddDevice({0x02, 0xBB, 0, 0, 0, static_cast<uint8_t>(c.version + c.loader)});
        device.loaderMode = c.loader;
        const QString mac = SnapFrameLayout::MacToText(device.Mac());
        ASSERT_TRUE(Send(mac, c.version, FRAME_READ, 77));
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
        EXPECT_FALSE(Read(lease.Handle()).ok);
    }
}

TEST_F(SimTest, GroupRequestGetsOnlyAResponseFromEveryDevice) {
    segment.AddDevice(kDeviceMac);
    segment.AddDevice({0x02, 0xAA, 0, 0, 0, 2});
    ASSERT_TRUE(Send(QString::fromLatin1(DISCOVERY_GROUP_MAC), PROTOCOL_V8, FRAME_READ, 9));
    int responses = 0;
    for (Received r = Read(lease.Handle()); r.ok; r = Read(lease.Handle())) {
        EXPECT_EQ(r.type & FRAME_TYPE_MASK, FRAME_RESPONSE);
        ++responses;
    }
    EXPECT_EQ(responses, 2);
}

TEST_F(SimTest, RequestKindHandlerFillsTheResponse) {
    SimDevice& device = segment.AddDevice(kDeviceMac);
    device.SetHandler(FRAME_WRITE, [](SimDevice&, const SimRequest& request) {
        SimReply reply;
        reply.responseCode = 0x20;
        reply.payload = request.payload;
        return reply;
    });
    ASSERT_TRUE(
        Send(SnapFrameLayout::MacToText(kDeviceMac), PROTOCOL_V8, FRAME_WRITE, 3, {4, 0, 1, 2, 3, 4}));
    Read(lease.Handle());
    const Received response = Read(lease.Handle());
    ASSERT_TRUE(response.ok);
    EXPECT_EQ(response.responseCode, 0x20);
    ASSERT_EQ(response.length, 6);
    EXPECT_EQ(response.payload[5], 4);
}

TEST_F(SimTest, FramesForOtherAddressesAndAcknowledgesGetNoAnswer) {
    SimDevice& device = segment.AddDevice(kDeviceMac);
    ASSERT_TRUE(Send(QStringLiteral("02AA00000099"), PROTOCOL_V8, FRAME_READ, 5));
    ASSERT_TRUE(Send(SnapFrameLayout::MacToText(kDeviceMac), PROTOCOL_V8, FRAME_ACK, 5));
    EXPECT_FALSE(Read(lease.Handle()).ok);
    ASSERT_EQ(device.received.size(), 1u);
    EXPECT_EQ(device.received[0].header.frameType, FRAME_ACK);
}

TEST_F(SimTest, ResponseDeclaringMorePayloadThanItHoldsIsDroppedByTheReader) {
    SimDevice& device = segment.AddDevice(kDeviceMac);
    device.declaredLengthDelta = 4;
    ASSERT_TRUE(Send(SnapFrameLayout::MacToText(kDeviceMac), PROTOCOL_V8, FRAME_READ, 8));
    EXPECT_TRUE(Read(lease.Handle()).ok) << "the acknowledge is whole";
    EXPECT_FALSE(Read(lease.Handle()).ok);
    EXPECT_EQ(log.Count(basDebug::WARNING, QStringLiteral("too short for its payload length (4)")), 1)
        << log.Dump().toStdString();
}

TEST_F(SimTest, AnEmptyPollAdvancesTheVirtualClock) {
    const int64_t before = segment.clock->NowMs();
    EXPECT_FALSE(Read(lease.Handle()).ok);
    EXPECT_GE(segment.clock->NowMs() - before, 100);
}
} // namespace
