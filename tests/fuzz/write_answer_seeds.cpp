// Writes the seeds of the device-answer fuzz target: each drill runs against the simulator, the
// simulator's answers to every request are recorded as a script, and the script must replay to the
// drill's outcome against the simulator. Usage: zubi_answer_seeds <corpus folder>
#include "AnswerDrills.h"
#include "AnswerScript.h"
#include "FakeSegment.h"
#include "RidList.h"
#include "SimAddress.h"
#include "SimLoader.h"
#include "SimNewDevice.h"
#include "SimProfiles.h"
#include "SimZub.h"
#include "UserPrompt.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using AnswerDrills::Drill;

// The simulated segment a seed is recorded on: one adapter, the device and what runs on it.
struct SimWorld {
    // The adapter and device use the script's own names and addresses, because the drills look for
    // these and Describe knows a device by its MAC.
    SimWorld() : zub(segment.AddDevice(AnswerScript::kDeviceMac)) {
        segment.AddAdapter(AnswerScript::kAdapterDesc, AnswerScript::kAdapterMac);
        zub.SetFactoryFields("Kitchen", 3);
    }
    // The order of the members matters: zub is built from a device of the segment, and the
    // optional parts are built on zub, so they must be destroyed before it.
    FakeSegment segment;
    SimZub zub;
    std::deque<SimZub> others;
    std::optional<SimLoader> loader;
    std::optional<SimAddress> address;
    std::optional<SimNewDevice> newDevice;
};

// The name becomes the file name in the corpus folder, the drill its first byte. The setup changes
// a fresh world before the link context exists.
struct Seed {
    const char* name;
    Drill drill;
    std::function<void(SimWorld&)> setup;
};

const std::vector<Seed>& Seeds() {
    static const std::vector<Seed> seeds = {
        {"receive", Drill::Receive, [](SimWorld&) {}},
        {"receive_loader", Drill::Receive, [](SimWorld& w) { w.zub.device.loaderMode = true; }},
        {"receive_refused_write", Drill::Receive, [](SimWorld& w) { w.zub.refuseWrites = true; }},
        {"receive_stale_label", Drill::Receive, [](SimWorld& w) { w.zub.device.labelOffset = 1; }},
        {"discovery", Drill::Discovery, [](SimWorld& w) { SimProfiles::SetRealisticProfiles(w.zub); }},
        {"discovery_two_devices", Drill::Discovery,
         [](SimWorld& w) {
             SimZub& second = w.others.emplace_back(w.segment.AddDevice(AnswerScript::kSecondDeviceMac));
             second.SetFactoryFields("Studio", 8);
         }},
        {"discovery_loader", Drill::Discovery,
         [](SimWorld& w) {
             // emplace returns the new loader, so its settings can be made in the same expression.
             w.loader.emplace(w.zub).erasePolls = 1;
             w.zub.device.loaderMode = true;
         }},
        {"discovery_contradicting", Drill::Discovery,
         [](SimWorld& w) { w.zub.operationModeContradicts = true; }},
        {"discovery_wrong_sizes", Drill::Discovery,
         [](SimWorld& w) {
             w.zub.wrongSizeFields = {RID_NUM_PROFILES, RID_IP_ADDRESS, RID_ACTIVE_PROFILE};
         }},
        {"profile_editor", Drill::ProfileEditor,
         [](SimWorld& w) { SimProfiles::SetRealisticProfiles(w.zub); }},
        {"profile_editor_factory", Drill::ProfileEditor, [](SimWorld&) {}},
        {"ip_wizard", Drill::IPWizard,
         [](SimWorld& w) {
             w.address.emplace(w.zub);
             w.address->SetProxy(true, std::string(40, 'p'), 8080);
         }},
        {"ip_wizard_static", Drill::IPWizard,
         [](SimWorld& w) {
             w.address.emplace(w.zub);
             w.address->SetDhcp(false);
             w.address->SetAddresses("192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.1",
                                     "8.8.8.8");
         }},
        {"add_device", Drill::AddDevice,
         [](SimWorld& w) {
             SimNewDevice::SetFactoryWireless(w.zub);
             w.newDevice.emplace(w.zub, 0);
         }},
        {"firmware", Drill::Firmware, [](SimWorld& w) { w.loader.emplace(w.zub).erasePolls = 2; }},
        {"firmware_loader_order", Drill::FirmwareLoaderOrder, [](SimWorld& w) { w.loader.emplace(w.zub); }},
        {"firmware_failed_block", Drill::Firmware,
         [](SimWorld& w) { w.loader.emplace(w.zub).downloadResult = 1; }},
    };
    return seeds;
}

