/*
 * Checks how firmware files are verified and how their headers and blocks are read, using files a
 * builder makes in memory. A table of corruption cases gives the verdict and the exact error lines
 * for each file. It runs once on the bytes and once on files on disk, so both paths are held to
 * the same answers. Other tests feed a counting reader with sizes too big to build, or read a
 * block in pieces. The rest put folders, pipes, devices, locked or oversized files in a firmware
 * file's place and expect a refusal, with a watchdog to notice a read that waits.
 */
#include "FifoWatchdog.h"
#include "KpfBuilder.h"
#include "KpfHeader.h"
#include "KpfImage.h"
#include "LogRecorder.h"
#include "ZubiError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using B = KpfBuilder;
const QString kPath = QStringLiteral("/fw/test.kpf");

// Upper case and without leading zeros, as the log line has it: a CRC of 0x12 is written 12, not
// 00000012.
QString Hex(uint32_t v) {
    return QString::number(v, 16).toUpper();
}
// The expected line when a block's length is not below the file size; equal counts as too long as
// well. Both numbers are 64 bits wide and signed, so a size that came out negative prints with its
// sign.
QString LengthLine(const char* e, int64_t len, int64_t size) {
    return QStringLiteral("VerifyKpfIntegrity: %1 length parameter exceeds file size! (len=%2, size=%3)")
        .arg(QLatin1String(e))
        .arg(len)
        .arg(size);
}
// The calculated value comes first and the header's second. Both are uint32_t, so swapped
// arguments would compile and show up only as a failed comparison.
QString CrcLine(const char* e, uint32_t computed, uint32_t stored) {
    return QStringLiteral(
               "VerifyKpfIntegrity: corrupt KPF!  Failed %1 CRC calculation (calculated=0x%2, header=0x%3)!")
        .arg(QLatin1String(e), Hex(computed), Hex(stored));
}
// The default is the path CorruptionTable hands to CheckIntegrity. On disk the path differs, which
// is why that test makes its lines anew instead of taking them from the table.
QString NoImages(const QString& path = kPath) {
    return QStringLiteral("VerifyKpfIntegrity: %1 contains no images!").arg(path);
}

QString EmptyImage() {
    return QStringLiteral("VerifyKpfIntegrity: Image1 holds no bytes to send!");
}

// A file together with what the check must say about it. The lines stand in the order they are
// reported: CNE, Image1, Image2, and the one about no images last. A file that passes has an empty
// list.
struct Outcome {
    std::vector<uint8_t> file;
    bool bad;
    QStringList lines;
};

// make builds the file when a test asks for it, so no case sees the changes another one made to
// its builder.
struct CorruptionCase {
    const char* name;
    std::function<Outcome()> make;
};

// With the 96-byte header the blocks lie at 96 (Image1, 300 bytes), 396 (Image2, 40 bytes) and 436
// (CNE, 64 bytes), which makes a file of 500 bytes. This is the order in the file; the check
// examines CNE first.
B ThreeBlocks() {
    B b;
    b.Block(B::Image1, B::Pattern(300, 1))
        .Block(B::Image2, B::Pattern(40, 2))
        .Block(B::CNE, B::Pattern(64, 3));
    return b;
}

