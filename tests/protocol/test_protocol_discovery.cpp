// Discovery over the adapter pool and the device waits, on the simulated segment.
#include "ProtocolFixture.h"
#include "RidList.h"
#include "TerminationSignal.h"
#include "basDebug.h"
#include "basUtils.h"
#include "clsDiscover.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsZub.h"

#include <csignal>

namespace {
// Runs whole discoveries and keeps the pool, bar and label they worked on. A cancelled run leaves
// found null, so check the pointer before reading colZub.
class Discovery : public ProtocolTest {
protected:
    bool Discover(int retries = 2) {
        return discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, retries);
    }
    // Name reads have the same frame type but go to one device's address; the group address keeps
    // them out of this count.
    int Requests(int adapter) { return Sent(adapter, FRAME_READ, QString::fromLatin1(DISCOVERY_GROUP_MAC)); }

    clsDiscover discover;
    std::shared_ptr<clsZubPool> found = std::make_shared<clsZubPool>();
    RecordingBar bar;
    MemoryLabelCaption label;
};
} // namespace

// With no answer, the limit grows from the two attempts asked for to four on each adapter. Finding
// nothing still counts as a successful run: the call returns true and the pool exists but is
// empty.
TEST_F(Discovery, NothingFoundGrowsTheAttemptsOnEveryAdapter) {
    Start();
    const int64_t start = Now();
    EXPECT_TRUE(Discover());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->colZub.empty());
    EXPECT_EQ(Requests(0), 4);
    EXPECT_EQ(Requests(1), 4);
    // Eight listening windows of 0.5 to 1.5 s each.
    EXPECT_GE(Now() - start, 8 * 500);
    EXPECT_LE(Now() - start, 8 * 1500 + 200);
    EXPECT_EQ(label.Caption(), "Using adapter: eth-b");
    EXPECT_EQ(bar.Max(), 1);
    EXPECT_EQ(segment.adapters->Adapter(0).opens, segment.adapters->Adapter(0).closes);
}

TEST_F(Discovery, ListeningWindowEndsOnItsDeadlineNotAfterAWholeRead) {
    AddZub(1, {1}); // answers on the other adapter only
    Start();
    modNdis::AdapterLease lease = Open("eth-a");
    ASSERT_TRUE(lease.IsOpen());
    // A window ends one second after the clock's nearest whole second; reads of 100 ms that start off
    // the 100 ms grid would cross that end by up to a whole read.
    for (const int64_t offset : {50, 480, 1370}) {
        SCOPED_TRACE(offset);
        segment.clock->AdvanceTo((Now() / 1000 + 2) * 1000 + offset);
        // Adding 500 before the division rounds to the nearest second. Counted from the whole
        // second, offset 50 rounds down to 0 and leaves a window of 950 ms, offset 480 leaves 520
        // ms, and offset 1370 rounds to 1000, ends at 2000 and leaves 630 ms.
        const int64_t deadline = (Now() + 500) / 1000 * 1000 + 1000;
        clsZubPool known;
        std::shared_ptr<clsZub> newZub;
        EXPECT_FALSE(discover.FindNewZub(lease.Handle(), known, newZub, nullptr, 1, QStringLiteral("eth-a"),
                                         PROTOCOL_V8));
        EXPECT_GE(Now(), deadline);
        EXPECT_LE(Now(), deadline + 2) << "at most the simulated cost of the last empty polls";
    }
}

TEST_F(Discovery, OneDeviceFilledFromItsAnswerAndProfileNames) {
    SimZub& zub = AddZub(1, {0}, "Kitchen");
    zub.SetWord(RID_ACTIVE_PROFILE, 1);
    zub.SetWord(RID_RSSI, -3);
    Start();
    EXPECT_TRUE(Discover());
    ASSERT_EQ(found->colZub.size(), 1u);
    const clsZub& z = *found->colZub[0];
    EXPECT_EQ(z.MAC, DeviceMacText(1));
    EXPECT_EQ(z.Name, "Kitchen");
    EXPECT_EQ(z.NICName, "eth-a");
    EXPECT_EQ(z.ProtocolVersion, PROTOCOL_V8);
    EXPECT_EQ(z.IpAddr, "10.0.0.42");
    EXPECT_EQ(z.Rssi, -3);
    EXPECT_EQ(z.ActiveProfile, 1);
    EXPECT_EQ(z.NumProfiles, 1);
    // NumProfiles is the highest profile index, not the number of profiles: a value of 1 gives two
    // names, and ActiveProfile 1 picks the second.
    EXPECT_EQ(z.ProfileName, (QStringList{"Profile 0", "Profile 1"}));
    EXPECT_EQ(z.ActiveProfileName, "Profile 1");
    EXPECT_EQ(z.HardwareID, 0x1234);
    EXPECT_EQ(z.FirmwareVersion, 298);
    EXPECT_EQ(z.FirmwareDate, "20040601");
    EXPECT_EQ(z.FirmwareTime, "123000");
    EXPECT_TRUE(z.IsFirmwareIdValid);
    EXPECT_TRUE(z.IsBootloaderIdValid);
    EXPECT_FALSE(z.IsInDownloadMode);
    // Found in the first attempt: two attempts per adapter.
    EXPECT_EQ(Requests(0), 2);
    EXPECT_EQ(Requests(1), 2);
    EXPECT_TRUE(Boxes().empty());
}

