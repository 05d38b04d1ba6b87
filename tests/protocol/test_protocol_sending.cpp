// Sending commands and reading their answers on the simulated segment, on virtual time.
#include "ProtocolFixture.h"
#include "RidList.h"
#include "basDebug.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsZub.h"

namespace {
// Gives each test one device on eth-a and an adapter that is already open. hNIC is a plain copy of
// the lease's handle, so it is good for as long as the lease member holds the adapter.
class Sending : public ProtocolTest {
protected:
    void SetUp() override {
        // The pointer stays good if a test adds more devices, because a deque does not move its
        // elements when it grows at the end.
        zub = &AddZub(1);
        Start();
        lease = Open("eth-a");
        ASSERT_TRUE(lease.IsOpen());
        hNIC = lease.Handle();
        command.ProtocolVersion = PROTOCOL_V8;
    }

    clsPayload ReadName() {
        clsPayload p;
        p.mProtocolVersion = PROTOCOL_V8;
        p.AddRID(RID_DEVICE_NAME);
        return p;
    }
    clsPayload WriteName(const char* name) {
        clsPayload p;
        p.mProtocolVersion = PROTOCOL_V8;
        p.AddString(RID_DEVICE_NAME, QString::fromLatin1(name), 34);
        return p;
    }
    bool SendEx(const clsPayload& p, uint8_t type, IProgressBar* bar = nullptr) {
        return command.SendEx(hNIC, DeviceMacText(1), type, p.GetLength(), p.GetPayload(), answer, bar);
    }
    // Requests the device received with one label.
    int RequestsWithLabel(int16_t label) {
        int n = 0;
        for (const SimRequest& r : zub->device.received) {
            // The PC's acknowledge of a response carries the same label and would count as one
            // more request, so it is left out. The mask drops the loader bit from the type: 130 &
            // 7 is 2. The cast lets a negative label match the unsigned one in the header: -1
            // becomes 65535.
            n += r.header.label == static_cast<uint16_t>(label) && (r.header.frameType & 7) != FRAME_ACK ? 1
                                                                                                         : 0;
        }
        return n;
    }

    SimZub* zub = nullptr;
    modNdis::AdapterLease lease;
    int32_t hNIC = -1;
    clsSnapCommand command;
    clsSnapResponse answer;
};
} // namespace

TEST_F(Sending, ReadAnsweredFirstTime) {
    RecordingBar bar;
    const int16_t before = modSNAP::GetLabel();
    ASSERT_TRUE(SendEx(ReadName(), FRAME_READ, &bar));
    // One command takes one new label, and GetLabel returns the label used last, which is what the
    // label checks in these tests build on.
    EXPECT_EQ(modSNAP::GetLabel(), before + 1);
    QString name;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, name));
    EXPECT_EQ(name, "Zub 1");
    EXPECT_EQ(answer.srcMAC, DeviceMacText(1));
    EXPECT_EQ(RequestsWithLabel(modSNAP::GetLabel()), 1);
    EXPECT_EQ(bar.values.front(), 0);
    EXPECT_EQ(bar.Value(), 10);
    // The device's response was acknowledged, with its label.
    EXPECT_EQ(Sent(0, FRAME_ACK, DeviceMacText(1)), 1);
    EXPECT_EQ(log.CountAtLevel(basDebug::WARNING), 0) << log.Dump().toStdString();
}

// Two lost acknowledges make three sends. The device recognises the repeated label, so the write
// is carried out once and causes one restart; a new label for each send would apply it three
// times.
TEST_F(Sending, LostAcknowledgesAreRetriedUnderTheSameLabelAndAppliedOnce) {
    zub->device.dropAcks = 2;
    ASSERT_TRUE(SendEx(WriteName("renamed"), FRAME_WRITE));
    EXPECT_EQ(RequestsWithLabel(modSNAP::GetLabel()), 3);
    EXPECT_EQ(Sent(0, FRAME_WRITE), 3);
    EXPECT_EQ(zub->writes.size(), 1u);
    EXPECT_EQ(zub->reboots, 1);
    EXPECT_EQ(
        log.Count(basDebug::WARNING, "SendEx: failed to receive ACK from target '" + DeviceMacText(1) + "'."),
        2);
}

