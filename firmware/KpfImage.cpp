/*
 * Reads a firmware file into memory, cuts blocks out of it and checks them against the CRCs in its
 * header. Block bytes come through a ByteReader, so the same clipping and zero filling apply to an
 * open file and to contents in memory. The path-based check reads the file, then hands the bytes
 * to the in-memory check, which collects its findings in a report that is logged at the end. A
 * report starts as bad, and only a check that runs to its end can clear it, so early returns
 * refuse the file.
 */
#include "KpfImage.h"

#include "UtilsLibrary.h"
#include "ZubiError.h"
#include "basWinAPI.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr const char* kProcedure = "VerifyKpfIntegrity";

QString Line(const QString& text) {
    return QStringLiteral("VerifyKpfIntegrity: ") + text;
}

QString Hex(uint32_t value) {
    return QString::number(value, 16).toUpper();
}

// Clips the request to the span: with 10 bytes, offset 8 and length 5 give the last 2 bytes, and
// offset 10 gives none. Subtracting from the size, rather than adding to the offset, keeps the
// arithmetic from overflowing.
std::vector<uint8_t> ReadFromSpan(std::span<const uint8_t> file, int64_t offset, int32_t length) {
    if (offset < 0 || length <= 0 || offset >= static_cast<int64_t>(file.size())) {
        return {};
    }
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(file.size() - from, static_cast<std::size_t>(length));
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(from),
                                file.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The part of a block that its CRC is computed over at a time.
constexpr int32_t kCrcPart = 64 * 1024;

void CheckEntry(const KpfEntry& entry) {
    if (entry.Offset < 0) {
        throw ZubiError(63, QStringLiteral("negative block offset %1").arg(entry.Offset));
    }
    if (entry.Length < 0) {
        throw ZubiError(9, QStringLiteral("negative block length %1").arg(entry.Length));
    }
    // The sum is widened to 64 bits first, as two valid 32-bit values can overflow together:
    // offset 2147483000 with length 1000 ends at 2147484000, above the limit of 2147483647.
    if (static_cast<int64_t>(entry.Offset) + entry.Length > std::numeric_limits<int32_t>::max()) {
        throw ZubiError(6, QStringLiteral("block at offset %1 with length %2 overflows the file position")
                               .arg(entry.Offset)
                               .arg(entry.Length));
    }
}

} // namespace

