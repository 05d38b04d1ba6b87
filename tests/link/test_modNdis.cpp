// Adapter handles, the frame writer and reader, and the transaction label, over the in-memory library.
#include "FakeSegment.h"
#include "LogCapture.h"
#include "TerminationSignal.h"
#include "basDebug.h"
#include "modNdis.h"
#include "modSNAP.h"
#include "modZubi.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {
using basDebug::ERROR;
using basDebug::WARNING;

// Drives opening, writing and reading through the free functions of modNdis, with an in-memory
// segment of two adapters in place of a network. The fixture installs a link context made from
// that segment, so those functions reach the fake adapters and a virtual clock. The tests then
// compare return values with the fake's open and close counters, its sent frames and the captured
// log. An adapter can be opened by description once GetNumAdapters has counted the adapters, and a
// frame can be written while some holder keeps that adapter open.
const MacBytes kPcMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacBytes kOtherMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
const QString kDevice = QStringLiteral("02AA00000001");

class NdisTest : public ::testing::Test {
protected:
    NdisTest() {
        segment.AddAdapter("eth0", kPcMac);
        segment.AddAdapter("eth1", kOtherMac);
        context = segment.MakeContext();
        scope = std::make_unique<ScopedLinkContext>(*context);
    }
    FakeAdapter& Eth0() { return segment.adapters->Adapter(0); }
    // The size is passed apart from the payload, and the payload by non-const reference, because
    // the writer treats them separately: the size sets how much is sent, while an array that is
    // too long is shortened in the caller's vector.
    bool Write(int32_t h, int16_t version, int16_t size, std::vector<uint8_t>& payload,
               const QString& to = kDevice) {
        return modNdis::WriteNDIS(h, to, version, FRAME_READ, 9, 0, size, 0, payload);
    }

    LogCapture log;
    FakeSegment segment;
    std::unique_ptr<LinkContext> context;
    // Declared after the context it was given, so it is destroyed first and does not outlive the
    // object it refers to.
    std::unique_ptr<ScopedLinkContext> scope;
};

// Both opens yield the same handle, the adapter's index 0, and the cache counts the holders. The
// library is opened for the first holder and closed when the last one leaves.
TEST_F(NdisTest, NestedOpensShareTheAdapterUntilTheLastHolderCloses) {
    ASSERT_EQ(modNdis::GetNumAdapters(), 2);
    int32_t outer = -1;
    int32_t inner = -1;
    ASSERT_TRUE(modNdis::OpenNdisDeviceByDesc(outer, QStringLiteral("eth0")));
    ASSERT_TRUE(modNdis::OpenNdisDeviceByDesc(inner, QStringLiteral("eth0")));
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(Eth0().opens, 1);
    EXPECT_EQ(log.Count(WARNING, QStringLiteral("OpenNdisDeviceByDesc: the NIC adapter with source MAC "
                                                "'001122334455' is already open.")),
              1);

    // Closing sets the caller's variable to -1. That is why a second close of the same variable
    // cannot take away the hold of the outer one.
    EXPECT_TRUE(modNdis::ClosePakwire(inner));
    EXPECT_EQ(inner, -1);
    EXPECT_TRUE(Eth0().open) << "the inner close must not end the outer holder's use";
    std::vector<uint8_t> payload{1};
    EXPECT_TRUE(Write(outer, PROTOCOL_V8, 0, payload));

    // Closing the same variable again changes nothing for anyone.
    EXPECT_FALSE(modNdis::ClosePakwire(inner));
    EXPECT_TRUE(Eth0().open);

    EXPECT_TRUE(modNdis::ClosePakwire(outer));
    EXPECT_FALSE(Eth0().open);
    EXPECT_EQ(Eth0().closes, 1);
    // The adapter still exists at index 0, but nobody holds it any more, so the bare number is no
    // longer a usable handle.
    EXPECT_FALSE(Write(0, PROTOCOL_V8, 0, payload));
}

