#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The program's conversations with one device whose answers the device-answer fuzz target scripts:
// each drill runs the real operations of one window or layer, through the installed link context and
// the adapter AnswerScript::kAdapterDesc, against the device AnswerScript::kDeviceMac, and checks
// what the parsers made of the answers. The seed writer runs the same drills against the simulator.
namespace AnswerDrills {

enum class Drill : uint8_t {
    Receive,       // acknowledges and responses as the command sends wait for them
    Discovery,     // discovery answers, profile-name reads and the device list they fill
    ProfileEditor, // a profile read into the editor's values, a write and the reboot wait after it
    IPWizard,      // the settings read, the write and the verification polls
    AddDevice,     // the search for a new device, its profile names, the settings write, the search again
    Firmware,      // a whole upload: download mode, loader waits, erase polls, blocks, results, start-up
    FirmwareLoaderOrder, // the same with a loader that takes the configuration data before its record
    Count,
};

// The hardware the firmware drill's file fits.
inline constexpr int16_t kHardwareId = 0x1234;
inline constexpr int16_t kHardwareVersion = 2;
// A small firmware file with a configuration block and a main image, for that hardware.
std::vector<uint8_t> FirmwareFile();

// Runs one drill; true when its last operation succeeded. Aborts when a parser broke an invariant.
bool Run(Drill drill, const QString& firmwarePath);

} // namespace AnswerDrills
