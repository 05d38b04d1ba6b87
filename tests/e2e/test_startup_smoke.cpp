#include "ProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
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

// The real zubi, offscreen, in a temporary program folder and data folder, inside a network
// namespace of its own.
class RealProgram : public ::testing::Test {
protected:
    void SetUp() override {
        QProcess probe;
        probe.start("unshare", {"-rnm", "sh", "-c", kNamespaceSetup});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0) {
            GTEST_SKIP() << "cannot make a network namespace here: "
                         << probe.readAllStandardError().toStdString();
        }
        ASSERT_TRUE(temp.isValid());
        const QDir source(ProgramFolder::Path());
        ASSERT_TRUE(QDir().mkpath(program + "/help"));
        for (const char* name :
             {"zubi", "libzubi_utils.so", "libzubisupp.so", "zubi-rawsock", "db1_clean.mdb"}) {
            ASSERT_TRUE(QFile::copy(source.filePath(name), QDir(program).filePath(name))) << name;
        }
        for (const QString& page : QDir(source.filePath("help")).entryList({"*.html"}, QDir::Files)) {
            ASSERT_TRUE(QFile::copy(source.filePath("help/" + page), program + "/help/" + page));
        }
        ::chmod(QFile::encodeName(program).constData(), 0555);
        working = IsWritable(program) ? program : data + "/zubi";
        ASSERT_TRUE(QDir().mkpath(working));
        database = QDir(working).filePath("db1.mdb");
        ASSERT_TRUE(QFile::copy(QDir(program).filePath("db1_clean.mdb"), database));
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    }
    void TearDown() override { ::chmod(QFile::encodeName(program).constData(), 0755); }

    void Start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_DATA_HOME", data);
        zubi.setProcessEnvironment(environment);
        zubi.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zubi.start("unshare", {"-rnm", "sh", "-c", QString(kNamespaceSetup) + " && exec \"$1\"", "zubi-smoke",
                               QDir(program).filePath("zubi")});
        ASSERT_TRUE(zubi.waitForStarted());
    }
    // Waits until the adapter-pool warnings, which come right before the main window loads, are in
    // the status log.
    void WaitForThePool() {
        const QString poolLines =
            "SELECT Message FROM tblStatus WHERE strModule = 'modZubi' AND Message LIKE 'RefreshNicPool%'";
        QDeadlineTimer deadline(30000);
        while (Query(database, poolLines).isEmpty() && !deadline.hasExpired() &&
               zubi.state() == QProcess::Running) {
            QThread::msleep(100);
        }
        ASSERT_EQ(zubi.state(), QProcess::Running) << "zubi ended during start-up";
        ASSERT_FALSE(deadline.hasExpired()) << "start-up did not reach the adapter pool";
    }
    // A terminated session closes the main window, which shuts the program down in order.
    void Close() {
        zubi.terminate();
        ASSERT_TRUE(zubi.waitForFinished(30000));
        EXPECT_EQ(zubi.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi.exitCode(), 0);
    }

    QTemporaryDir temp;
    const QString program = temp.filePath("program");
    const QString data = temp.filePath("data");
    QString working;
    QString database;
    QProcess zubi;
};

// It starts, reaches its main window, is closed, and leaves the start-up lines in its status log and
// a compacted database.
TEST_F(RealProgram, StartsToItsMainWindowAndShutsDownInOrder) {
    // A database with free pages, which only a compaction removes.
    ASSERT_TRUE(Execute(database,
                        "CREATE TABLE filler(x); "
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                        "INSERT INTO filler SELECT randomblob(4000) FROM n; DROP TABLE filler;"));
    ASSERT_GT(Query(database, "PRAGMA freelist_count").value(0).toInt(), 0);

    Start();
    WaitForThePool();
    QThread::msleep(2000);
    ASSERT_EQ(zubi.state(), QProcess::Running);
    Close();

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
}

// Another program (a database browser with an unsaved edit) holds a write transaction on db1.mdb
// for several seconds of the start: the start is not held up, and once the transaction ends every
// line of it reaches the database, in order.
TEST_F(RealProgram, StartsUnderAnotherProgramsWriteTransactionAndLosesNoLine) {
    ASSERT_TRUE(Execute(database, "PRAGMA journal_mode=WAL"));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO tblStatus (Message) VALUES ('edit')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Start();
    QThread::msleep(6000);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    WaitForThePool();
    Close();

    // The time stamps say when each line was logged: start-up reached the adapter pool while the
    // lock was still held.
    const QStringList pool = Query(database, "SELECT lngRuntime FROM tblStatus WHERE Message LIKE "
                                             "'RefreshNicPool%' OR Message LIKE 'CheckOS:%' ORDER BY rowid");
    ASSERT_FALSE(pool.isEmpty());
    std::printf("[ figure ] under a held write lock the start reached the adapter pool after %s ms\n",
                qPrintable(pool.last()));
    EXPECT_LT(pool.last().toInt(), 5000);
    const QStringList stamps =
        Query(database, "SELECT lngRuntime FROM tblStatus WHERE lngRuntime >= 0 ORDER BY rowid");
    for (qsizetype i = 1; i < stamps.size(); ++i) {
        EXPECT_LE(stamps[i - 1].toInt(), stamps[i].toInt()) << "row " << i;
    }
    const QStringList log = Query(database, "SELECT Message FROM tblStatus");
    EXPECT_TRUE(AnyStartsWith(log, "Performance frequency: "));
    EXPECT_TRUE(AnyStartsWith(log, "Stop driver service: "));
    EXPECT_TRUE(AnyStartsWith(log, "Closing database..."));
}

} // namespace