// The holders go from 1 to 2 with the second lease, stay at 2 through the move, drop to 1 when the
// inner scope ends and to 0 at the explicit Close.
TEST_F(NdisTest, LeaseClosesOnceWhenItEnds) {
    modNdis::GetNumAdapters();
    {
        modNdis::AdapterLease first = modNdis::AdapterLease::Open(QStringLiteral("eth0"));
        ASSERT_TRUE(first.IsOpen());
        {
            modNdis::AdapterLease second = modNdis::AdapterLease::Open(QStringLiteral("eth0"));
            modNdis::AdapterLease moved = std::move(second);
            EXPECT_TRUE(moved.IsOpen());
            // Reading the moved-from lease is intended: the move must leave it closed, or both
            // destructors would give up the same hold.
            EXPECT_FALSE(second.IsOpen());
        }
        EXPECT_TRUE(Eth0().open);
        EXPECT_TRUE(first.Close());
        EXPECT_FALSE(first.Close());
    }
    EXPECT_EQ(Eth0().closes, 1);
    // Closing an invalid handle logs an error, so a count of zero shows that neither the second
    // Close nor the destructors tried it.
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("ClosePakwire")), 0) << log.Dump().toStdString();
}

TEST_F(NdisTest, OpenFailures) {
    // Starts at a value other than -1, so that the check below proves the failed open overwrote
    // it.
    int32_t h = 5;
    // Before a scan has counted the adapters nothing can be found.
    EXPECT_FALSE(modNdis::OpenNdisDeviceByDesc(h, QStringLiteral("eth0")));
    EXPECT_EQ(h, -1);
    EXPECT_EQ(log.Count(WARNING, QStringLiteral("was not found")), 1);
    modNdis::GetNumAdapters();

    // An unreadable MAC fails the open: no frame may leave with a stale source address.
    ASSERT_TRUE(modNdis::OpenNdisDeviceByDesc(h, QStringLiteral("eth1")));
    modNdis::ClosePakwire(h);
    Eth0().failMac = true;
    EXPECT_FALSE(modNdis::OpenNdisDeviceByDesc(h, QStringLiteral("eth0")));
    EXPECT_EQ(log.Count(WARNING, QStringLiteral("MAC address of NIC #0")), 1);
    // Still 0, because the MAC read failed before the library was asked to open, which leaves
    // nothing to close.
    EXPECT_EQ(Eth0().opens, 0);

    // A refused library open frees its entry and names the command that grants access.
    Eth0().failMac = false;
    Eth0().failOpen = true;
    EXPECT_FALSE(modNdis::OpenNdisDeviceByDesc(h, QStringLiteral("eth0")));
    EXPECT_EQ(h, -1);
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("setcap cap_net_raw+ep")), 1);
    // A hold left behind here would make the next open look like a shared one, though the library
    // has nothing open.
    for (const auto& entry : context->Ndis().gNicCache) {
        EXPECT_EQ(entry.holders, 0);
    }
    std::vector<uint8_t> payload{1};
    EXPECT_FALSE(Write(0, PROTOCOL_V8, 0, payload));
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("does not exist in the local program cache")), 1);

    // The empty description never matches.
    segment.adapters->Adapter(1).desc.clear();
    // Adapter 1 now has the same empty text as the query, so a plain comparison would find it.
    EXPECT_FALSE(modNdis::OpenNdisDeviceByDesc(h, QString()));

    int32_t none = -1;
    EXPECT_FALSE(modNdis::ClosePakwire(none));
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("invalid handle")), 1);
}

TEST_F(NdisTest, ScansThreeTimesWhenNoAdapterIsReported) {
    segment.adapters->scanReportsNone = true;
    EXPECT_EQ(modNdis::GetNumAdapters(), 0);
    EXPECT_EQ(segment.adapters->scans, 3);
    // Virtual milliseconds: the pauses between scans are added up by the fake clock and cost the
    // test no time.
    EXPECT_EQ(segment.clock->SleptMs(), 6000);
    EXPECT_EQ(log.Count(basDebug::USER, QStringLiteral("Performing a retry")), 2);
}