namespace Kpf {

// Reads from an open file; a short read happens only at the end of the file.
ByteReader FileReader(QFile& file) {
    // The reader holds a reference to the file, not the file itself, so the QFile must stay open
    // and outlive it. Each call seeks first, so calls may come in any order but move the file's
    // position.
    return [&file](int64_t offset, int32_t length) {
        std::vector<uint8_t> out;
        if (length <= 0 || offset >= file.size()) {
            return out;
        }
        if (!file.seek(offset)) {
            throw ZubiError(63, QStringLiteral("cannot seek to %1: %2").arg(offset).arg(file.errorString()));
        }
        out.resize(static_cast<std::size_t>(length));
        const qint64 got = file.read(reinterpret_cast<char*>(out.data()), length);
        if (got < 0) {
            throw ZubiError(57, QStringLiteral("cannot read: %1").arg(file.errorString()));
        }
        // Cuts the buffer to what was read, so that callers can tell a short read by its size.
        out.resize(static_cast<std::size_t>(got));
        return out;
    };
}

ByteReader ContentsReader(std::span<const uint8_t> file) {
    return [file](int64_t offset, int32_t length) { return ReadFromSpan(file, offset, length); };
}

std::vector<uint8_t> ReadFile(const QString& path) {
    QFile file(path);
    OpenFile(file);
    const qint64 size = file.size();
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxFileSize) {
        throw ZubiError(7, QStringLiteral("'%1' holds %2 bytes: a firmware file may hold at most %3 bytes")
                               .arg(path)
                               .arg(size)
                               .arg(kMaxFileSize));
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    qint64 got = 0;
    // One read may return less than was asked for, so reading goes on from where the last one
    // ended. The size taken at the start bounds the loop even if the file grows meanwhile.
    while (got < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(bytes.data()) + got, size - got);
        if (n < 0) {
            throw ZubiError(57, QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
        }
        if (n == 0) {
            break; // cut short since it was opened: what was there is what was read
        }
        got += n;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// The span is valid only while some copy of the reading still holds the contents; a reading never
// made gives an empty span.
std::span<const uint8_t> FileReading::Bytes() const {
    return contents ? std::span<const uint8_t>(*contents) : std::span<const uint8_t>();
}

KpfHeader FileReading::Header() const {
    return ParseHeader(Bytes());
}

FileReading ReadOnce(const QString& path) {
    return FileReading{path, std::make_shared<const std::vector<uint8_t>>(ReadFile(path))};
}

std::vector<uint8_t> BlockBytes(const KpfEntry& entry, const ByteReader& read, int32_t from, int32_t count) {
    CheckEntry(entry);
    if (from < 0 || count < 0) {
        throw ZubiError(5, QStringLiteral("invalid part %1+%2 of a block").arg(from).arg(count));
    }
    // A part that starts past the block's end is moved to the end, which makes its size 0 and
    // skips the read. With Length 100000, from 65536 and count 65536 the part is 34464 bytes long.
    const int32_t start = std::min(from, entry.Length);
    const auto size = static_cast<std::size_t>(std::min<int64_t>(count, int64_t{entry.Length} - start));
    std::vector<uint8_t> part =
        size == 0 ? std::vector<uint8_t>() : read(int64_t{entry.Offset} + start, static_cast<int32_t>(size));
    part.resize(size, 0); // past the end of the file: zeros (and never more than was asked for)
    return part;
}

std::vector<uint8_t> BlockBytes(const KpfEntry& entry, const ByteReader& read) {
    return BlockBytes(entry, read, 0, entry.Length);
}

std::vector<uint8_t> BlockBytes(const KpfEntry& entry, std::span<const uint8_t> file) {
    return BlockBytes(entry, ContentsReader(file));
}

std::vector<uint8_t> ReadBlock(const QString& path, const KpfEntry& entry) {
    QFile file(path);
    OpenFile(file);
    return BlockBytes(entry, FileReader(file));
}

uint32_t BlockCrc(const std::vector<uint8_t>& block) {
    // An empty vector's data pointer may be null, so this case is answered without calling the CRC
    // routine.
    if (block.empty()) {
        return 0;
    }
    return UtilsLibrary::crc32_gen(block.data(), static_cast<int32_t>(block.size()));
}

uint32_t BlockCrc(const KpfEntry& entry, const ByteReader& read) {
    // Comes before the test for length 0, so that an empty block with a negative offset still
    // throws.
    CheckEntry(entry);
    if (entry.Length == 0) {
        return 0;
    }
    // The running value starts with all bits set, is carried from part to part and is inverted
    // once after the loop. Starting afresh or inverting for each part would give a different CRC.
    uint32_t crc = 0xFFFFFFFFu;
    // The step is cut to what remains, so the counter lands exactly on Length and cannot overflow
    // for a block near the 32-bit limit. A Length of 150000 gives parts at 0, 65536 and 131072,
    // the last step being 18928.
    for (int32_t from = 0; from < entry.Length; from += std::min(kCrcPart, entry.Length - from)) {
        const std::vector<uint8_t> part = BlockBytes(entry, read, from, kCrcPart);
        UtilsLibrary::crc32_rgen(part.data(), static_cast<int32_t>(part.size()), &crc);
    }
    return ~crc;
}

IntegrityReport CheckIntegrity(const QString& path, int64_t fileSize, const ByteReader& read) {
    IntegrityReport report;
    // The upper 32 bits count whole multiples of 4 GiB: a 5 GiB file gives 1 and is refused here,
    // before any read.
    const auto high = static_cast<int32_t>(static_cast<uint64_t>(fileSize) >> 32);
    if (high > 0) {
        report.errorLines << Line(
            QStringLiteral("the size of '%1' is waaay to large!  (size > %2 * 4GB)").arg(path).arg(high));
        return report;
    }
    // Sizes of 2 GiB and more count as negative, as the 32-bit size always has.
    const auto size = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(fileSize)));
    bool entryPresent = false;
    bool lengthFailure = false;
    bool crcFailure = false;
    bool emptyImage = false;
    try {
        std::vector<uint8_t> headerBytes = read(0, static_cast<int32_t>(kHeaderSize));
        const KpfHeader header = ParseHeader(headerBytes);
        const std::pair<const char*, const KpfEntry*> entries[] = {
            {"CNE", &header.CNE}, {"Image1", &header.Image1}, {"Image2", &header.Image2}};
        for (const auto& [name, entry] : entries) {
            // An offset of 0 marks an entry as absent, since the header itself lies at the start
            // of the file.
            if (entry->Offset == 0) {
                continue;
            }
            // Equality fails too, because a block with a positive offset and the file's full
            // length must run past its end. A shorter block that does so passes this test, and its
            // missing bytes enter the CRC as zeros.
            if (entry->Length >= size) {
                lengthFailure = true;
                report.errorLines << Line(
                    QStringLiteral("%1 length parameter exceeds file size! (len=%2, size=%3)")
                        .arg(QLatin1String(name))
                        .arg(entry->Length)
                        .arg(size));
                continue;
            }
            // The main image is sent whenever it is present: an empty one would leave the device in
            // its loader with nothing to take.
            if (entry == &header.Image1 && entry->Length == 0) {
                emptyImage = true;
                report.errorLines << Line(QStringLiteral("Image1 holds no bytes to send!"));
                continue;
            }
            // Set only after the tests above, so a file whose only entry failed one of them also
            // gets the line about containing no images.
            entryPresent = true;
            const uint32_t computed = BlockCrc(*entry, read);
            if (computed != entry->CRC) {
                crcFailure = true;
                report.errorLines << Line(
                    QStringLiteral("corrupt KPF!  Failed %1 CRC calculation (calculated=0x%2, header=0x%3)!")
                        .arg(QLatin1String(name), Hex(computed), Hex(entry->CRC)));
            }
        }
    } catch (const ZubiError& e) {
        // A block with a negative offset or length ends up here, thrown from the CRC computation.
        // Findings made before it stay in the report, and later entries are not checked.
        report.errorLines << basDebug::ErrorText(e.Number(), e.Description(), QLatin1String(kProcedure));
        return report;
    } catch (const std::bad_alloc&) {
        report.errorLines << basDebug::ErrorText(7, QStringLiteral("Out of memory"),
                                                 QLatin1String(kProcedure));
        return report;
    } catch (const std::exception& e) {
        report.errorLines << basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()),
                                                 QLatin1String(kProcedure));
        return report;
    }
    if (!entryPresent) {
        report.errorLines << Line(QStringLiteral("%1 contains no images!").arg(path));
    }
    report.bad = !entryPresent || lengthFailure || crcFailure || emptyImage;
    return report;
}