// Device 1 is heard on both adapters but gets one entry, under eth-a, because the adapters are
// swept in order and the first to hear it wins. Hence three entries, not four.
TEST_F(Discovery, SeveralDevicesAndADeviceOnTwoAdaptersKeptOnce) {
    AddZub(1, {0, 1});
    AddZub(2, {0});
    AddZub(3, {1});
    Start();
    EXPECT_TRUE(Discover());
    ASSERT_EQ(found->colZub.size(), 3u);
    QString mac = DeviceMacText(1);
    ASSERT_TRUE(found->FindZub(mac));
    EXPECT_EQ(found->FindZub(mac)->NICName, "eth-a");
    mac = DeviceMacText(3);
    ASSERT_TRUE(found->FindZub(mac));
    EXPECT_EQ(found->FindZub(mac)->NICName, "eth-b");
}

TEST_F(Discovery, NothingOnTheFirstAdapterAndADeviceOnTheSecond) {
    AddZub(1, {1});
    Start();
    EXPECT_TRUE(Discover());
    EXPECT_EQ(found->colZub.size(), 1u);
    // The lack of an answer here raises the limit from two to four, and eth-b starts from that
    // limit although a device answers there.
    EXPECT_EQ(Requests(0), 4);
    // The grown limit carries over to the next adapter.
    EXPECT_EQ(Requests(1), 4);
}

// Missing acknowledges do not hinder the group discovery, so devices 1 and 2 are found first and
// dropped when their name reads fail. They are neighbours in the list, so a loop that stepped past
// the entry after a removed one would miss the second.
TEST_F(Discovery, DevicesWhoseNamesCannotBeReadAreDroppedWithoutSkippingOthers) {
    AddZub(1).device.acknowledge = false;
    AddZub(2).device.acknowledge = false;
    AddZub(3);
    Start();
    EXPECT_TRUE(Discover());
    ASSERT_EQ(found->colZub.size(), 1u);
    EXPECT_EQ(found->colZub[0]->MAC, DeviceMacText(3));
    EXPECT_EQ(log.Count(basDebug::ERROR, "Failed to retrieve profile data for"), 2);
    // Each device was asked for its names once (six sends each for the unacknowledged ones).
    for (int n : {1, 2}) {
        EXPECT_EQ(Sent(0, FRAME_READ, DeviceMacText(n)), 6) << n;
    }
    EXPECT_EQ(Sent(0, FRAME_READ, DeviceMacText(3)), 1);
}

TEST_F(Discovery, CancelLeavesNoResultAndClosesTheAdapter) {
    AddZub(1, {0, 1});
    Start();
    // The label names the adapter in use, so the cancel falls in the first listening window on
    // eth-b, after eth-a has been swept. Names are read after all sweeps, which is why device 1,
    // already heard on eth-a, gets no name read.
    pump->onEvents = [this] {
        if (label.Caption().endsWith("eth-b")) {
            discover.bCancel = true;
        }
    };
    EXPECT_TRUE(Discover());
    EXPECT_FALSE(found);
    EXPECT_EQ(Requests(1), 1);
    EXPECT_EQ(segment.adapters->Adapter(1).opens, segment.adapters->Adapter(1).closes);
    EXPECT_EQ(Sent(0, FRAME_READ, DeviceMacText(1)), 0); // no profile names read
}

