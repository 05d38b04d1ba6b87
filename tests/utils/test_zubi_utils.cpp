/*
 * Checks the utility library in three ways: by direct calls, by the list of names the built file
 * exports, and by binding to it at run time. The direct calls compare the byte and word helpers,
 * CRC-32 and elapsed time with fixed values, time bounds or a reference worked out in the test.
 * The binding tests ask RuntimeLibrary for a function and expect a ZubiError when the path or the
 * name is no good. The tests share no variables and need no particular order.
 */
#include "ExportedNames.h"
#include "FifoWatchdog.h"
#include "ProgramFolder.h"
#include "RuntimeLibrary.h"
#include "UtilsLibrary.h"
#include "zubi_utils.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct WordCase {
    const char* what;
    uint32_t got;
    uint32_t expected;
};

TEST(ByteHelpers, SplitAndJoinAsDocumented) {
    // The halves are named the other way round from common usage: LeHiByte gives bits 0 to 7 and
    // LeLoByte bits 8 to 15. LeMakeWord(1, 2) is 0x0102 = 258, from which LeLoByte returns the 1
    // and LeHiByte the 2. The word helpers do the same: 65538 is 0x00010002, so LeLoWord is 1.
    const WordCase cases[] = {
        {"LeMakeWord(1,2)", LeMakeWord(1, 2), 258},
        {"LeHiByte(258)", LeHiByte(258), 2},
        {"LeLoByte(258)", LeLoByte(258), 1},
        {"LeHiWord(2^16+2)", LeHiWord(65538), 2},
        {"LeLoWord(2^16+2)", LeLoWord(65538), 1},
        {"LeLoWord(bit 31)", LeLoWord(INT32_MIN), 0x8000},
        {"LeMakeWord only low bytes", LeMakeWord(0x1201, 0x3402), 0x0102},
        {"LeMakeLong order", LeMakeLong(1, 2, 3, 4), 0x01020304},
        {"LeMakeLong only low bytes", LeMakeLong(0x1FF, 0x100, -1, 0x280), 0xFF00FF80},
        {"LeHiByte ignores high bits", LeHiByte(-1), 0xFF},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

TEST(Crc32, KnownValuesAndEmptyInput) {
    // The nine digits are the customary CRC-32 check input; the length 9 leaves out the
    // terminating zero.
    const char* check = "123456789";
    EXPECT_EQ(crc32_gen(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    const uint8_t zero = 0;
    EXPECT_EQ(crc32_gen(&zero, 1), 0xD202EF8Du);
    EXPECT_EQ(crc32_gen(&zero, 0), 0u);
    EXPECT_EQ(crc32_gen(&zero, -5), 0u);
}

TEST(Crc32, RunningValueInPiecesEqualsWhole) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const uint32_t whole = crc32_gen(data.data(), static_cast<int32_t>(data.size()));
    for (int split : {0, 1, 7, 8, 9, 500, 999, 1000}) {
        // crc32_rgen works on the raw register: the caller starts it at all ones and inverts it at
        // the end, which crc32_gen does by itself. Splits 0 and 1000 make one of the two pieces
        // empty.
        uint32_t running = 0xFFFFFFFFu;
        crc32_rgen(data.data(), split, &running);
        crc32_rgen(data.data() + split, static_cast<int32_t>(data.size()) - split, &running);
        EXPECT_EQ(~running, whole) << "split at " << split;
    }
    uint32_t untouched = 0x12345678u;
    crc32_rgen(data.data(), 0, &untouched);
    crc32_rgen(data.data(), -1, &untouched);
    EXPECT_EQ(untouched, 0x12345678u);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheBitwiseDefinition) {
    // Long runs take the folding path where the processor has it, the rest and short runs the table.
    std::vector<uint8_t> data(4200);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    auto bitwise = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) {
                // The subtraction gives all ones when the lowest bit is set and 0 otherwise, so
                // the polynomial is mixed in only for a set bit.
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
        }
        return ~c;
    };
    for (size_t offset : {0, 1, 3, 8, 15}) {
        // Lengths rise by one up to 600 and then by 97: 600, 697, 794 and so on.
        for (size_t n = 0; n + offset <= data.size(); n += n < 600 ? 1 : 97) {
            const uint32_t expected = n == 0 ? 0 : bitwise(data.data() + offset, n);
            ASSERT_EQ(crc32_gen(data.data() + offset, static_cast<int32_t>(n)), expected)
                << "length " << n << " at offset " << offset;
        }
    }
}

TEST(ElapsedTime, CountsFromStartInMilliseconds) {
    const int64_t now = UtilsLibrary::QueryPerformanceCounter();
    EXPECT_LT(QueryElapsedTimeMs(now), 50.0);
    const int64_t secondAgo = now - UtilsLibrary::QueryPerformanceFrequency();
    const int32_t ms = QueryElapsedTimeMsLongInt(&secondAgo);
    // The bound is 999, not 1000, so that a fraction lost in the conversion to whole milliseconds
    // does not fail the test.
    EXPECT_GE(ms, 999);
    EXPECT_LT(ms, 1100);
    // Past the range of 32-bit ticks the value keeps growing (10 s of nanosecond ticks).
    const int64_t tenSecondsAgo = now - 10 * UtilsLibrary::QueryPerformanceFrequency();
    // Ten billion ticks are more than 2^32, about 4.29 billion, so a tick difference cut to 32
    // bits would give far too small a result.
    EXPECT_GE(QueryElapsedTimeMsLongInt(&tenSecondsAgo), 9999);
}

TEST(ExportList, IsExactlyTheTenFunctions) {
    const auto names = ExportedNames(ZUBI_UTILS_PATH);
    ASSERT_TRUE(names.has_value());
    const std::set<std::string> expected = {"QueryElapsedTimeMs", "QueryElapsedTimeMsLongInt",
                                            "LeMakeWord",         "LeHiByte",
                                            "LeLoByte",           "LeMakeLong",
                                            "LeHiWord",           "LeLoWord",
                                            "crc32_gen",          "crc32_rgen"};
    // Equal sets mean that an extra export fails as well as a missing one; a new exported function
    // has to be added here.
    EXPECT_EQ(*names, expected);
}

TEST(RuntimeBinding, BindsByAbsolutePathAndReportsWhatIsMissing) {
    EXPECT_EQ(UtilsLibrary::LeMakeWord(1, 2), 258);

    // Making the object with a bad path does not throw; the error comes from Symbol, which is why
    // only that call stands in the try block.
    RuntimeLibrary missingFile(QStringLiteral("/nonexistent/libzubi_utils.so"));
    try {
        missingFile.Symbol("LeMakeWord");
        FAIL() << "a missing file must fail the call";
    } catch (const ZubiError& e) {
        EXPECT_EQ(e.Number(), ZubiErrorNumber::FileNotFound);
    }

    RuntimeLibrary relative(QStringLiteral("libzubi_utils.so"));
    EXPECT_THROW(relative.Symbol("LeMakeWord"), ZubiError);

    RuntimeLibrary utils(QStringLiteral(ZUBI_UTILS_PATH));
    try {
        utils.Symbol("NoSuchFunction");
        FAIL() << "a missing function must fail the call";
    } catch (const ZubiError& e) {
        EXPECT_EQ(e.Number(), ZubiErrorNumber::EntryPointMissing);
        EXPECT_TRUE(e.Description().contains(QStringLiteral("NoSuchFunction")));
    }
}

// A FIFO in a library's place (anyone who may write the program folder can put one there) fails the
// call as a missing file does, where the loader's own open would wait for a writer.
TEST(RuntimeBinding, LibraryThatIsAFifoFailsItsCallWithoutWaiting) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = QDir(folder.path()).filePath(QStringLiteral("libzubi_utils.so"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    RuntimeLibrary library(fifo);
    const FifoWatchdog watchdog(fifo, std::chrono::seconds(3));
    try {
        library.Symbol("LeMakeWord");
        // Unlike FAIL, this does not leave the test, so the watchdog is still asked below.
        ADD_FAILURE() << "a FIFO must fail the call";
    } catch (const ZubiError& e) {
        EXPECT_EQ(e.Number(), ZubiErrorNumber::FileNotFound);
    }
    // Asked separately, because a call that waited first could still end with the right error
    // number.
    EXPECT_FALSE(watchdog.Fired()) << "waited on the FIFO";
}

} // namespace