TEST_F(Sending, GivesUpAfterSixSendsWithoutAcknowledge) {
    zub->device.acknowledge = false;
    zub->device.respond = false;
    RecordingBar bar;
    const int64_t start = Now();
    EXPECT_FALSE(SendEx(ReadName(), FRAME_READ, &bar));
    EXPECT_EQ(Sent(0, FRAME_READ), 6);
    EXPECT_EQ(RequestsWithLabel(modSNAP::GetLabel()), 6);
    EXPECT_EQ(log.Count(basDebug::WARNING, "SendEx: failed to receive ACK"), 6);
    // The bar moves one step for each unacknowledged send, 1 to 6, and then jumps to 10, the same
    // end value as after a success.
    EXPECT_EQ(bar.values, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6, 10}));
    EXPECT_GE(Now() - start, 6 * 200);
    // Yielding once for each send is what gives a cancel its chance to act between sends.
    EXPECT_EQ(pump->calls, 6);
}

TEST_F(Sending, AcknowledgedButUnansweredFailsAfterTheResponseWait) {
    zub->device.respond = false;
    const int64_t start = Now();
    EXPECT_FALSE(SendEx(ReadName(), FRAME_READ));
    EXPECT_GE(Now() - start, 4000);
    // The upper bound leaves room for the acknowledge but not for a second response wait of 4 s.
    EXPECT_LT(Now() - start, 4400);
    EXPECT_EQ(log.Count(basDebug::WARNING, "SendEx: failed to receive response frame"), 1);
}

TEST_F(Sending, LateAnswerArrivesAndAnAnswerBeforeItsAcknowledgeIsNoFalseSuccess) {
    zub->device.responseDelayMs = 1200;
    RecordingBar bar;
    ASSERT_TRUE(SendEx(ReadName(), FRAME_READ, &bar));
    EXPECT_NE(std::find(bar.values.begin(), bar.values.end(), 1 + 1), bar.values.end());
    EXPECT_EQ(bar.Value(), 10);

    // The answer read while waiting for the acknowledge is not the awaited response: the send fails
    // rather than report an answer it does not hold.
    zub->device.responseDelayMs = 5;
    zub->device.responseBeforeAck = true;
    EXPECT_FALSE(SendEx(ReadName(), FRAME_READ));
    EXPECT_EQ(log.Count(basDebug::WARNING, "SendEx: failed to receive response frame"), 1);
    // A firmware frame takes that response as its acknowledge and its answer.
    ASSERT_TRUE(command.SendDownloadFrame(hNIC, DeviceMacText(1), FRAME_READ, 4, ReadName().GetPayload(),
                                          answer, nullptr, 1, false, false));
    QString name;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, name));
    EXPECT_EQ(name, "Zub 1");
}

TEST_F(Sending, CancelEndsTheSend) {
    zub->device.acknowledge = false;
    pump->onEvents = [this] {
        // The pump runs once per send, so the second call falls in the second send. The cancel
        // stops the third one, where six would otherwise go out.
        if (pump->calls == 2) {
            command.bCancel = true;
        }
    };
    EXPECT_FALSE(SendEx(ReadName(), FRAME_READ));
    EXPECT_EQ(Sent(0, FRAME_READ), 2);
}

// A refusal arrives as a response with code 0x20. On a write it makes the send fail at once
// instead of after the 4 s response wait; on a read the same code is no failure.
TEST_F(Sending, RefusedWriteFails) {
    zub->refuseWrites = true;
    const int64_t start = Now();
    EXPECT_FALSE(SendEx(WriteName("x"), FRAME_WRITE));
    EXPECT_LT(Now() - start, 1000) << "the refusal ends the wait";
    EXPECT_EQ(log.Count(basDebug::ERROR,
                        "ReadSNAP: ResponseCode error 0x20: the complete write frame has been "
                        "ignored because of (frame format) errors."),
              1)
        << log.Dump().toStdString();
    EXPECT_GE(log.Count(basDebug::ERROR, "ReadSNAP: the received packet will not be processed."), 1);
    EXPECT_TRUE(zub->writes.empty());
    // The same response code on a read's answer is no refusal.
    zub->device.SetHandler(FRAME_READ, [](SimDevice&, const SimRequest&) {
        return SimReply{true, 0x20, {}};
    });
    EXPECT_TRUE(SendEx(ReadName(), FRAME_READ));
}