TEST_F(Discovery, AdapterThatCannotBeOpenedIsReportedAndSkipped) {
    AddZub(1, {1});
    Start();
    // Set after Start, so the adapter pool is built while eth-a can still be opened. The failing
    // adapter costs one box and one error line, and the sweep goes on to eth-b.
    segment.adapters->Adapter(0).failOpen = true;
    EXPECT_TRUE(Discover());
    EXPECT_EQ(found->colZub.size(), 1u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0],
              basUtils::LoadResStringWrapper(1000) + ": Failed to open the network adapter: eth-a");
    EXPECT_EQ(UserPrompt::History()[0].request.icon, UserPrompt::Icon::Exclamation);
    EXPECT_EQ(log.Count(basDebug::ERROR, "DiscoverAllZubs: Failed to open the network adapter: eth-a"), 1);
}

// A missing field and one of the wrong size end alike: HardwareID and Rssi read -1 just as
// ActiveProfile does. The devices share an adapter and are found in the order they were added,
// which the indexes into colZub rely on.
TEST_F(Discovery, FieldsThatAreMissingWrongSizedOrOutOfRange) {
    SimZub& a = AddZub(1);
    a.missingFields = {RID_BOOTLOADER_VERSION, RID_IP_ADDRESS, RID_ACTIVE_PROFILE, RID_DEVICE_NAME};
    a.wrongSizeFields = {RID_HARDWARE_ID, RID_RSSI};
    a.SetWord(RID_NUM_PROFILES, 12);
    SimZub& b = AddZub(2);
    b.missingFields = {RID_NUM_PROFILES, RID_FIRMWARE_ID};
    SimZub& c = AddZub(3);
    c.SetWord(RID_NUM_PROFILES, -5);
    Start();
    EXPECT_TRUE(Discover());
    ASSERT_EQ(found->colZub.size(), 3u);
    const clsZub& za = *found->colZub[0];
    EXPECT_EQ(za.Name, "");
    EXPECT_EQ(za.IpAddr, "255.255.255.255");
    EXPECT_EQ(za.ActiveProfile, -1);
    EXPECT_EQ(za.ActiveProfileName, "");
    EXPECT_EQ(za.HardwareID, -1);
    EXPECT_EQ(za.Rssi, -1);
    EXPECT_EQ(za.BootloaderID, 3);
    EXPECT_EQ(za.BootloaderVersion, -1);
    EXPECT_FALSE(za.IsBootloaderIdValid);
    // The index is held within 0 to 8: 12 becomes 8 and gives nine names, while a missing or
    // negative value becomes 0, which still means one profile.
    EXPECT_EQ(za.NumProfiles, 8);
    EXPECT_EQ(za.ProfileName.size(), 9);
    EXPECT_EQ(found->colZub[1]->NumProfiles, 0);
    EXPECT_EQ(found->colZub[1]->ProfileName, QStringList{"Profile 0"});
    EXPECT_FALSE(found->colZub[1]->IsFirmwareIdValid);
    EXPECT_EQ(found->colZub[1]->FirmwareID, -1);
    EXPECT_EQ(found->colZub[2]->NumProfiles, 0);
}

// The operation-mode field outranks the flag in the frame. Device 1 sets the flag but its field
// says otherwise, so it counts as normal; device 2 sends no field, so the flag decides and it
// counts as in download mode.
TEST_F(Discovery, DownloadModeFromTheFieldWithOneBoxPerDeviceOrFromTheFrameFlag) {
    SimZub& contradicting = AddZub(1);
    contradicting.device.loaderMode = true;
    contradicting.operationModeContradicts = true;
    SimZub& noField = AddZub(2);
    noField.device.loaderMode = true;
    noField.omitOperationMode = true;
    Start();
    EXPECT_TRUE(Discover());
    ASSERT_EQ(found->colZub.size(), 2u);
    EXPECT_FALSE(found->colZub[0]->IsInDownloadMode);
    EXPECT_TRUE(found->colZub[1]->IsInDownloadMode);
    // The device contradicts itself in every answer; the user sees one box.
    EXPECT_GE(log.Count(basDebug::WARNING,
                        "GetDiscoveryResponse: consistency error - a download is set but the "
                        "RID_OPERATION_MODE query indicates that the target is not in download "
                        "mode."),
              2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(
        Boxes()[0].startsWith("Discovery Error: Error: internal conflict regarding download mode status."));
}

TEST_F(Discovery, FindZubAndFindNewZub) {
    AddZub(1);
    AddZub(2);
    Start();
    auto lease = Open("eth-a");
    // Becomes 02:aa00000002, in lower case with a colon. FindZub removes the colon from the
    // caller's string, keeps the case as it is and still matches the device.
    QString mac = SnapFrameLayout::MacToText(DeviceMac(2)).toLower();
    mac = mac.left(2) + ":" + mac.mid(2);
    clsSnapResponse answer;
    EXPECT_TRUE(discover.FindZub(lease.Handle(), mac, nullptr, 2, "eth-a", PROTOCOL_V8, answer));
    EXPECT_EQ(mac, DeviceMacText(2).toLower());
    EXPECT_EQ(answer.srcMAC, DeviceMacText(2));

    mac = DeviceMacText(7);
    EXPECT_FALSE(discover.FindZub(lease.Handle(), mac, nullptr, 3, "eth-a", PROTOCOL_V8, answer));
    EXPECT_EQ(Sent(0, FRAME_READ, QString::fromLatin1(DISCOVERY_GROUP_MAC)), 1 + 3);

    clsZubPool known;
    auto one = std::make_shared<clsZub>();
    one->MAC = DeviceMacText(1);
    known.Add(one);
    std::shared_ptr<clsZub> fresh;
    RecordingBar findBar;
    // Device 1 is already in known, so its answer is passed over and device 2 is returned. With
    // ten attempts the bar's maximum is nine.
    EXPECT_TRUE(discover.FindNewZub(lease.Handle(), known, fresh, &findBar, 10, "eth-a", PROTOCOL_V8));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->MAC, DeviceMacText(2));
    EXPECT_EQ(findBar.Max(), 9);
}