// Used by both the in-memory and the on-disk test, so a case added here is checked on both paths.
// The lines must match in full and in order, with none left over.
const CorruptionCase kCases[] = {
    {"three good blocks pass",
     [] {
         return Outcome{ThreeBlocks().Bytes(), false, {}};
     }},
    {"only a good CNE block passes",
     [] {
         return Outcome{B().Block(B::CNE, B::Pattern(50, 9)).Bytes(), false, {}};
     }},
    {"bad magic is not this check's concern",
     [] {
         B b = ThreeBlocks();
         b.Header().Magic = {'k', 'Q', 'x', 'W'};
         return Outcome{b.Bytes(), false, {}};
     }},
    {"wrong CNE CRC",
     [] {
         B b = ThreeBlocks();
         // The good CRC is copied before the entry changes, because the line quotes both: the
         // block's bytes are untouched, so the calculated value stays good and the header's is the
         // altered one.
         const uint32_t good = b.Entry(B::CNE).CRC;
         b.Entry(B::CNE).CRC ^= 0x80000000u;
         return Outcome{b.Bytes(), true, {CrcLine("CNE", good, good ^ 0x80000000u)}};
     }},
    {"wrong Image1 CRC",
     [] {
         B b = ThreeBlocks();
         const uint32_t good = b.Entry(B::Image1).CRC;
         b.Entry(B::Image1).CRC = 0x12;
         return Outcome{b.Bytes(), true, {CrcLine("Image1", good, 0x12)}};
     }},
    {"wrong Image2 CRC fails although Image2 is never sent",
     [] {
         B b = ThreeBlocks();
         const uint32_t good = b.Entry(B::Image2).CRC;
         b.Entry(B::Image2).CRC = good + 1;
         return Outcome{b.Bytes(), true, {CrcLine("Image2", good, good + 1)}};
     }},
    {"a corrupted block byte shows as a CRC failure",
     [] {
         B b = ThreeBlocks();
         std::vector<uint8_t> file = b.Bytes();
         const uint32_t stored = b.Entry(B::Image1).CRC;
         std::vector<uint8_t> block(file.begin() + b.Entry(B::Image1).Offset,
                                    file.begin() + b.Entry(B::Image1).Offset + b.Entry(B::Image1).Length);
         // Byte 17 of the block is byte 96 + 17 = 113 of the file. The same flip in both copies
         // gives the CRC the check must calculate, while the header keeps the old one.
         block[17] ^= 1;
         file[static_cast<std::size_t>(b.Entry(B::Image1).Offset) + 17] ^= 1;
         return Outcome{file, true, {CrcLine("Image1", B::Crc32(block), stored)}};
     }},
    {"CNE CRC wrong, Image1 length equal to the file size, Image2 still examined",
     [] {
         B b = ThreeBlocks();
         const std::size_t size = b.Bytes().size();
         const uint32_t cne = b.Entry(B::CNE).CRC;
         const uint32_t img2 = b.Entry(B::Image2).CRC;
         b.Entry(B::CNE).CRC = 0;
         // The size is 500, so a length of 500 is refused although it does not exceed it. The
         // failure skips this block's CRC but not the Image2 check after it.
         b.Entry(B::Image1).Length = static_cast<int32_t>(size);
         b.Entry(B::Image2).CRC = 1;
         return Outcome{b.Bytes(),
                        true,
                        {CrcLine("CNE", cne, 0),
                         LengthLine("Image1", static_cast<int64_t>(size), static_cast<int64_t>(size)),
                         CrcLine("Image2", img2, 1)}};
     }},
    {"lengths past the end of the file fail and then nothing counts as present",
     [] {
         B b;
         b.Block(B::CNE, B::Pattern(10, 1)).Block(B::Image1, B::Pattern(10, 2));
         // Both lengths are beyond the 116 bytes of the file. A block refused for its length does
         // not count as present, so the line about no images follows; a block with a wrong CRC
         // does count, as the case with 30 missing bytes shows.
         b.Entry(B::CNE).Length = 100000;
         b.Entry(B::Image1).Length = INT32_MAX;
         const int64_t size = static_cast<int64_t>(b.Bytes().size());
         return Outcome{b.Bytes(),
                        true,
                        {LengthLine("CNE", 100000, size), LengthLine("Image1", INT32_MAX, size), NoImages()}};
     }},
    {"a block running past the end counts the missing bytes as zero",
     [] {
         B b;
         b.Block(B::Image1, B::Pattern(100, 5));
         std::vector<uint8_t> file = b.Bytes();
         // The file shrinks from 196 to 166 bytes. A length of 100 is still below that, so the
         // length test lets the block through, and it is read as 70 real bytes and 30 zeros.
         file.resize(file.size() - 30); // the last 30 bytes of the block are gone
         std::vector<uint8_t> asRead = B::Pattern(100, 5);
         std::fill(asRead.end() - 30, asRead.end(), 0);
         const uint32_t made = B::Crc32(B::Pattern(100, 5));
         return Outcome{file, true, {CrcLine("Image1", B::Crc32(asRead), made)}};
     }},
    {"a block past the end passes when its CRC was made over the zeros",
     [] {
         B b;
         b.Block(B::Image1, B::Pattern(100, 5)).Tail(200); // 396 bytes
         const std::vector<uint8_t> file = b.Bytes();
         // The block would end at 480 in a file of 396 bytes. The length alone is compared with
         // the file size, not offset plus length, so the CRC decides here.
         b.Entry(B::Image1).Offset = 380; // 16 bytes of the file, then 84 zeros
         std::vector<uint8_t> asRead(file.begin() + 380, file.end());
         asRead.resize(100, 0);
         b.Entry(B::Image1).CRC = B::Crc32(asRead);
         return Outcome{b.Bytes(), false, {}};
     }},
    {"negative offset is refused",
     [] {
         B b = ThreeBlocks();
         // A negative offset ends the check with a numbered error in place of a length or CRC
         // line. CNE was examined before it and is good, so it adds no line.
         b.Entry(B::Image1).Offset = -4;
         return Outcome{
             b.Bytes(), true, {QStringLiteral("Error #63: negative block offset -4 in VerifyKpfIntegrity")}};
     }},
    {"negative length is refused and stops the check",
     [] {
         B b = ThreeBlocks();
         // CNE is examined first, so the check ends before Image2. If it went on, the spoiled CRC
         // below would add a second line.
         b.Entry(B::CNE).Length = -1;
         b.Entry(B::Image2).CRC = 0; // never reached
         return Outcome{
             b.Bytes(), true, {QStringLiteral("Error #9: negative block length -1 in VerifyKpfIntegrity")}};
     }},
    {"an offset whose block end overflows a 32-bit position is refused",
     [] {
         B b = ThreeBlocks();
         // INT32_MAX - 10 is 2147483637, and 40 more is 2147483677, which is 30 above the largest
         // signed 32-bit number. The length test would not catch this, as 40 is far below the file
         // size.
         b.Entry(B::Image2).Offset = INT32_MAX - 10;
         return Outcome{
             b.Bytes(),
             true,
             {QStringLiteral("Error #6: block at offset 2147483637 with length 40 overflows the file "
                             "position in VerifyKpfIntegrity")}};
     }},
    {"a file shorter than the header has no images",
     [] {
         std::vector<uint8_t> file = ThreeBlocks().Bytes();
         file.resize(40); // every entry lies past the end and reads as absent
         return Outcome{file, true, {NoImages()}};
     }},
    {"an empty file has no images",
     [] {
         return Outcome{{}, true, {NoImages()}};
     }},
    {"an empty block with CRC 0 passes",
     [] {
         B b;
         // An empty CNE block still counts as present, so there is no line about missing images.
         // The CRC over no bytes is 0, and Tail lets the file go on past the block's offset.
         b.Block(B::CNE, {}).Tail(4);
         return Outcome{b.Bytes(), false, {}};
     }},
    {"an empty main image is refused: the upload would have nothing to send",
     [] {
         B b;
         // The good CNE block does not save the file, but it does count as present, so the line
         // about no images stays away.
         b.Block(B::CNE, B::Pattern(50, 9)).Block(B::Image1, {}).Tail(4);
         return Outcome{b.Bytes(), true, {EmptyImage()}};
     }},
    {"an empty main image alone is no image either",
     [] {
         B b;
         // Unlike an empty CNE block, an empty Image1 does not count as present, so both lines
         // come, the one about the empty image first.
         b.Block(B::Image1, {}).Tail(4);
         return Outcome{b.Bytes(), true, {EmptyImage(), NoImages()}};
     }},
    {"an empty block with any other CRC fails, computed 0",
     [] {
         B b;
         b.Block(B::CNE, {}).Tail(4);
         b.Entry(B::CNE).CRC = 0xFFFFFFFFu;
         return Outcome{b.Bytes(), true, {CrcLine("CNE", 0, 0xFFFFFFFFu)}};
     }},
};