IntegrityReport CheckIntegrity(const QString& path, std::span<const uint8_t> file) {
    return CheckIntegrity(path, static_cast<int64_t>(file.size()), ContentsReader(file));
}

namespace {

// Hands back the report's verdict, where true means refused, so callers can log and return in one
// step.
bool Report(const IntegrityReport& report, const StatusDisplayer& display) {
    for (const QString& line : report.errorLines) {
        display(line, basDebug::ERROR);
    }
    return report.bad;
}

} // namespace

bool VerifyKpfIntegrity(const QString& filename, const StatusDisplayer& display) {
    IntegrityReport report;
    QString path = filename;
    if (!basWinAPI::FileExists(path)) {
        report.errorLines << Line(QStringLiteral("'%1' does not exist!").arg(path));
        return Report(report, display);
    }
    const int64_t fileSize = basWinAPI::GetFileLength(path);
    // The same test as the check's own: the high half of the size as a signed number.
    if (static_cast<int32_t>(static_cast<uint64_t>(fileSize) >> 32) > 0) {
        // Refused on its size alone; the file is not opened.
        return Report(CheckIntegrity(path, fileSize, [](int64_t, int32_t) { return std::vector<uint8_t>(); }),
                      display);
    }
    std::vector<uint8_t> contents;
    try {
        contents = ReadFile(path);
    } catch (const ZubiError& e) {
        report.errorLines << basDebug::ErrorText(e.Number(), e.Description(), QLatin1String(kProcedure));
        return Report(report, display);
    } catch (const std::bad_alloc&) {
        report.errorLines << basDebug::ErrorText(7, QStringLiteral("Out of memory"),
                                                 QLatin1String(kProcedure));
        return Report(report, display);
    }
    // From here the size is that of the bytes actually read, not the one looked up earlier, so a
    // file that changed in between is judged by what was read.
    return VerifyKpfIntegrity(path, contents, display);
}

bool VerifyKpfIntegrity(const QString& path, std::span<const uint8_t> file, const StatusDisplayer& display) {
    return Report(CheckIntegrity(path, file), display);
}

} // namespace Kpf
