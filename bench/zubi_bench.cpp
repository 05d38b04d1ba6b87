// Prints: the throughput of the utility library's crc32_gen over 64 MiB and 256 KiB against zlib's
// crc32, and the cost of one status-log line (clsDbManager::AppendToLog) at MaxRecords 2000.
#include "ProgramFolder.h"
#include "clsDbManager.h"
#include "zubi_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few runs, in MiB/s.
template <class Fn> double BestThroughput(size_t bytes, Fn&& run) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        run();
        best = std::max(best, bytes / (1024.0 * 1024.0) / Seconds(start));
    }
    return best;
}

void BenchCrc(size_t size, const char* name, int repeats) {
    std::vector<uint8_t> buffer(size);
    std::mt19937 random(42);
    for (auto& byte : buffer) {
        byte = static_cast<uint8_t>(random());
    }
    // Small buffers run many times per measurement, so the clock's resolution does not decide.
    volatile uint32_t sink = 0;
    const double ours = BestThroughput(size * repeats, [&] {
        for (int i = 0; i < repeats; ++i) {
            sink = crc32_gen(buffer.data(), static_cast<int32_t>(size));
        }
    });
    const uint32_t ourCrc = sink;
    const double zlib = BestThroughput(size * repeats, [&] {
        for (int i = 0; i < repeats; ++i) {
            sink = static_cast<uint32_t>(::crc32(0L, buffer.data(), size));
        }
    });
    std::printf("crc32_gen over %s: %.0f MiB/s; zlib crc32: %.0f MiB/s; ratio crc32_gen/zlib = %.2f (%s)\n",
                name, ours, zlib, ours / zlib, ourCrc == sink ? "same CRC" : "CRC DIFFERS");
}

void BenchAppendToLog() {
    QTemporaryDir work;
    QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), QDir(work.path()).filePath("db1.mdb"));
    QFile(QDir(work.path()).filePath("db1.mdb"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    clsDbManager manager(work.path(), ProgramFolder::Path());
    if (!manager.HasDatabase() || manager.MaxRecords() != 2000) {
        std::printf("AppendToLog: no database to measure\n");
        return;
    }
    const QString message =
        QStringLiteral("clsSnapCommand: sent command label 17 to 00:11:22:AA:BB:CC, waiting");
    const QString module = QStringLiteral("clsSnapCommand");
    for (int i = 0; i < 2000; ++i) { // fill the log to its limit: from here on every line also trims
        manager.AppendToLog(message, 5, module, i);
    }
    const int lines = 5000;
    const auto start = Clock::now();
    for (int i = 0; i < lines; ++i) {
        manager.AppendToLog(message, 5, module, i);
    }
    std::printf("AppendToLog at MaxRecords 2000 (log full): %.1f us per line\n",
                Seconds(start) * 1e6 / lines);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchCrc(64u << 20, "64 MiB", 1);
    BenchCrc(256u << 10, "256 KiB", 256);
    BenchAppendToLog();
    return 0;
}