// No file exists at kPath; the path serves the messages and the bytes are passed in. EXPECT lets
// the loop go on, so one failing case does not hide the next.
TEST(KpfIntegrity, CorruptionTable) {
    for (const CorruptionCase& c : kCases) {
        const Outcome expected = c.make();
        const Kpf::IntegrityReport report = Kpf::CheckIntegrity(kPath, expected.file);
        EXPECT_EQ(report.bad, expected.bad) << c.name;
        EXPECT_EQ(report.errorLines, expected.lines) << c.name;
    }
}

// CheckIntegrity gets a size and a reader here instead of bytes, so sizes no test could hold in
// memory can be tried. reads counts the calls of the reader.
TEST(KpfIntegrity, SizesOf2GiBAndMoreCountNegativeAnd4GiBIsRefusedUnread) {
    int reads = 0;
    const std::vector<uint8_t> header = ThreeBlocks().Bytes();
    const Kpf::ByteReader reader = [&](int64_t offset, int32_t length) {
        ++reads;
        // The header is the one real part of this imagined file. A read at another offset would
        // get zeros and raise the count.
        return offset == 0
                   ? std::vector<uint8_t>(header.begin(), header.begin() + std::min<int32_t>(length, 96))
                   : std::vector<uint8_t>(static_cast<std::size_t>(length), 0);
    };
    const int64_t threeGiB = int64_t{3} << 30;
    // 3 GiB is 3221225472, or C0000000 hex, which as a signed 32-bit number is -1073741824. The
    // lengths 64, 300 and 40 are all greater than that, so the blocks fail on length and none is
    // read.
    const auto negative = static_cast<int32_t>(static_cast<uint32_t>(threeGiB));
    Kpf::IntegrityReport report = Kpf::CheckIntegrity(kPath, threeGiB, reader);
    EXPECT_TRUE(report.bad);
    EXPECT_EQ(report.errorLines,
              (QStringList{LengthLine("CNE", 64, negative), LengthLine("Image1", 300, negative),
                           LengthLine("Image2", 40, negative), NoImages()}));
    EXPECT_EQ(reads, 1); // the header only

    reads = 0;
    // The 9 in the message is the size divided by 4 GiB, with the 5 spare bytes dropped. This
    // refusal comes before the header is read, so the count stays 0.
    report = Kpf::CheckIntegrity(kPath, (int64_t{9} << 32) + 5, reader);
    EXPECT_TRUE(report.bad);
    EXPECT_EQ(report.errorLines,
              QStringList{QStringLiteral(
                  "VerifyKpfIntegrity: the size of '/fw/test.kpf' is waaay to large!  (size > 9 * 4GB)")});
    EXPECT_EQ(reads, 0);
}