// A refused write ends every send at once: the device will not take the same frame on a second try,
// and no acknowledge or later response will come.
class RefusedFrame : public Sending {
protected:
    // A firmware start record for the loader (44 bytes: the block record and its header).
    static clsPayload StartRecord() {
        clsPayload p;
        p.mProtocolVersion = PROTOCOL_V8;
        p.AddLenRIDBlock(21, RID_START_DOWNLOAD);
        p.AddBin(std::vector<uint8_t>(40, 0x5A));
        return p;
    }
    bool SendStartRecord() {
        const clsPayload p = StartRecord();
        return command.SendDownloadFrame(hNIC, DeviceMacText(1), FRAME_WRITE, p.GetLength(), p.GetPayload(),
                                         answer, nullptr, 60, true, false);
    }
    void SetUp() override {
        // The base version must run first: zub is null until it has added the device.
        Sending::SetUp();
        zub->device.loaderMode = true;
        zub->refuseWrites = true;
    }
};

TEST_F(RefusedFrame, StartRecordFailsAtOnceWithOneSend) {
    ASSERT_EQ(StartRecord().GetLength(), 44);
    const int64_t start = Now();
    EXPECT_FALSE(SendStartRecord());
    // The frame allows 60 s for a response and further sends when the acknowledge is missing. The
    // refusal has to end both.
    EXPECT_LT(Now() - start, 1000) << "no 60 s response wait";
    EXPECT_EQ(Sent(0, FRAME_WRITE), 1);
    EXPECT_EQ(log.Count(basDebug::WARNING, "SendDownloadFrame: operation failed."), 1);
    EXPECT_EQ(log.Count(basDebug::WARNING, "re-sending download packet"), 0);
}

TEST_F(RefusedFrame, RefusalInPlaceOfTheAcknowledgeFailsAtOnce) {
    // Both rounds let the refusal reach the sender while it still waits for the acknowledge: first
    // because the acknowledge is dropped, then because the device sends the response ahead of it.
    // The sender must not read either as a lost frame and send again.
    for (const bool responseFirst : {false, true}) {
        SCOPED_TRACE(responseFirst ? "refusal before the acknowledge" : "acknowledge lost");
        zub->device.dropAcks = responseFirst ? 0 : 1;
        zub->device.responseBeforeAck = responseFirst;
        // The adapter's list of sent frames is not emptied between the rounds, so each round
        // counts from here.
        const int sentBefore = Sent(0, FRAME_WRITE);
        const int64_t start = Now();
        EXPECT_FALSE(SendStartRecord());
        EXPECT_LT(Now() - start, 200 + 200) << "ends within the first acknowledge wait";
        EXPECT_EQ(Sent(0, FRAME_WRITE) - sentBefore, 1);
        EXPECT_EQ(log.Count(basDebug::WARNING, "re-sending download packet"), 0);
    }
}

TEST_F(RefusedFrame, SendExEndsAtARefusalInPlaceOfTheAcknowledge) {
    zub->device.dropAcks = 1;
    const int64_t start = Now();
    EXPECT_FALSE(SendEx(WriteName("x"), FRAME_WRITE));
    EXPECT_LT(Now() - start, 200 + 200);
    EXPECT_EQ(Sent(0, FRAME_WRITE), 1);
    clsSnapResponse other;
    const clsPayload p = WriteName("y");
    // The first send used up the one dropped acknowledge, so it is set again for SendExCustom.
    // That call may send three times, but the total below rises by just one.
    zub->device.dropAcks = 1;
    EXPECT_FALSE(command.SendExCustom(hNIC, DeviceMacText(1), FRAME_WRITE, p.GetLength(), p.GetPayload(),
                                      other, nullptr, 3, 1.0f));
    EXPECT_EQ(Sent(0, FRAME_WRITE), 2);
    EXPECT_TRUE(zub->writes.empty());
}

