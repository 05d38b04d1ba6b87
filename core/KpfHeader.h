#pragma once

#include <QFile>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One block of a firmware file as its header entry describes it.
struct KpfEntry {
    int32_t Offset = 0; // 0: no such block
    std::array<uint8_t, 4> Parameter{};
    int32_t Length = 0;
    uint32_t CRC = 0;
};

// The 96-byte header at the start of a firmware (.kpf) file. Multi-byte numbers are little-endian.
struct KpfHeader {
    std::array<uint8_t, 4> Magic{};
    std::array<uint8_t, 4> HeaderWord{};
    std::array<uint8_t, 8> Date{}; // YYYYMMDD
    std::array<uint8_t, 8> Time{}; // HHMMSS and two bytes nobody reads
    int32_t SWID = 0;
    int32_t SoftwareVersion = 0;
    int16_t HardwareID = 0;
    int16_t HardwareVersion = 0;
    std::array<uint8_t, 12> Reserved{};
    KpfEntry Image1;
    KpfEntry Image2;
    KpfEntry CNE;
};

// The header layout, the reading rule every reader follows and the hardware-fit rule. The header
// lives in the core because the command line's /D option reads it at start-up; the integrity check
// and block reading for the upload sit with the firmware code.
namespace Kpf {

constexpr std::size_t kHeaderSize = 96;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kImage1At = 48;
constexpr std::size_t kImage2At = 64;
constexpr std::size_t kCneAt = 80;
constexpr std::array<uint8_t, 4> kMagic = {0x6B, 0x51, 0x78, 0x56}; // "kQxV"

// Parses a header from the first bytes of a file; bytes missing at the end read as zero, so any
// input, however short, gives a header.
KpfHeader ParseHeader(std::span<const uint8_t> bytes);
bool HasMagic(const KpfHeader& header);

// Opens a firmware file read-only. Only a regular file is opened, judged by what the open reached: a
// folder, a pipe or a device (a terminal, say) is refused, and the open never waits on one. Throws
// ZubiError when it fails.
void OpenFile(QFile& file);

// Reads the header of a file by the reading rule: the first 96 bytes, read-only, missing bytes zero.
// Throws ZubiError when the file cannot be opened or read (a folder, no permission, no file).
KpfHeader ReadHeaderFile(const QString& path);

// A file fits a device when its hardware identifier equals the device's and the device's hardware
// version is at most the file's; the header fields count as signed 16-bit values. The device
// reports -1 for an identifier or version it did not send.
bool HardwareFits(int32_t fileHardwareId, int32_t fileHardwareVersion, int32_t deviceHardwareId,
                  int32_t deviceHardwareVersion);
bool HardwareFits(const KpfHeader& header, int32_t deviceHardwareId, int32_t deviceHardwareVersion);

} // namespace Kpf