namespace {
// Tests the waits on a device that a real discovery has filled in. Discovery has by then used
// virtual time and sent requests, so later checks compare with values taken after it.
class Waits : public Discovery {
protected:
    std::shared_ptr<clsZub> DiscoverOne() {
        Start();
        EXPECT_TRUE(Discover());
        EXPECT_EQ(found->colZub.size(), 1u);
        return found->colZub.empty() ? nullptr : found->colZub[0];
    }
    bool Write(clsZub& z, int16_t rid, int16_t value) {
        clsPayload p;
        p.mProtocolVersion = PROTOCOL_V8;
        p.AddWord(rid, value);
        clsSnapCommand command;
        command.ProtocolVersion = PROTOCOL_V8;
        clsSnapResponse answer;
        return command.SendEx2(z, p, FRAME_WRITE, answer, nullptr);
    }
};
} // namespace

TEST_F(Waits, DownloadModeReachedThroughTheDevicesOwnAdapter) {
    AddZub(1);
    auto z = DiscoverOne();
    ASSERT_TRUE(Write(*z, RID_SET_DOWNLOAD_MODE, 1));
    segment.clock->Advance(3000);
    // With -1 the wait opens the device's adapter itself, closes it again and leaves the variable
    // at -1. With a handle that is already open, as further down, it uses that one and leaves the
    // closing to the caller.
    int32_t hNIC = -1;
    EXPECT_TRUE(z->WaitForDownloadMode(hNIC, 30000));
    EXPECT_EQ(hNIC, -1);
    EXPECT_EQ(segment.adapters->Adapter(0).opens, segment.adapters->Adapter(0).closes);
    EXPECT_TRUE(zubs[0].device.loaderMode);

    // And back to normal after start-image, through the caller's handle, which stays open.
    auto lease = Open("eth-a");
    hNIC = lease.Handle();
    ASSERT_TRUE(Write(*z, RID_START_IMAGE, 0));
    EXPECT_TRUE(z->WaitForStartup(hNIC, 5000));
    EXPECT_EQ(hNIC, lease.Handle());
    EXPECT_TRUE(segment.adapters->Adapter(0).open);
}

TEST_F(Waits, DownloadModeTimesOutWhenTheDeviceStaysNormal) {
    AddZub(1);
    auto z = DiscoverOne();
    int32_t hNIC = -1;
    const int64_t start = Now();
    EXPECT_FALSE(z->WaitForDownloadMode(hNIC, 30000));
    EXPECT_GE(Now() - start, 30000);
    EXPECT_LT(Now() - start, 30000 + 7000);

    zubs[0].device.respond = false;
    const int64_t quiet = Now();
    EXPECT_FALSE(z->WaitForStartup(hNIC, 5000));
    // A device that does not answer makes each pass last about 4.5 s: two passes.
    EXPECT_GE(Now() - quiet, 2 * (4 * 500 + 500));
    // The first pass ends short of 5000 ms, so a second one begins and is completed. Four
    // listening windows of 500 to 1500 ms plus 500 ms per pass give 5000 to 13000 ms for both.
    EXPECT_LE(Now() - quiet, 2 * (4 * 1500 + 500) + 200);

    z->NICName = "eth-gone";
    EXPECT_FALSE(z->WaitForStartup(hNIC, 5000));
    EXPECT_EQ(log.Count(basDebug::WARNING,
                        "WaitForBoot: OpenNdisDeviceByDesc failed to open NIC 'eth-gone'.  "
                        "Aborting operation."),
              1);
}

