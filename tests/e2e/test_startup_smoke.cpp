#include "ProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets up a network namespace with a veth pair (and a sysfs that shows only its adapters), so
// that nothing the program does on its adapters reaches this machine's real network.
const char* kNamespaceSetup = "mount -t sysfs sysfs /sys && ip link add v0 type veth peer name v1 && "
                              "ip link set v0 up && ip link set v1 up";

QStringList Query(const QString& database, const QString& sql) {
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

bool Execute(const QString& database, const QString& sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(database).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool AnyStartsWith(const QStringList& lines, const QString& start) {
    for (const QString& line : lines) {
        if (line.startsWith(start)) {
            return true;
        }
    }
    return false;
}

bool IsWritable(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(".probe-XXXXXX"));
    return probe.open();
}

// The real zubi, offscreen, in a temporary program folder and data folder: it starts, reaches its
// main window, is closed, and leaves the start-up lines in its status log and a compacted database.
TEST(StartupSmoke, RealProgramStartsToItsMainWindowAndShutsDownInOrder) {
    QProcess probe;
    probe.start("unshare", {"-rnm", "sh", "-c", kNamespaceSetup});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        GTEST_SKIP() << "cannot make a network namespace here: "
                     << probe.readAllStandardError().toStdString();
    }

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir source(ProgramFolder::Path());
    const QString program = temp.filePath("program");
    const QString data = temp.filePath("data");
    ASSERT_TRUE(QDir().mkpath(program + "/help"));
    for (const char* name : {"zubi", "libzubi_utils.so", "libzubisupp.so", "zubi-rawsock", "db1_clean.mdb"}) {
        ASSERT_TRUE(QFile::copy(source.filePath(name), QDir(program).filePath(name))) << name;
    }
    for (const QString& page : QDir(source.filePath("help")).entryList({"*.html"}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(source.filePath("help/" + page), program + "/help/" + page));
    }
    ::chmod(QFile::encodeName(program).constData(), 0555);
    const QString working = IsWritable(program) ? program : data + "/zubi";
    ASSERT_TRUE(QDir().mkpath(working));

    // A database with free pages, which only a compaction removes.
    const QString database = QDir(working).filePath("db1.mdb");
    ASSERT_TRUE(QFile::copy(QDir(program).filePath("db1_clean.mdb"), database));
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(Execute(database,
                        "CREATE TABLE filler(x); "
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                        "INSERT INTO filler SELECT randomblob(4000) FROM n; DROP TABLE filler;"));
    ASSERT_GT(Query(database, "PRAGMA freelist_count").value(0).toInt(), 0);

    QProcess zubi;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_DATA_HOME", data);
    zubi.setProcessEnvironment(environment);
    zubi.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zubi.start("unshare", {"-rnm", "sh", "-c", QString(kNamespaceSetup) + " && exec \"$1\"", "zubi-smoke",
                           QDir(program).filePath("zubi")});
    ASSERT_TRUE(zubi.waitForStarted());

    // The adapter-pool warnings come right before the main window loads.
    const QString poolLines =
        "SELECT Message FROM tblStatus WHERE strModule = 'modZubi' AND Message LIKE 'RefreshNicPool%'";
    QDeadlineTimer deadline(30000);
    while (Query(database, poolLines).isEmpty() && !deadline.hasExpired() &&
           zubi.state() == QProcess::Running) {
        QThread::msleep(100);
    }
    ASSERT_EQ(zubi.state(), QProcess::Running) << "zubi ended during start-up";
    ASSERT_FALSE(deadline.hasExpired()) << "start-up did not reach the adapter pool";
    QThread::msleep(2000);
    ASSERT_EQ(zubi.state(), QProcess::Running);

    // A terminated session closes the main window, which shuts the program down in order.
    zubi.terminate();
    ASSERT_TRUE(zubi.waitForFinished(30000));
    EXPECT_EQ(zubi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zubi.exitCode(), 0);

    const QStringList log = Query(database, "SELECT Message FROM tblStatus");
    EXPECT_TRUE(AnyStartsWith(log, "Database initialized and status log opened on "));
    EXPECT_TRUE(AnyStartsWith(log, "Performance frequency: "));
    EXPECT_TRUE(AnyStartsWith(log, "CheckOS: "));
    EXPECT_TRUE(AnyStartsWith(log, "RefreshNicPool: "));
    EXPECT_TRUE(AnyStartsWith(log, "Stop driver service: ")) << "the main window was not unloaded";
    EXPECT_TRUE(AnyStartsWith(log, "Closing database..."));
    EXPECT_EQ(Query(database, "PRAGMA freelist_count").value(0).toInt(), 0)
        << "the database was not compacted";
    EXPECT_FALSE(QFile::exists(QDir(working).filePath("db1-compacted.mdb")));
    // The single-instance lock went with the process; its file stays for the next start.
    const int lock = ::open(QFile::encodeName(QDir(working).filePath("zubi.lock")).constData(), O_RDONLY);
    EXPECT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ::close(lock);
    ::chmod(QFile::encodeName(program).constData(), 0755);
}

} // namespace
