#pragma once

#include "KpfHeader.h"
#include "basDebug.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// The integrity check of a firmware file and the block bytes that the check and the upload share.
namespace Kpf {

// Reads up to `length` bytes at `offset` of a file's contents; returns fewer only at the end of the
// file. Throws ZubiError when the contents cannot be read.
using ByteReader = std::function<std::vector<uint8_t>(int64_t offset, int32_t length)>;

// The bytes of one block: Length bytes from Offset, where bytes past the end of the file count as
// zero. Throws ZubiError for a negative Offset or Length, or a block whose end lies beyond what a
// 32-bit file position can address. The integrity check and the upload both take blocks from here,
// so a block the check accepted is sent byte for byte as it was checked.
std::vector<uint8_t> BlockBytes(const KpfEntry& entry, const ByteReader& read);
std::vector<uint8_t> BlockBytes(const KpfEntry& entry, std::span<const uint8_t> file);
// Bytes [from, from + count) of a block, clipped to its Length, by the same rules: the upload cuts
// its frames this way without holding a whole block.
std::vector<uint8_t> BlockBytes(const KpfEntry& entry, const ByteReader& read, int32_t from, int32_t count);
// A reader over a file the caller holds open (read-only).
ByteReader FileReader(QFile& file);
// A reader over a file's contents held in memory; the span must outlive it.
ByteReader ContentsReader(std::span<const uint8_t> file);
// The same from a file on disk (opened read-only for this call).
std::vector<uint8_t> ReadBlock(const QString& path, const KpfEntry& entry);

// The largest firmware file the program reads. The check and the upload hold the file in memory once,
// and what passed the check is what is sent; a device of this kind keeps far less than this in its
// flash, so a larger file is refused before it is read.
constexpr int64_t kMaxFileSize = int64_t{64} << 20;

// Reads a whole firmware file through one open handle (see OpenFile): never more than its size, and
// nothing of a file larger than kMaxFileSize. Throws ZubiError when it cannot be opened or read, or
// is too large.
std::vector<uint8_t> ReadFile(const QString& path);

// One reading of a firmware file: its name as given and its bytes as they were read then. An upload
// reads its file once and hands this on; every check, decision, start record and data frame after
// comes from these bytes, so a file replaced or removed since changes nothing. Copies share the
// bytes, which are never copied themselves: an upload holds the file in memory once.
struct FileReading {
    QString path;
    std::shared_ptr<const std::vector<uint8_t>> contents;

    // False for a reading never made.
    bool Held() const { return contents != nullptr; }
    std::span<const uint8_t> Bytes() const;
    KpfHeader Header() const;
};
// Reads the file (ReadFile) and keeps its bytes. Throws as ReadFile does.
FileReading ReadOnce(const QString& path);

// CRC-32 of a block as the header stores it (the utility library's crc32_gen; 0 for no bytes).
uint32_t BlockCrc(const std::vector<uint8_t>& block);
// The same for a block read in parts, so that no block is ever held whole beside its file. Throws
// ZubiError as BlockBytes does.
uint32_t BlockCrc(const KpfEntry& entry, const ByteReader& read);

struct IntegrityReport {
    bool bad = true;        // true when the file must be refused
    QStringList errorLines; // in the order found; each is logged at ERROR by the caller
};

// The check over a file's contents. `fileSize` is the file's 64-bit size; `read` gives its bytes.
IntegrityReport CheckIntegrity(const QString& path, int64_t fileSize, const ByteReader& read);
// The same over contents held in memory (the size is the span's).
IntegrityReport CheckIntegrity(const QString& path, std::span<const uint8_t> file);

// The check of a file on disk, every finding logged at ERROR through `display` (the firmware
// wizard's own wrapper). Returns true when the file is BAD, false when it passed. The file is read
// once (ReadFile).
bool VerifyKpfIntegrity(const QString& path, const StatusDisplayer& display);
// The same over a file's contents already read (the upload checks the bytes it then sends).
bool VerifyKpfIntegrity(const QString& path, std::span<const uint8_t> file, const StatusDisplayer& display);

} // namespace Kpf
