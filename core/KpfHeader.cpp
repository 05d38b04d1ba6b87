/*
 * Turns the leading bytes of a firmware file into a KpfHeader and decides whether that file suits
 * a device. ReadHeaderFile opens through OpenFile, reads one block and passes what it got to
 * ParseHeader, which picks each field from its fixed position with the small decoding helpers.
 * Failed opens and reads leave as ZubiError, while the content itself is not judged until HasMagic
 * or HardwareFits is asked.
 */
#include "KpfHeader.h"

#include "RegularFile.h"
#include "ZubiError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

namespace {

// Each byte is widened before its shift, because a uint8_t would promote to signed int and a top
// byte of 0x80 or more would not fit after << 24. Bytes 10 27 00 00 give 0x2710, which is 10000.
uint32_t Le32(const std::array<uint8_t, Kpf::kHeaderSize>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t Le16(const std::array<uint8_t, Kpf::kHeaderSize>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

template <std::size_t N>
std::array<uint8_t, N> Bytes(const std::array<uint8_t, Kpf::kHeaderSize>& b, std::size_t at) {
    std::array<uint8_t, N> out{};
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

KpfEntry Entry(const std::array<uint8_t, Kpf::kHeaderSize>& b, std::size_t at) {
    KpfEntry entry;
    entry.Offset = static_cast<int32_t>(Le32(b, at));
    entry.Parameter = Bytes<4>(b, at + 4);
    entry.Length = static_cast<int32_t>(Le32(b, at + 8));
    entry.CRC = Le32(b, at + 12);
    return entry;
}

} // namespace

namespace Kpf {

KpfHeader ParseHeader(std::span<const uint8_t> bytes) {
    // The zeroed array makes every fixed position readable. With 40 input bytes, Reserved gets
    // four real bytes and eight zeros, and all three entries have Offset 0.
    std::array<uint8_t, kHeaderSize> b{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kHeaderSize), b.begin());
    KpfHeader header;
    header.Magic = Bytes<4>(b, 0);
    header.HeaderWord = Bytes<4>(b, 4);
    header.Date = Bytes<8>(b, 8);
    header.Time = Bytes<8>(b, 16);
    header.SWID = static_cast<int32_t>(Le32(b, 24));
    header.SoftwareVersion = static_cast<int32_t>(Le32(b, 28));
    header.HardwareID = static_cast<int16_t>(Le16(b, 32));
    header.HardwareVersion = static_cast<int16_t>(Le16(b, 34));
    header.Reserved = Bytes<12>(b, 36);
    header.Image1 = Entry(b, kImage1At);
    header.Image2 = Entry(b, kImage2At);
    header.CNE = Entry(b, kCneAt);
    return header;
}

bool HasMagic(const KpfHeader& header) {
    return header.Magic == kMagic;
}

void OpenFile(QFile& file) {
    const QString path = file.fileName();
    RegularFile opened = RegularFile::Open(path);
    if (!opened.IsOpen()) {
        // A missing file gets its own number, so a caller can tell it from every other failed
        // open.
        throw ZubiError(opened.Error() == ENOENT ? 53 : 75,
                        QStringLiteral("cannot open '%1': %2").arg(path, opened.Reason()));
    }
    // Unbuffered: a read takes no more from the file than it asks for.
    if (!opened.HandTo(file, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw ZubiError(75, QStringLiteral("cannot open '%1': %2").arg(path, file.errorString()));
    }
}

KpfHeader ReadHeaderFile(const QString& path) {
    QFile file(path);
    OpenFile(file);
    std::array<uint8_t, kHeaderSize> b{};
    const qint64 got = file.read(reinterpret_cast<char*>(b.data()), static_cast<qint64>(b.size()));
    if (got < 0) {
        throw ZubiError(57, QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
    }
    // A short read is no error: an empty file gives got = 0 and a header of zeros, which HasMagic
    // rejects.
    return ParseHeader(std::span<const uint8_t>(b.data(), static_cast<std::size_t>(got)));
}

// A file for hardware 5, version 3 fits a device 5 of version 2 or 3, but not of version 4.
bool HardwareFits(int32_t fileHardwareId, int32_t fileHardwareVersion, int32_t deviceHardwareId,
                  int32_t deviceHardwareVersion) {
    return fileHardwareId == deviceHardwareId && deviceHardwareVersion <= fileHardwareVersion;
}

bool HardwareFits(const KpfHeader& header, int32_t deviceHardwareId, int32_t deviceHardwareVersion) {
    return HardwareFits(header.HardwareID, header.HardwareVersion, deviceHardwareId, deviceHardwareVersion);
}

} // namespace Kpf