TEST_F(NdisTest, WriterRefusesSizesAndAddressesItCannotSend) {
    modNdis::GetNumAdapters();
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(QStringLiteral("eth0"));
    struct Case {
        const char* what;
        int16_t version;
        int16_t size;
        QString to;
    };
    // The room is 1464 bytes in version 8 and 1472 in version 0, so 1465 and 1473 are each one too
    // many. The short address has eleven digits, and colons are not among the characters removed
    // from a MAC text.
    const Case cases[] = {
        {"negative size", PROTOCOL_V8, -1, kDevice},
        {"size beyond version 8 room", PROTOCOL_V8, 1465, kDevice},
        {"size beyond version 0 room", PROTOCOL_V0, 1473, kDevice},
        {"short MAC text", PROTOCOL_V8, 0, QStringLiteral("02AA0000001")},
        {"MAC with colons", PROTOCOL_V8, 0, QStringLiteral("02:AA:00:00:00:01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the count of one error below belongs to this case alone.
        log.Clear();
        std::vector<uint8_t> payload(10, 0);
        EXPECT_FALSE(Write(lease.Handle(), c.version, c.size, payload, c.to));
        EXPECT_EQ(log.CountAtLevel(ERROR), 1) << log.Dump().toStdString();
    }
    std::vector<uint8_t> payload{1};
    EXPECT_FALSE(Write(lease.Handle(), 3, 0, payload)) << "unknown version";
    EXPECT_TRUE(Eth0().sent.empty());

    // A payload array longer than the room is cut in place and the full frame goes out.
    std::vector<uint8_t> big(1470, 7);
    log.Clear();
    EXPECT_TRUE(Write(lease.Handle(), PROTOCOL_V8, 1464, big));
    // 1470 bytes less the room of 1464 gives the 6 in the message. With the 36 header bytes of
    // version 8 the frame is then exactly 1500 bytes long.
    EXPECT_EQ(big.size(), 1464u);
    EXPECT_EQ(log.Count(ERROR, QStringLiteral("exceeds the maximum by 6 bytes")), 1);
    ASSERT_EQ(Eth0().sent.size(), 1u);
    EXPECT_EQ(Eth0().sent[0].size(), 1500u);

    // The modified-SNAP switch sets its flag in the type byte.
    std::vector<uint8_t> ack{0};
    // The target text also shows the removal of blanks and "0x": what remains is 02AA00000001.
    EXPECT_TRUE(modNdis::WriteNDIS(lease.Handle(), QStringLiteral("0x02 0xAA 00 00 00 01"), PROTOCOL_V0,
                                   FRAME_ACK, 4, 0, 0, 1, ack));
    ASSERT_EQ(Eth0().sent.size(), 2u);
    EXPECT_EQ(Eth0().sent[1].size(), 28u);
    // Offset 22 holds the frame type in version 0; in version 8 the version word stands there.
    // Bytes 6 to 11 are the source address.
    EXPECT_EQ(Eth0().sent[1][22], FRAME_ACK | FRAME_FLAG_MODIFIED_SNAP);
    EXPECT_EQ(Eth0().sent[1][6], 0x00);
    EXPECT_EQ(Eth0().sent[1][11], 0x55) << "source is the adapter's MAC";
}

// Once a termination signal came outside a firmware transfer the program is ending: no request goes
// out any more, while the acknowledge of an answer that came still does, and so does a transfer's frame.
TEST_F(NdisTest, OnceTheProgramIsEndingOnlyAcknowledgesAndATransferGoOut) {
    ASSERT_TRUE(TerminationSignal::Catch());
    // The signal state belongs to the whole process, so it is cleared before and after, or it
    // would leak into other tests.
    TerminationSignal::ResetForTesting();
    modNdis::GetNumAdapters();
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(QStringLiteral("eth0"));
    // raise returns after the handler has run, so the writes below already see the program as
    // ending.
    std::raise(SIGTERM);
    const struct {
        const char* what;
        uint8_t type;
        bool transfer;
        bool sent;
    } cases[] = {
        {"a read", FRAME_READ, false, false},
        {"a write", FRAME_WRITE, false, false},
        {"an acknowledge", FRAME_ACK, false, true},
        {"a write of a firmware transfer", FRAME_WRITE, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The writer consults this global on each call, so changing it between two writes is
        // enough to let the second one pass.
        modZubi::gFirmwareDownloadActive = c.transfer;
        const std::size_t before = Eth0().sent.size();
        std::vector<uint8_t> payload{1};
        EXPECT_EQ(modNdis::WriteNDIS(lease.Handle(), kDevice, PROTOCOL_V8, c.type, 9, 0, 1, 0, payload),
                  c.sent);
        EXPECT_EQ(Eth0().sent.size(), before + (c.sent ? 1 : 0));
    }
    modZubi::gFirmwareDownloadActive = false;
    TerminationSignal::ResetForTesting();
}

TEST_F(NdisTest, ReaderSkipsForeignFramesAndDropsBadLengthsWithoutAcknowledge) {
    modNdis::GetNumAdapters();
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(QStringLiteral("eth0"));
    SnapFrameLayout::SnapHeader h;
    h.destMac = kPcMac;
    h.srcMac = {0x02, 0xAA, 0, 0, 0, 1};
    h.senderMac = {0x02, 0xAA, 0, 0, 0, 2};
    h.frameType = FRAME_RESPONSE;
    h.label = 12;
    std::vector<uint8_t> good = SnapFrameLayout::BuildFrame(h, std::vector<uint8_t>{1, 2, 3});
    std::vector<uint8_t> foreign = good;
    // Byte 17 is the first byte of the SNAP organisation code; with 0 there the frame belongs to
    // some other protocol.
    foreign[17] = 0x00;
    std::vector<uint8_t> shortPayload = good;
    // The whole frame has 36 + 3 = 39 bytes. Cut to 37, it holds one of the three payload bytes it
    // declares.
    shortPayload.resize(37);
    std::vector<uint8_t> oversize = good;
    // Bytes 28 and 29 are the payload length, low byte first: 0x7FFF is 32767, far beyond the room
    // of 1464.
    oversize[28] = 0xFF;
    oversize[29] = 0x7F;

    // Twelve hex digits and a trailing blank, with no terminating zero, which is why the text is
    // read below with an explicit length of 13.
    std::array<char, 13> mac{};
    int16_t version = -1, label = 0, length = 0;
    uint8_t type = 0, rc = 0;
    std::vector<uint8_t> payload;
    auto read = [&] {
        return modNdis::ReadNDIS(lease.Handle(), mac, version, type, label, rc, length, payload);
    };

    const int64_t now = segment.clock->NowMs();
    segment.adapters->Deliver(0, foreign, now);
    // Due 50 ms after the foreign frame and so still within the 100 ms the reader waits.
    segment.adapters->Deliver(0, good, now + 50);
    EXPECT_TRUE(read()) << "a foreign frame is passed over and the poll goes on";
    EXPECT_EQ(QString::fromLatin1(mac.data(), 13), QStringLiteral("02AA00000002 "))
        << "version 8 reports SenderMac";
    EXPECT_EQ(label, 12);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(payload[2], 3);

    for (const auto& bad : {shortPayload, oversize}) {
        log.Clear();
        segment.adapters->Deliver(0, bad, segment.clock->NowMs());
        EXPECT_FALSE(read());
        EXPECT_EQ(log.CountAtLevel(WARNING), 1) << log.Dump().toStdString();
    }
    // The adapter library may hand over a frame of no bytes at all: no frame, nothing read from it.
    segment.adapters->Deliver(0, {}, segment.clock->NowMs());
    EXPECT_FALSE(read());
    EXPECT_TRUE(Eth0().sent.empty()) << "nothing is acknowledged at this level";

    const int64_t start = segment.clock->NowMs();
    EXPECT_FALSE(read());
    // With nothing queued the reader gives up after 100 ms of virtual time; the upper bound lets
    // the last poll step overshoot slightly.
    EXPECT_GE(segment.clock->NowMs() - start, 100);
    EXPECT_LE(segment.clock->NowMs() - start, 102);
}

TEST_F(NdisTest, LabelRunsFromOneTo32767AndWraps) {
    EXPECT_EQ(modSNAP::GetLabel(), 1);
    EXPECT_EQ(modSNAP::NextLabel(), 2);
    // Set just below the largest signed 16-bit value, so that two steps show both the last label
    // and the wrap, which goes to 1 and skips 0. GetLabel reads the current label without
    // advancing it.
    context->gLabel = 32766;
    EXPECT_EQ(modSNAP::NextLabel(), 32767);
    EXPECT_EQ(modSNAP::NextLabel(), 1);
    EXPECT_EQ(modSNAP::GetLabel(), 1);
}
} // namespace