TEST_F(Sending, AnswersFromAnotherStationAreAcknowledgedButIgnored) {
    // The delays put the stranger's frames, due after 5 and 10 ms, ahead of the device's own at 30
    // and 60 ms, so the sender sees the wrong ones first.
    zub->device.ackDelayMs = 30;
    zub->device.responseDelayMs = 60;
    const MacBytes stranger = DeviceMac(9);
    SnapFrameLayout::SnapHeader h;
    h.destMac = kPcA;
    h.srcMac = stranger;
    h.senderMac = stranger;
    // The next command will take this label. With any other the frames could be turned down as
    // stale, and the test would not show that the sender's address is checked.
    h.label = static_cast<uint16_t>(modSNAP::GetLabel() + 1);
    h.frameType = FRAME_ACK;
    segment.adapters->Deliver(0, SnapFrameLayout::BuildFrame(h, {}), Now() + 5);
    h.frameType = FRAME_RESPONSE;
    const std::vector<uint8_t> strangerName = {0x04, 0x00, 0x0E, 0xFC, 0x02, 0x00, 'x', 'y', 0, 0};
    segment.adapters->Deliver(0, SnapFrameLayout::BuildFrame(h, strangerName), Now() + 10);

    ASSERT_TRUE(SendEx(ReadName(), FRAME_READ));
    QString name;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, name));
    EXPECT_EQ(name, "Zub 1");
    EXPECT_EQ(Sent(0, FRAME_ACK, SnapFrameLayout::MacToText(stranger)), 1);
    // One read frame shows that the stranger's acknowledge neither ended the wait nor caused
    // another send.
    EXPECT_EQ(Sent(0, FRAME_READ), 1);
}

TEST_F(Sending, StaleLabelsAndVersionZeroAnswersAreNotAccepted) {
    // The device now answers under the label before the current one. Such a response is
    // acknowledged as part of an old transaction but not taken as the answer, so the send fails.
    zub->device.labelOffset = -1;
    EXPECT_FALSE(SendEx(ReadName(), FRAME_READ));
    EXPECT_GE(log.Count(basDebug::WARNING, "Sending ACK packet for old transaction"), 1);
    EXPECT_GE(log.Count(basDebug::WARNING, "was returned from the target.  0x"), 1);

    zub->device.labelOffset = 0;
    zub->device.answerVersion = PROTOCOL_V0;
    log.Clear();
    const int acksBefore = Sent(0, FRAME_ACK);
    EXPECT_FALSE(SendEx(ReadName(), FRAME_READ));
    EXPECT_GE(log.Count(basDebug::WARNING,
                        "ReadSNAP: protocol version 0x0 was returned from the target.  0x8 expected."),
              1);
    // Unlike a response with a stale label, one with the wrong protocol version is not even
    // acknowledged.
    EXPECT_EQ(Sent(0, FRAME_ACK), acksBefore);
}

TEST_F(Sending, ReadWithoutFrameLeavesAnEmptySender) {
    clsSnapResponse r;
    EXPECT_FALSE(r.ReadResponseFrame(hNIC, PROTOCOL_V8));
    EXPECT_TRUE(r.srcMAC.isEmpty());
    EXPECT_EQ(
        log.Count(basDebug::DETAIL, "ReadResponseFrame: ReadSNAP returned an error trying to read device "),
        1);
    EXPECT_EQ(log.Count(basDebug::TRACE, "ReadSNAP: ReadNDIS failed"), 1);
    EXPECT_FALSE(r.ReadResponseFrame(hNIC, PROTOCOL_V8));
    // A second empty read straight after the first adds no trace line, so the count stays at 1.
    EXPECT_EQ(log.Count(basDebug::TRACE, "ReadSNAP: ReadNDIS failed"), 1);
}