// Runs a seed's drill against the simulator and records every answer; the drill's outcome too.
std::vector<AnswerScript::Record> Record(const Seed& seed, const QString& firmware, bool& outcome) {
    // Wraps both directions of the segment's traffic. Each request opens a record, and each device
    // frame is added to the newest one. Only the order of the answers is kept, not their timing; a
    // replay spaces them 1 ms apart.
    SimWorld world;
    seed.setup(world);
    std::vector<AnswerScript::Record> records;
    SnapFrameLayout::SnapHeader request;
    // The segment's own hook is kept and called at the end of the new one; without it no request
    // would reach the simulated devices.
    auto toDevices = world.segment.adapters->onSend;
    world.segment.adapters->onSend = [&](int index, const std::vector<uint8_t>& frame) {
        const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
        if (parsed.status == SnapFrameLayout::ParseStatus::Ok &&
            (parsed.header.frameType & FRAME_TYPE_MASK) != FRAME_ACK) {
            // Opened before the frame is passed on, so that an answer sent during that call lands
            // in this request's record. Acknowledges open none, just as ScriptedLink::OnSend uses
            // up none for them.
            records.emplace_back();
            request = parsed.header;
        }
        toDevices(index, frame);
    };
    world.segment.onDeviceFrame = [&](int, const std::vector<uint8_t>& frame) {
        // A frame sent before the first request has no record to go in and is left out. A late
        // answer counts for the newest request, and Describe compares its label with that one's.
        if (!records.empty()) {
            records.back().push_back(AnswerScript::Describe(frame, request));
        }
    };
    std::unique_ptr<LinkContext> context = world.segment.MakeContext();
    ScopedLinkContext scope(*context);
    UserPrompt::ResetForTesting();
    outcome = AnswerDrills::Run(seed.drill, firmware);
    return records;
}

// Takes the script without the drill byte and sets things up as the fuzz target does, so the
// outcome shows whether the recorded answers alone carry the drill.
bool Replay(const Seed& seed, const std::vector<uint8_t>& script, const QString& firmware) {
    UserPrompt::ResetForTesting();
    AnswerScript::ScriptedLink link(AnswerScript::Decode(script));
    return AnswerDrills::Run(seed.drill, firmware);
}

bool WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open needs no check of its own: the stream is then already in a failed state, the
    // write does nothing and this gives false.
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Makes missing parent folders too, and succeeds when the folder is already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // The drills need the firmware as a real file; it stays in the corpus folder only while the
    // seeds are made.
    const QString firmware = dir.filePath(QStringLiteral(".firmware.kpf"));
    if (!WriteFile(firmware, AnswerDrills::FirmwareFile())) {
        return 1;
    }
    int failures = 0;
    for (const Seed& seed : Seeds()) {
        bool outcome = false;
        // The fuzz target takes this byte modulo Drill::Count, which leaves a valid drill
        // unchanged: IPWizard is written as 3 and read as 3.
        std::vector<uint8_t> bytes{static_cast<uint8_t>(seed.drill)};
        // Record sets outcome while it runs, so it is valid from here on. Encode keeps four
        // answers per request; if a dropped one mattered to the outcome, the replay below differs.
        const std::vector<uint8_t> script = AnswerScript::Encode(Record(seed, firmware, outcome));
        bytes.insert(bytes.end(), script.begin(), script.end());
        const bool replayed = Replay(seed, script, firmware);
        std::printf("%-24s %s, %zu bytes%s\n", seed.name, outcome ? "succeeds" : "fails", bytes.size(),
                    replayed == outcome ? "" : ", REPLAYS DIFFERENTLY");
        // A drill that fails is still a good seed, as long as its replay fails too. A seed that
        // replays differently is not written, but the remaining ones are still made and the exit
        // code becomes 1.
        if (replayed != outcome || !WriteFile(dir.filePath(QString::fromLatin1(seed.name)), bytes)) {
            ++failures;
        }
    }
    QFile::remove(firmware);
    return failures == 0 ? 0 : 1;
}
