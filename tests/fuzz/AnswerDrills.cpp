/*
 * Plays the host's side of whole device operations, from a single exchange to a firmware download,
 * against whatever answers the link gives. Run builds the adapter pool and then starts one drill,
 * which sends commands, feeds the answers to the same settings and transfer code the dialogs use,
 * and returns true only if the operation got through to its end. False is an ordinary outcome for
 * a bad answer; FUZZ_CHECK marks what has to hold regardless. The drills share the state behind
 * Link(), such as the current label and the clock, so an answer is checked before the next send.
 */
#include "AnswerDrills.h"

#include "AddDeviceSettings.h"
#include "AnswerScript.h"
#include "DeviceList.h"
#include "FirmwareTransfer.h"
#include "FuzzCheck.h"
#include "IPSettings.h"
#include "KpfBuilder.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "ProfileSettings.h"
#include "RidFields.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"
#include "clsWLAN.h"
#include "clsZub.h"
#include "clsZubPool.h"
#include "modNdis.h"
#include "modZubi.h"

#include <memory>
#include <optional>

namespace AnswerDrills {

namespace {

// Names both the adapter that the drills open and the NICName of the device from Device(), so the
// two agree.
const QString kDesc = QString::fromLatin1(AnswerScript::kAdapterDesc);

QString DeviceMac() {
    return SnapFrameLayout::MacToText(AnswerScript::kDeviceMac);
}

// A ready device for the drills that do not search for one first. Its bootloader values select the
// normal transfer order; Firmware changes the ID when it wants the other.
std::shared_ptr<clsZub> Device() {
    auto zub = std::make_shared<clsZub>();
    zub->MAC = DeviceMac();
    zub->NICName = kDesc;
    zub->ProtocolVersion = PROTOCOL_V8;
    zub->NumProfiles = 3;
    zub->HardwareID = kHardwareId;
    zub->HardwareVersion = kHardwareVersion;
    zub->BootloaderID = 3;
    zub->BootloaderVersion = 7;
    return zub;
}

// The length test adds to the parse that the text is twelve characters, two for each of the six
// bytes, which leaves no room for separators.
bool IsMacText(const QString& mac) {
    return SnapFrameLayout::MacFromText(mac).has_value() && mac.size() == 12;
}

// What every answer object holds after a read, whatever came in: a payload inside its buffer whose
// records the field reader walks without leaving it, and a frame type of three bits.
void CheckAnswer(const clsSnapResponse& answer) {
    FUZZ_CHECK(answer.Payload().size() <= 1487);
    FUZZ_CHECK(answer.frameType >= 0 && answer.frameType <= FRAME_TYPE_MASK);
    // Fields count from 1 and the first refusal ends the walk. The limit of 64 keeps the work
    // bounded for any payload.
    for (int32_t i = 1; i <= 64; ++i) {
        int32_t rid = 0;
        std::vector<uint8_t> value;
        int32_t length = 0;
        if (!answer.GetField(i, rid, value, length)) {
            break;
        }
        // A negative length fails here as well, since the cast turns it into a huge size.
        FUZZ_CHECK(value.size() == static_cast<size_t>(length));
    }
}

// A send that reports success holds a frame of its own transaction from the device addressed.
void CheckTaken(bool taken, const clsSnapResponse& answer) {
    // Done for failed sends too: the answer object has to stay readable even if no frame was
    // accepted.
    CheckAnswer(answer);
    if (taken) {
        // Case is ignored because the same address can be written with upper or lower case hex
        // digits.
        FUZZ_CHECK(answer.srcMAC.compare(DeviceMac(), Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(answer.label == Link().gLabel);
    }
}

// Tries four ways of sending on one open adapter. A failure does not stop the later sends, so each
// path runs on every call, and the result is true only if all four succeeded.
bool Receive() {
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(kDesc);
    int32_t h = lease.Handle();
    const QString mac = DeviceMac();
    clsSnapCommand command;
    command.ProtocolVersion = PROTOCOL_V8;
    MemoryProgressBar bar;
    clsPayload read;
    read.mProtocolVersion = PROTOCOL_V8;
    read.AddRID(RID_DEVICE_NAME);
    read.AddRID(RID_ACTIVE_PROFILE);

    // Send hands back no answer object, so there is nothing for CheckTaken to look at here.
    const bool acked = command.Send(h, mac, FRAME_WRITE, read.GetLength(), read.GetPayload(), &bar);
    clsSnapResponse answer;
    const bool answered =
        command.SendEx(h, mac, FRAME_READ, read.GetLength(), read.GetPayload(), answer, &bar);
    CheckTaken(answered, answer);
    if (answered) {
        FUZZ_CHECK(answer.IsResponseFrame());
    }
    // Reuses the answer of the previous send, so this also covers an object that already holds a
    // frame.
    const bool custom =
        command.SendExCustom(h, mac, FRAME_READ, read.GetLength(), read.GetPayload(), answer, &bar, 3, 0.5f);
    CheckTaken(custom, answer);
    const std::vector<uint8_t> data(300, 0x5A);
    const bool frame = command.SendDownloadFrame(
        h, mac, FRAME_DOWNLOAD_DATA, static_cast<int16_t>(data.size()), data, answer, &bar, 2, true, false);
    CheckTaken(frame, answer);
    if (frame) {
        // An accepted reply to a download frame has to be marked as download mode.
        FUZZ_CHECK(answer.downloadMode);
    }
    return acked && answered && custom && frame;
}

// Checks that a device built from answers can be shown: a full row for the list and one entry for
// each profile. AddDevice calls it before the profile data is read, so the entry count must not
// depend on that.
void CheckDevice(const clsZub& zub) {
    FUZZ_CHECK(IsMacText(zub.MAC));
    FUZZ_CHECK(zub.NumProfiles >= 0 && zub.NumProfiles <= 8);
    const DeviceList::Row row = DeviceList::RowFor(zub, DeviceList::FirmwareFit{});
    FUZZ_CHECK(row.cells.size() == DeviceList::kColumnCount);
    FUZZ_CHECK(AddDeviceSettings::ProfileEntries(zub).size() == static_cast<size_t>(zub.NumProfiles));
}

bool Discovery() {
    clsDiscover discover;
    std::shared_ptr<clsZubPool> found;
    MemoryProgressBar bar;
    MemoryLabelCaption caption;
    const bool result = discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &caption, 2);
    // The pool has to exist even when discovery reports failure, because the loop below reads it
    // either way.
    FUZZ_CHECK(found != nullptr);
    for (const auto& zub : found->colZub) {
        CheckDevice(*zub);
        // Only devices whose names were read stay in the result.
        FUZZ_CHECK(zub->ProfileName.size() == zub->NumProfiles + 1);
    }
    // Success with an empty pool still counts as false.
    return result && !found->colZub.empty();
}

// The values the editor shows after reading an answer into its reset view.
ProfileSettings::Values Shown(const ProfileSettings::Answer& a, int16_t profile) {
    ProfileSettings::Values v;
    v.profileName = a.profileName.value_or(QString());
    v.ssid = a.ssid.value_or(QString());
    v.adHoc = a.adHoc.value_or(false);
    v.wep = a.wep.value_or(false);
    v.useProxy = a.useProxy.value_or(false);
    v.proxyServer = a.proxyServer.value_or(QString());
    v.proxyPort = a.proxyPort.value_or(QString());
    // A missing DHCP field reads as on, while the other missing flags read as off. The next line
    // needs this value to choose the addresses.
    v.dhcp = a.dhcp.value_or(true);
    v.addresses = ProfileSettings::ShownAddresses(v.dhcp, a.activeProfile == profile, a.statics, a.current);
    return v;
}

// Follows the editor from reading profile 1 through its check to the write and the reboot wait. An
// unread answer or values that fail the check end the drill before anything is written.
bool ProfileEditor() {
    constexpr int16_t kProfile = 1;
    std::shared_ptr<clsZub> zub = Device();
    clsSnapCommand command;
    command.ProtocolVersion = zub->ProtocolVersion;
    MemoryProgressBar bar;
    clsSnapResponse answer;
    bool read = false;
    {
        // The lease lasts only for the read; the write and the reboot wait below are given the
        // device and no handle.
        modNdis::AdapterLease lease = modNdis::AdapterLease::Open(kDesc);
        int32_t h = lease.Handle();
        const clsPayload request = ProfileSettings::ReadRequest(zub->ProtocolVersion, kProfile);
        read = command.SendExCustom(h, zub->MAC, FRAME_READ, request.GetLength(), request.GetPayload(),
                                    answer, &bar, 15, 1.0f);
        CheckTaken(read, answer);
    }
    // Runs even after a failed read, so ReadAnswer has to cope with an answer that holds no
    // accepted frame.
    const ProfileSettings::Answer a = ProfileSettings::ReadAnswer(answer, QStringLiteral("Not Available"));
    for (const QString& address : a.current) {
        FUZZ_CHECK(!address.isEmpty());
    }
    // Whatever the device said, values that pass the editor's check can be written.
    const ProfileSettings::Values values = Shown(a, kProfile);
    // Only the verdict is used, so the message lookup simply returns the id as text.
    if (!read || !ProfileSettings::Validate(values, [](int id) { return QString::number(id); }).valid) {
        return false;
    }
    // Stays empty if WritePayload throws, which turns an exception into a failed check below.
    std::optional<clsPayload> write;
    try {
        write = ProfileSettings::WritePayload(zub->ProtocolVersion, kProfile, values);
    } catch (...) {
    }
    FUZZ_CHECK(write.has_value());
    // The write, then the wait for the device to come back, as the command dialog runs it.
    const bool written = command.SendEx2(*zub, *write, FRAME_WRITE, answer, &bar);
    CheckTaken(written, answer);
    // Waits only after an accepted write; 0 from the wait means the device came back.
    return written && zub->WaitForZubReboot(15000, &bar) == 0;
}

// Reads the current settings, writes them back and polls until the device has finished with them.
// Each step depends on the one before, so the drill leaves at the first that fails.
bool IPWizard() {
    std::shared_ptr<clsZub> zub = Device();
    clsSnapCommand command;
    command.ProtocolVersion = zub->ProtocolVersion;
    IPSettings::Settings settings;
    settings.manual = true;
    clsSnapResponse answer;
    const bool read =
        command.SendEx2(*zub, IPSettings::ReadRequest(zub->ProtocolVersion), FRAME_READ, answer, nullptr);
    CheckTaken(read, answer);
    // After a failed read the settings keep their starting values and still go through the check.
    if (read) {
        IPSettings::ApplyAnswer(answer.Payload(), settings);
    }
    // Next is enabled only for settings that pass the check, and those can always be written.
    if (!IPSettings::Validate(settings).AllValid()) {
        return false;
    }
    clsPayload write;
    FUZZ_CHECK(IPSettings::BuildWrite(settings, zub->ProtocolVersion, write));
    MemoryProgressBar bar;
    const bool written = command.SendEx2(*zub, write, FRAME_WRITE, answer, &bar);
    CheckTaken(written, answer);
    // An accepted frame can still carry a refusal, so the response code is tested apart from the
    // send.
    if (!written || answer.ResponseCode != 0) {
        return false;
    }
    const clsPayload poll = IPSettings::VerifyRequest(zub->ProtocolVersion);
    // The loop relies on a fresh PollAnswer having a busy value other than 0; otherwise it would
    // end before the first poll.
    IPSettings::PollAnswer last;
    // The polls go on for a minute of link time while the device says it is busy.
    const int64_t start = Link().Clock().NowMs();
    // A failed poll leaves the last answer in place and is tried again. Nothing in the loop waits
    // by itself, so the sends have to move the link clock for the minute to run out.
    while (Link().Clock().NowMs() - start < 60000 && last.busy != 0) {
        if (command.SendEx2(*zub, poll, FRAME_READ, answer, nullptr)) {
            CheckTaken(true, answer);
            last = IPSettings::ReadPoll(answer.Payload());
        }
    }
    // Being idle is not enough: the device must also have reported an address that is fit to ping.
    return last.busy == 0 && last.address && IPSettings::IsDeviceAddressToPing(*last.address, {});
}

bool AddDevice() {
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(kDesc);
    int32_t h = lease.Handle();
    clsDiscover discover;
    MemoryProgressBar bar;
    // Left empty, so no device is ruled out as already known.
    const clsZubPool known;
    std::shared_ptr<clsZub> found;
    if (!discover.FindNewZub(h, known, found, &bar, 10, kDesc, PROTOCOL_V8) || !found) {
        return false;
    }
    CheckDevice(*found);
    // A device in download mode ends the drill before its profiles are read or settings are sent.
    if (found->IsInDownloadMode) {
        return false;
    }
    // Comes before the entries are built, so that they can use the names read from the device.
    discover.GetProfileData(*found);
    const std::vector<AddDeviceSettings::ProfileEntry> entries = AddDeviceSettings::ProfileEntries(*found);
    FUZZ_CHECK(entries.size() == static_cast<size_t>(found->NumProfiles));
    clsWLAN wireless;
    wireless.SSID = QStringLiteral("Studio");
    // A device may report 0 profiles, and front() on an empty vector is undefined, hence the fixed
    // name for that case.
    const clsPayload payload = AddDeviceSettings::SettingsPayload(
        1, entries.empty() ? QStringLiteral("Profile 1") : entries.front().name, wireless,
        found->ProtocolVersion);
    clsSnapCommand command;
    command.ProtocolVersion = found->ProtocolVersion;
    clsSnapResponse answer;
    const bool written =
        command.SendEx(h, found->MAC, FRAME_WRITE, payload.GetLength(), payload.GetPayload(), answer, &bar);
    CheckTaken(written, answer);
    QString mac = found->MAC;
    clsSnapResponse again;
    // Looks for the device again only after an accepted write.
    return written && discover.FindZub(h, mac, &bar, 10, kDesc, PROTOCOL_V8, again);
}

// Runs a complete download from a file on disk. With loaderOrder the bootloader ID goes from 3 to
// 256, and the check below confirms that this really selects the intended order before the
// transfer starts.
bool Firmware(const QString& firmwarePath, bool loaderOrder) {
    modNdis::AdapterLease lease = modNdis::AdapterLease::Open(kDesc);
    int32_t h = lease.Handle();
    MemoryProgressBar bar;
    MemoryProgressBar eraseBar;
    const StatusDisplayer display{QStringLiteral("frmFirmwareWizard")};
    std::shared_ptr<clsZub> zub = Device();
    if (loaderOrder) {
        zub->BootloaderID = 256;
    }
    FUZZ_CHECK(FirmwareTransfer::LoaderOrder(zub->BootloaderID, zub->BootloaderVersion) == loaderOrder);
    FirmwareTransfer transfer(zub, h, bar, eraseBar, display);
    bool uploadOK = false;
    const bool result = transfer.PerformDownload(firmwarePath, uploadOK);
    // The flag must be down again however the download ended, or it would carry over into later
    // work.
    FUZZ_CHECK(!modZubi::gFirmwareDownloadActive);
    // Bad answers must not push the progress outside the range of the bar.
    FUZZ_CHECK(bar.Value() >= bar.Min() && bar.Value() <= bar.Max());
    return result;
}

} // namespace

// Carries the same hardware ID and version as Device(), so that the file matches the device. Run
// takes a path, so the caller has to store these bytes in a file first.
std::vector<uint8_t> FirmwareFile() {
    return KpfBuilder::Firmware(1600, 120, kHardwareId, kHardwareVersion).Bytes();
}

// Only the two firmware drills use firmwarePath; the others ignore it.
bool Run(Drill drill, const QString& firmwarePath) {
    // The adapter pool as start-up builds it: discovery and the reboot wait sweep it, and every open
    // finds its adapter in the count it leaves.
    Link().gNicPool().BuildNicPool();
    switch (drill) {
    case Drill::Receive:
        return Receive();
    case Drill::Discovery:
        return Discovery();
    case Drill::ProfileEditor:
        return ProfileEditor();
    case Drill::IPWizard:
        return IPWizard();
    case Drill::AddDevice:
        return AddDevice();
    case Drill::Firmware:
        return Firmware(firmwarePath, false);
    case Drill::FirmwareLoaderOrder:
        return Firmware(firmwarePath, true);
    // Count is no drill and gives false. Without a default label, compilers can warn when a new
    // Drill value is not handled here.
    case Drill::Count:
        break;
    }
    return false;
}

} // namespace AnswerDrills