TEST_F(Sending, CustomSendCountsAndTimeouts) {
    RecordingBar bar;
    // Zero sends means that nothing goes out and the call fails, with the bar at its end. The
    // bar's maximum is the number of sends plus 4: 0 gives 4, 3 gives 7 and 15 gives 19.
    EXPECT_FALSE(command.SendExCustom(hNIC, DeviceMacText(1), FRAME_READ, 4, ReadName().GetPayload(), answer,
                                      &bar, 0, 1.0f));
    EXPECT_EQ(Sent(0, FRAME_READ), 0);
    EXPECT_EQ(bar.Max(), 4);
    EXPECT_EQ(bar.Value(), 4);

    zub->device.acknowledge = false;
    const int64_t start = Now();
    EXPECT_FALSE(command.SendExCustom(hNIC, DeviceMacText(1), FRAME_READ, 4, ReadName().GetPayload(), answer,
                                      &bar, 3, 1.0f));
    EXPECT_EQ(Sent(0, FRAME_READ), 3);
    // The last argument is the acknowledge timeout in seconds, so three sends of 1.0 s take at
    // least 3000 ms.
    EXPECT_GE(Now() - start, 3000);
    EXPECT_EQ(bar.Max(), 7);
    // The text shows that handle 0 belongs to an open adapter; a test for no adapter has to
    // compare with -1, not with 0.
    EXPECT_EQ(
        log.Count(basDebug::WARNING, "SendExCustom: failed to receive ACK from target (hNIC=0x0, MAC='" +
                                         DeviceMacText(1) + "')"),
        3);

    zub->device.acknowledge = true;
    EXPECT_TRUE(command.SendExCustom(hNIC, DeviceMacText(1), FRAME_READ, 4, ReadName().GetPayload(), answer,
                                     &bar, 15, 1.0f));
    EXPECT_EQ(bar.Max(), 19);
}

TEST_F(Sending, DownloadFrames) {
    // A response without an acknowledge stands for it and is the answer.
    zub->device.acknowledge = false;
    ASSERT_TRUE(command.SendDownloadFrame(hNIC, DeviceMacText(1), FRAME_READ, 4, ReadName().GetPayload(),
                                          answer, nullptr, 1, false, false));
    QString name;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_DEVICE_NAME, name));
    EXPECT_EQ(Sent(0, FRAME_READ), 1);

    // A device outside its loader does not count for a download frame.
    zub->device.acknowledge = true;
    log.Clear();
    EXPECT_FALSE(command.SendDownloadFrame(hNIC, DeviceMacText(1), FRAME_DOWNLOAD_DATA, 4, {1, 2, 3, 4},
                                           answer, nullptr, 5, true, false));
    // The device acknowledges, but from outside its loader, so each acknowledge is passed over.
    // The first send and five repeats make six frames and five re-sending lines.
    EXPECT_EQ(Sent(0, FRAME_DOWNLOAD_DATA), 6);
    EXPECT_EQ(
        log.Count(basDebug::WARNING, "SendDownloadFrame: re-sending download packet and re-using label"), 5);
    EXPECT_GE(log.Count(basDebug::TRACE, "indicates that it is not in download mode"), 1);

    // In its loader the device acknowledges and answers; the bar counts 200 ms steps.
    zub->device.loaderMode = true;
    zub->device.responseDelayMs = 2500;
    RecordingBar bar;
    ASSERT_TRUE(command.SendDownloadFrame(hNIC, DeviceMacText(1), FRAME_WRITE, 4, {1, 0, 0x21, 0}, answer,
                                          &bar, 60, true, false));
    // 60 s in steps of 200 ms give 300. The answer comes after 2500 ms, about 12 steps, so the bar
    // has passed 10 by then.
    EXPECT_EQ(bar.Max(), 300);
    EXPECT_NE(std::find(bar.values.begin(), bar.values.end(), 10), bar.values.end());

    // A silent device: every read without a frame is judged as one from no device, not as a device
    // outside its loader.
    zub->device.acknowledge = false;
    zub->device.respond = false;
    log.Clear();
    EXPECT_FALSE(command.SendDownloadFrame(hNIC, DeviceMacText(1), FRAME_DOWNLOAD_DATA, 4, {1, 2, 3, 4},
                                           answer, nullptr, 5, true, false));
    EXPECT_GE(log.Count(basDebug::DETAIL, "SendDownloadFrame: received ACK from device ''; expected ACK from "
                                          "device '" +
                                              DeviceMacText(1) + "'"),
              6);
    EXPECT_EQ(log.Count(basDebug::TRACE, "indicates that it is not in download mode"), 0);
    // The label stands in the middle of this message, so the parts before and after it are matched
    // separately.
    EXPECT_EQ(log.Count(basDebug::WARNING, "SendDownloadFrame: failed to receive ACK (label=0x"), 6);
    EXPECT_EQ(log.Count(basDebug::WARNING, ")!  AckTimeout=0.2.  Exiting abnormally."), 6);
}

