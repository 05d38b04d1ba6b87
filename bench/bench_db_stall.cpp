// Prints how long the user-interface thread stalls on the database while another program (a database
// browser with an unsaved edit) holds a write transaction on db1.mdb: the manager's construction
// under the lock, the longest single log line and setting of a burst, and how many of the burst's
// lines are in the database once the lock is released.
// Usage: bench_db_stall [lines]   (run from build/bin, which holds db1_clean.mdb)
#include "AppInfo.h"
#include "ProgramFolder.h"
#include "clsDbManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int CountBurstLines(const QString& database) {
    auto db = SqliteDatabase::OpenExisting(database);
    return db->QueryText(QStringLiteral("SELECT count(*) FROM tblStatus WHERE Message LIKE 'burst %'"))
        .toInt();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir work;
    QTemporaryDir program;
    if (!work.isValid() || !program.isValid() ||
        !QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")),
                     QDir(program.path()).filePath(QStringLiteral("db1_clean.mdb")))) {
        std::fprintf(stderr, "cannot prepare the folders (run from build/bin)\n");
        return 1;
    }
    const QString database = QDir(work.path()).filePath(QStringLiteral("db1.mdb"));
    // A first run makes db1.mdb as the program leaves it.
    std::make_unique<clsDbManager>(work.path(), program.path()).reset();

    auto writer = SqliteDatabase::OpenExisting(database);
    writer->Execute(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO tblStatus (Message) VALUES ('edit')"));

    auto start = Clock::now();
    auto manager = std::make_unique<clsDbManager>(work.path(), program.path());
    const double construction = Ms(start);

    double longestLine = 0;
    start = Clock::now();
    for (int i = 0; i < lines; ++i) {
        const auto lineStart = Clock::now();
        manager->AppendToLog(QStringLiteral("burst %1").arg(i), 5, QStringLiteral("bench"), i);
        longestLine = std::max(longestLine, Ms(lineStart));
    }
    const double burst = Ms(start);
    start = Clock::now();
    manager->SaveSetting(AppInfo::Title(), QStringLiteral("Settings"), QStringLiteral("BenchKey"),
                         QStringLiteral("saved"));
    const double setting = Ms(start);

    writer->Execute(QStringLiteral("ROLLBACK"));
    writer.reset();
    // Time for a retry on the event loop, then one more line.
    QElapsedTimer pump;
    pump.start();
    while (pump.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    manager->AppendToLog(QStringLiteral("burst after"), 5, QStringLiteral("bench"), lines);
    const QString saved =
        manager->GetSetting(AppInfo::Title(), QStringLiteral("Settings"), QStringLiteral("BenchKey"));
    const int stored = CountBurstLines(database);

    std::printf("write transaction held by another connection:\n");
    std::printf("  manager construction: %.1f ms\n", construction);
    std::printf("  %d log lines: %.1f ms in all, longest single line %.1f ms\n", lines, burst, longestLine);
    std::printf("  one setting saved: %.1f ms\n", setting);
    std::printf(
        "after the release: %d of %d burst lines (and the line after) in the database; setting '%s'\n",
        stored, lines + 1, qPrintable(saved));
    manager.reset();
    return 0;
}