// The upload must send the very bytes the CRC was made over, including the zeros that stand for a
// cut end. The block taken whole from memory is compared with the same block read from disk in
// pieces.
TEST(KpfBlocks, UploadGetsTheBytesTheCheckAccepted) {
    B b;
    b.Block(B::Image1, B::Pattern(100, 5));
    std::vector<uint8_t> file = b.Bytes();
    // The file now ends 70 bytes into the block, while the header entry still says 100.
    file.resize(file.size() - 30);
    const std::vector<uint8_t> block = Kpf::BlockBytes(b.Entry(B::Image1), file);
    ASSERT_EQ(block.size(), 100u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 70, B::Pattern(100, 5).begin()));
    EXPECT_TRUE(std::all_of(block.begin() + 70, block.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Kpf::BlockCrc(block), B::Crc32(block));

    // Cut in frames, as the upload does, the block is the same bytes.
    QTemporaryDir dir;
    QFile disk(dir.filePath(QStringLiteral("b.kpf")));
    ASSERT_TRUE(disk.open(QIODevice::ReadWrite));
    disk.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
    const Kpf::ByteReader reader = Kpf::FileReader(disk);
    std::vector<uint8_t> framed;
    // The frames start at 0, 33, 66 and 99 and hold 33, 33, 33 and 1 bytes. The third crosses the
    // cut at 70, so it has 4 real bytes and 29 zeros.
    for (int32_t from = 0; from < 100; from += 33) {
        const std::vector<uint8_t> frame = Kpf::BlockBytes(b.Entry(B::Image1), reader, from, 33);
        EXPECT_EQ(frame.size(), static_cast<std::size_t>(std::min(33, 100 - from)));
        framed.insert(framed.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(framed, block);
    // A start at the block's end gives no bytes and no error: the padding with zeros stops at the
    // block's length.
    EXPECT_TRUE(Kpf::BlockBytes(b.Entry(B::Image1), reader, 100, 10).empty());

    // An offset past the end of the file still gives the full length in zeros; a negative one
    // throws instead.
    KpfEntry beyond{1000000, {}, 8, 0};
    EXPECT_EQ(Kpf::BlockBytes(beyond, file), std::vector<uint8_t>(8, 0));
    KpfEntry negative{-1, {}, 8, 0};
    EXPECT_THROW(Kpf::BlockBytes(negative, file), ZubiError);
}

TEST(KpfHeader, FieldsAreReadLittleEndianAndSigned) {
    B b = ThreeBlocks();
    b.Header().SWID = -1;
    b.Header().SoftwareVersion = 0x01020304;
    // As signed 16-bit numbers FFFF hex is -1 and 8001 hex is 32769 - 65536 = -32767.
    b.Hardware(static_cast<int16_t>(0xFFFF), static_cast<int16_t>(0x8001));
    b.Header().Date = {'2', '0', '2', '6', '1', '2', '1', '6'};
    const std::vector<uint8_t> bytes = b.Bytes();
    const KpfHeader h = Kpf::ParseHeader(bytes);
    EXPECT_TRUE(Kpf::HasMagic(h));
    EXPECT_EQ(h.SWID, -1);
    EXPECT_EQ(h.SoftwareVersion, 0x01020304);
    EXPECT_EQ(h.HardwareID, -1);
    EXPECT_EQ(h.HardwareVersion, -32767);
    EXPECT_EQ(h.Date, b.Header().Date);
    EXPECT_EQ(h.Image1.Offset, 96);
    EXPECT_EQ(h.Image1.Length, 300);
    EXPECT_EQ(h.CNE.CRC, b.Entry(B::CNE).CRC);
    // The hardware ID takes bytes 32 and 33 and the version 34 and 35, low byte first, so the 80
    // of 8001 hex comes last.
    EXPECT_EQ(bytes[32], 0xFF);
    EXPECT_EQ(bytes[35], 0x80);

    // A short file: what is missing reads as zero.
    const KpfHeader shortHeader = Kpf::ParseHeader(std::span<const uint8_t>(bytes.data(), 34));
    EXPECT_EQ(shortHeader.HardwareID, -1);
    EXPECT_EQ(shortHeader.HardwareVersion, 0);
    EXPECT_EQ(shortHeader.CNE.Offset, 0);
}

// The ids must be equal and the file's version must not be below the device's: version 3 fits
// devices at 3 and 2, not at 4. The device's -1 needs no special case, since 3 is above it and
// 8000 hex, which is -32768, is below it.
TEST(KpfHeader, HardwareFitRule) {
    struct Fit {
        int16_t fileId, fileVersion;
        int32_t deviceId, deviceVersion;
        bool fits;
    } cases[] = {
        {7, 3, 7, 3, true},
        {7, 3, 7, 2, true},
        {7, 3, 7, 4, false},
        {7, 3, 8, 1, false},
        {7, 3, 7, -1, true},  // version not reported
        {-1, 3, -1, 0, true}, // only an FFFF file fits a device without an id
        {7, 3, -1, 0, false},
        {7, static_cast<int16_t>(0x8000), 7, 0, false}, // a version of 8000 hex counts negative
        {7, static_cast<int16_t>(0x8000), 7, -1, false},
    };
    for (const Fit& f : cases) {
        B b;
        b.Hardware(f.fileId, f.fileVersion);
        const KpfHeader h = Kpf::ParseHeader(b.Bytes());
        EXPECT_EQ(Kpf::HardwareFits(h, f.deviceId, f.deviceVersion), f.fits)
            << f.fileId << " " << f.fileVersion << " " << f.deviceId << " " << f.deviceVersion;
    }
}

// display reports into the log that the recorder gathers, so the tests can compare the lines as
// well as the return value. Each test has a fixture and a temporary folder of its own.
class KpfFiles : public ::testing::Test {
protected:
    // WriteOnly empties an existing file, so a loop can reuse a name without old bytes staying
    // behind a shorter content. The file is closed on return, before the path is read.
    QString Write(const QString& name, const std::vector<uint8_t>& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    QTemporaryDir dir;
    LogRecorder log;
    StatusDisplayer display{QStringLiteral("frmFirmwareWizard")};
};

TEST_F(KpfFiles, FileOnDiskGivesTheSameVerdictAndLinesAsItsBytes) {
    for (const CorruptionCase& c : kCases) {
        const Outcome expected = c.make();
        const QString path = Write(QStringLiteral("f.kpf"), expected.file);
        // Lines of the case before would otherwise be counted with this one's.
        log.lines.clear();
        EXPECT_EQ(Kpf::VerifyKpfIntegrity(path, display), expected.bad) << c.name;
        // Made again with the real path, since the line about no images contains it and the
        // table's own lines have kPath.
        QStringList lines = Kpf::CheckIntegrity(path, expected.file).errorLines;
        EXPECT_EQ(log.Messages(basDebug::ERROR), std::vector<QString>(lines.begin(), lines.end())) << c.name;
        for (const auto& line : log.lines) {
            EXPECT_EQ(line.module, QStringLiteral("frmFirmwareWizard"));
        }
    }
}

TEST_F(KpfFiles, MissingFileFolderAndHugeSparseFile) {
    const QString missing = dir.filePath(QStringLiteral("none.kpf"));
    EXPECT_TRUE(Kpf::VerifyKpfIntegrity(missing, display));
    EXPECT_EQ(log.Messages(),
              std::vector<QString>{QStringLiteral("VerifyKpfIntegrity: '%1' does not exist!").arg(missing)});

    log.lines.clear();
    // A folder does exist, so it gets past the first question and fails later with a numbered
    // error. The number and the reason in between are left open here.
    EXPECT_TRUE(Kpf::VerifyKpfIntegrity(dir.path(), display));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].message.startsWith(QStringLiteral("Error #")))
        << log.lines[0].message.toStdString();
    EXPECT_TRUE(log.lines[0].message.endsWith(QStringLiteral(" in VerifyKpfIntegrity")));

    // Sparse files: no disk space is used for the hole.
    const QString huge = Write(QStringLiteral("huge.kpf"), ThreeBlocks().Bytes());
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A size of 4 GiB + 1 holds 4 GiB once, hence the 1 in the message. The header and blocks at
    // the start stay good, so the size is the one ground for refusal.
    if (!f.resize((int64_t{4} << 30) + 1)) {
        GTEST_SKIP() << "no sparse files here";
    }
    f.close();
    log.lines.clear();
    EXPECT_TRUE(Kpf::VerifyKpfIntegrity(huge, display));
    EXPECT_EQ(log.Messages(),
              std::vector<QString>{
                  QStringLiteral("VerifyKpfIntegrity: the size of '%1' is waaay to large!  (size > 1 * 4GB)")
                      .arg(huge)});
}

TEST_F(KpfFiles, PipesAndDevicesAreRefusedNotWaitedOn) {
    // Opening a pipe for reading waits for a writer; a reader that did would hang the program.
    const QString pipe = dir.filePath(QStringLiteral("pipe.kpf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // It has to stand before the first attempt on the pipe and live until Fired is asked at the
    // end.
    const FifoWatchdog watchdog(pipe, std::chrono::seconds(3));
    EXPECT_TRUE(Kpf::VerifyKpfIntegrity(pipe, display));
    EXPECT_EQ(log.Messages(basDebug::ERROR),
              std::vector<QString>{QStringLiteral("Error #75: cannot open '%1': not a regular file in "
                                                  "VerifyKpfIntegrity")
                                       .arg(pipe)});
    // VerifyKpfIntegrity turns the refusal into a log line and returns true; the reading functions
    // throw it to their caller.
    EXPECT_THROW(Kpf::ReadHeaderFile(pipe), ZubiError);
    EXPECT_THROW(Kpf::ReadBlock(pipe, KpfEntry{96, {}, 4, 0}), ZubiError);
    EXPECT_THROW(Kpf::ReadHeaderFile(QStringLiteral("/dev/null")), ZubiError);
    EXPECT_FALSE(watchdog.Fired()) << "waited on the pipe";
}

// Whatever stands in a firmware file's place, no reader waits on it or reads more than a regular file
// holds: a folder, a pipe (its open waits for a writer), a device (endless) are refused, also behind a
// link, as are a file this account may not read and a missing one; each with the reason.
TEST_F(KpfFiles, OnlyARegularFileIsReadAndNothingWaits) {
    const QString pipe = dir.filePath(QStringLiteral("pipe.kpf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.kpf"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString toPipe = dir.filePath(QStringLiteral("to-pipe.kpf"));
    ASSERT_TRUE(QFile::link(pipe, toPipe));
    const QString toZero = dir.filePath(QStringLiteral("zero.kpf"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), toZero));
    const QString notRegular = QStringLiteral("not a regular file");
    struct Case {
        const char* name;
        QString path;
        QString reason;
    };
    std::vector<Case> cases = {
        {"a folder", folder, notRegular},
        {"a pipe", pipe, notRegular},
        {"a link to a pipe", toPipe, notRegular},
        {"a link to a device", toZero, notRegular},
        {"a device", QStringLiteral("/dev/null"), notRegular},
        {"a missing file", dir.filePath(QStringLiteral("none.kpf")),
         QStringLiteral("No such file or directory")},
    };
    if (::geteuid() != 0) { // root reads every file; the end-to-end run covers another account
        const QString locked = Write(QStringLiteral("locked.kpf"), ThreeBlocks().Bytes());
        // With no permission left, the open itself fails for an ordinary account.
        ASSERT_TRUE(QFile::setPermissions(locked, {}));
        cases.push_back({"a file this account may not read", locked, QStringLiteral("Permission denied")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FifoWatchdog watchdog(pipe, std::chrono::seconds(3));
        const QString refusal = QStringLiteral("cannot open '%1': %2").arg(c.path, c.reason);
        try {
            Kpf::ReadFile(c.path);
            // Reached only when the call came back without throwing, so a read that succeeds fails
            // the test.
            ADD_FAILURE() << "read";
        } catch (const ZubiError& e) {
            EXPECT_EQ(e.Description(), refusal);
        }
        try {
            Kpf::ReadHeaderFile(c.path);
            ADD_FAILURE() << "header read";
        } catch (const ZubiError& e) {
            EXPECT_EQ(e.Description(), refusal);
        }
        // The return value alone is compared here, because the check words a missing file
        // differently from the readers.
        EXPECT_TRUE(Kpf::VerifyKpfIntegrity(c.path, display));
        EXPECT_FALSE(watchdog.Fired()) << "waited on the pipe";
    }
}

// The check and the upload hold the file once in memory: up to the limit it is read whole, beyond it
// refused unread, with its size and the limit.
TEST_F(KpfFiles, AFileLargerThanTheLimitIsRefusedUnread) {
    const std::vector<uint8_t> bytes = ThreeBlocks().Bytes();
    // The limit itself must pass and one byte more must not, which fixes the comparison on both
    // sides. The second round writes the small file again before it grows.
    for (const int64_t size : {Kpf::kMaxFileSize, Kpf::kMaxFileSize + 1}) {
        SCOPED_TRACE(size);
        const QString path = Write(QStringLiteral("big.kpf"), bytes);
        QFile file(path);
        // The blocks lie in the first 500 bytes, so the zeros added behind them enter no CRC and
        // the file at the limit stays good.
        ASSERT_TRUE(file.resize(size)); // sparse: no disk space for the hole
        log.lines.clear();
        if (size <= Kpf::kMaxFileSize) {
            EXPECT_FALSE(Kpf::VerifyKpfIntegrity(path, display));
            EXPECT_EQ(static_cast<int64_t>(Kpf::ReadFile(path).size()), size);
            continue;
        }
        EXPECT_TRUE(Kpf::VerifyKpfIntegrity(path, display));
        EXPECT_EQ(log.Messages(),
                  std::vector<QString>{QStringLiteral("Error #7: '%1' holds %2 bytes: a firmware "
                                                      "file may hold at most %3 bytes in "
                                                      "VerifyKpfIntegrity")
                                           .arg(path)
                                           .arg(size)
                                           .arg(Kpf::kMaxFileSize)});
        EXPECT_THROW(Kpf::ReadFile(path), ZubiError);
    }
}

TEST_F(KpfFiles, ReadBlockAndHeaderFromDisk) {
    B b = ThreeBlocks();
    b.Hardware(0x1234, 5);
    std::vector<uint8_t> bytes = b.Bytes();
    bytes.resize(bytes.size() - 10); // CNE is last: its last 10 bytes read as zero
    const QString path = Write(QStringLiteral("r.kpf"), bytes);
    // The entry still says 64 bytes while the file holds 54 of them; both ways of reading must
    // fill up the same.
    EXPECT_EQ(Kpf::ReadBlock(path, b.Entry(B::CNE)), Kpf::BlockBytes(b.Entry(B::CNE), bytes));
    EXPECT_EQ(Kpf::ReadBlock(path, b.Entry(B::Image1)), B::Pattern(300, 1));
    EXPECT_EQ(Kpf::ReadFile(path), bytes);
    const KpfHeader h = Kpf::ReadHeaderFile(path);
    EXPECT_EQ(h.HardwareID, 0x1234);
    EXPECT_EQ(h.HardwareVersion, 5);
    EXPECT_THROW(Kpf::ReadHeaderFile(dir.filePath(QStringLiteral("none"))), ZubiError);
    EXPECT_THROW(Kpf::ReadHeaderFile(dir.path()), ZubiError);
}

} // namespace