TEST_F(Sending, SendEx2OpensAndClosesTheDevicesAdapter) {
    clsZub device;
    device.MAC = DeviceMacText(1);
    device.NICName = "eth-a";
    device.ProtocolVersion = PROTOCOL_V8;
    const int opens = segment.adapters->Adapter(0).opens;
    EXPECT_TRUE(command.SendEx2(device, ReadName(), FRAME_READ, answer, nullptr));
    EXPECT_TRUE(segment.adapters->Adapter(0).open); // the fixture's own lease still holds it

    device.NICName = "eth-gone";
    // A marker value: when the adapter cannot be opened, SendEx2 must return before it touches the
    // caller's answer.
    answer.frameLen = 77;
    EXPECT_FALSE(command.SendEx2(device, ReadName(), FRAME_READ, answer, nullptr));
    EXPECT_EQ(answer.frameLen, 77);
    EXPECT_EQ(log.Count(basDebug::ERROR, "SendEx2: OpenNdisDeviceByDesc failed for NIC 'eth-gone'."), 1);
    // The count has not moved even for the successful send, because the lease already held eth-a
    // open and SendEx2 shared it.
    EXPECT_EQ(segment.adapters->Adapter(0).opens, opens);
}

TEST_F(Sending, ResponseCodesAreExplainedByTheirHighestKnownBit) {
    struct Case {
        uint8_t code;
        bool loader;
        const char* text;
    };
    // Where several bits are set, the highest known one picks the text: 0x0A is 8 + 2 and gets the
    // text for 8. 0x40 is not known, so the message names the frame type instead, 2 normally and
    // 130, which is 2 + 128, from the loader.
    const Case cases[] = {
        {0x05, false,
         "ReadSNAP: ResponseCode error 0x5: failure to retrieve some information, unavailable info is "
         "not contained in ResponseCode (src mac='"},
        {0x0A, false, "a given RID is not available or implemented"},
        {0x10, false, "the amount of requested information did not fit into the maximum frame length."},
        {0x40, false, "ReadSNAP: ResponseCode error 0x40: Unknown response code for frame type 2 "},
        {0x40, true,
         "Unknown response code for frame type 130 (src mac='"
         "02AA00000001', downloadmode=True)"},
    };
    for (const Case& c : cases) {
        zub->device.loaderMode = c.loader;
        // Copied so that the handler holds its own value; it stays installed on the device after
        // this round ends.
        const uint8_t code = c.code;
        zub->device.SetHandler(FRAME_READ, [code](SimDevice&, const SimRequest&) {
            return SimReply{true, code, {}};
        });
        log.Clear();
        // These codes lead to a warning but not to a failed read. The cast to int prints the code
        // as a number, since a stream would show a uint8_t as a character.
        EXPECT_TRUE(SendEx(ReadName(), FRAME_READ)) << int(c.code);
        EXPECT_EQ(answer.ResponseCode, c.code);
        EXPECT_EQ(log.Count(basDebug::WARNING, c.text), 1) << int(c.code) << "\n" << log.Dump().toStdString();
    }
}