TEST_F(Waits, RebootSeenOnAnotherAdapter) {
    AddZub(1);
    auto z = DiscoverOne();
    ASSERT_TRUE(Write(*z, RID_ACTIVE_PROFILE, 1));
    // From here the device answers on eth-b alone while its record still names eth-a. The wait
    // sweeps both adapters and corrects NICName, so later sends go through the right one.
    segment.SetDeviceAdapters(zubs[0].device, {1});
    RecordingBar bar;
    EXPECT_EQ(z->WaitForZubReboot(15000, &bar), 0);
    EXPECT_EQ(z->NICName, "eth-b");
    EXPECT_EQ(bar.Max(), 15);
    EXPECT_EQ(log.Count(basDebug::WATCH,
                        "WaitForZubReboot: selected ZUB '" + DeviceMacText(1) +
                            "' has been found on a different NIC: old NIC='eth-a, new NIC='eth-b'"),
              1);
    for (int i : {0, 1}) {
        EXPECT_EQ(segment.adapters->Adapter(i).opens, segment.adapters->Adapter(i).closes);
    }
}

TEST_F(Waits, RebootTimeOutsAndCancel) {
    AddZub(1);
    auto z = DiscoverOne();
    zubs[0].device.respond = false;
    const int sweepsBefore = Requests(0);
    // The timeout of 10 ms is far shorter than a sweep, but a sweep that has begun is finished
    // before the time is judged.
    EXPECT_EQ(z->WaitForZubReboot(10, nullptr), -1);
    EXPECT_EQ(Requests(0) - sweepsBefore, 2); // exactly one sweep: two attempts on each adapter
    EXPECT_EQ(log.Count(basDebug::ERROR, "WaitForZubReboot: cDiscover.FindZub (" + DeviceMacText(1) +
                                             ") failed.  ZUB not found using NIC 'eth-a'."),
              1);

    // Found in loader mode everywhere: not back.
    zubs[0].device.respond = true;
    zubs[0].device.loaderMode = true;
    const int64_t start = Now();
    // An answer from the loader does not count as a finished restart, so the wait uses up its 8 s
    // although the device is found.
    EXPECT_EQ(z->WaitForZubReboot(8000, nullptr), -1);
    EXPECT_GE(Now() - start, 8000);
    EXPECT_GE(log.Count(basDebug::WARNING, "has been found to be in Download mode"), 1);

    // A cancel left by an earlier dialog ends the wait after its first sweep.
    z->CancelWait = true;
    const int before = Requests(0);
    EXPECT_EQ(z->WaitForZubReboot(60000, nullptr), -1);
    EXPECT_LE(Requests(0) - before, 2);
}

// A termination signal while the wait for a restarted device listens ends the wait at once: its
// listening window stops short, no further discovery request goes out, and nothing says that the device
// could not be found (it was never looked for again).
TEST_F(Waits, TerminationSignalEndsTheRebootWaitAtOnce) {
    // Must come before the raise: with no handler in place, SIGTERM would end the whole test
    // process.
    ASSERT_TRUE(TerminationSignal::Catch());
    TerminationSignal::ResetForTesting();
    AddZub(1);
    auto z = DiscoverOne();
    ASSERT_NE(z, nullptr);
    zubs[0].device.respond = false; // restarting: silent
    const int sweepsBefore = Requests(0) + Requests(1);
    // Raises the signal at the first yield of the wait; the check for an earlier arrival keeps it
    // to one. std::raise returns after the handler has run, so the wait can see the signal as soon
    // as this yield is over.
    pump->onEvents = [] {
        if (!TerminationSignal::Arrived()) {
            std::raise(SIGTERM);
        }
    };
    log.Clear();
    const int64_t start = Now();
    EXPECT_EQ(z->WaitForZubReboot(15000, nullptr), -1);
    pump->onEvents = nullptr;
    EXPECT_LT(Now() - start, 500) << "the listening window went on after the signal";
    EXPECT_EQ(Requests(0) + Requests(1) - sweepsBefore, 1);
    EXPECT_EQ(log.CountAtLevel(basDebug::ERROR), 0) << log.Dump().toStdString();
    EXPECT_EQ(log.CountAtLevel(basDebug::WARNING), 0) << log.Dump().toStdString();
    // The recorded signal outlives this test; left set, it would cut short the waits of later
    // tests in the same process.
    TerminationSignal::ResetForTesting();
}
