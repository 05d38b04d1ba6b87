// The scripted upgrade end to end: the real zubi program, offscreen in its own network namespace on a
// veth pair with zubisim, runs `zubi /D <1 MiB image> /U /X /M <mac>` to its own end. Reports the wall
// time, split by the program's status log into start-up, discovery, the scheduler's one-second wait
// and the upgrade itself (from the run's start to the process's end, the 300 ms pause included), and
// the program's peak resident memory. An argument gives the image's size in MiB instead; 64 makes the
// largest file the program reads.
// Needs root (network namespaces); run it from the program folder (build/bin).
#include "../tests/firmware/KpfBuilder.h"
#include "ProgramCopy.h"
#include "VethSegment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <unistd.h>

namespace {

constexpr char kMac[] = "02AA00000051";
// The largest firmware file the program reads (its Kpf::kMaxFileSize) less the header.
constexpr std::size_t kLargestImage = (std::size_t{64} << 20) - 96;

// The status log's run time (ms since the program's first log line) of the first line that starts
// with `start`; -1 when there is none.
int64_t RunTimeOf(const QString& database, const QString& start) {
    int64_t at = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT lngRuntime FROM tblStatus WHERE substr(Message, 1, ?1) = ?2 ORDER BY rowid", -1,
                &statement, nullptr) == SQLITE_OK) {
            const QByteArray text = start.toUtf8();
            sqlite3_bind_int(statement, 1, static_cast<int>(start.size()));
            sqlite3_bind_text(statement, 2, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                at = sqlite3_column_int64(statement, 0);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return at;
}

// The run time of the last line of the status log.
int64_t LastRunTime(const QString& database) {
    int64_t at = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT max(lngRuntime) FROM tblStatus", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            at = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return at;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString prefix = QStringLiteral("zubib%1").arg(getpid());
    VethSegment segment(prefix);
    if (const auto reason = segment.Up()) {
        std::fprintf(stderr, "bench_automated_run: %s\n", qPrintable(*reason));
        return 2;
    }
    if (const auto failed = segment.StartSimulator({QString::fromLatin1(kMac)})) {
        std::fprintf(stderr, "bench_automated_run: %s\n", qPrintable(*failed));
        return 2;
    }
    const ProgramCopy program;
    if (!program.Valid()) {
        std::fprintf(stderr, "bench_automated_run: cannot copy the program\n");
        return 2;
    }
    // An image for the simulator's hardware with its firmware identifier: image only.
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
    const std::size_t imageSize = std::min(mib << 20, kLargestImage);
    const QString file = program.File(QStringLiteral("fw.kpf"));
    if (!KpfBuilder::Firmware(imageSize, 0, 0x1234, 2, 0x77).WriteFile(file.toStdString())) {
        std::fprintf(stderr, "bench_automated_run: cannot write %s\n", qPrintable(file));
        return 2;
    }

    QElapsedTimer wall;
    wall.start();
    const std::unique_ptr<QProcess> zubi = program.Start(
        prefix + QStringLiteral("-pc"), {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)},
        {QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("peak RSS %M KiB")});
    if (!zubi || !zubi->waitForFinished(600000)) {
        std::fprintf(stderr, "bench_automated_run: zubi did not run to its end\n");
        return 1;
    }
    const int64_t totalMs = wall.elapsed();
    const QString output = QString::fromLocal8Bit(zubi->readAll()) + program.ErrorOutput();
    const QRegularExpressionMatch rss =
        QRegularExpression(QStringLiteral("peak RSS (\\d+) KiB")).match(output);
    const QString database = program.File(QStringLiteral("db1.mdb"));
    const auto at = [&](const char* start) { return RunTimeOf(database, QString::fromLatin1(start)); };
    const int64_t discoveryStart = at("Sending Discovery Request");
    const int64_t discovered = at("frmDiscover_Activate: 1 ZUBs found.");
    const int64_t runStart = at("File to be uploaded:");
    const int64_t imageStart = at("SendImage: about to send firmware image");
    const int64_t imageEnd = at("SendImage: the firmware image download operation has succeeded!");
    const int64_t lastLine = LastRunTime(database);
    // The log clock starts at the program's first line, a little after the process started: the
    // last phase is measured against the wall clock and so holds that difference too.
    const auto line = [](const char* what, int64_t ms) {
        std::printf("  %-50s %8lld ms\n", what, static_cast<long long>(ms));
    };
    std::printf("scripted upgrade of a %zu-byte image (image only) over veth, exit code %d\n", imageSize,
                zubi->exitCode());
    std::printf("  %-50s %8s KiB\n", "zubi's peak resident memory",
                rss.hasMatch() ? qPrintable(rss.captured(1)) : "?");
    line("total wall time", totalMs);
    line("start-up (to the first discovery request)", discoveryStart);
    line("discovery", discovered - discoveryStart);
    line("scheduler wait", runStart - discovered);
    line("upgrade (run to exit)", totalMs - runStart);
    line("  confirmation, download mode, erase", imageStart - runStart);
    line("  image frames and end of download", imageEnd - imageStart);
    line("  start image, restart, the 300 ms pause", lastLine - imageEnd);
    line("  wizard closed, status file closed, process ended", totalMs - lastLine);
    return zubi->exitCode() == 0 && discoveryStart >= 0 && discovered >= 0 && runStart >= 0 && imageEnd >= 0
               ? 0
               : 1;
}
