// End to end: the real zubi program, offscreen, in its own network namespace on one end of a veth
// pair, lists the zubisim devices of the other end. What it did is read from its status log in
// db1.mdb while it runs; a terminate signal then closes the main window, which shuts down in order.
#include "ProgramFolder.h"
#include "VethSegment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

namespace {
// The status log's messages, in the order they were written; empty while the database is not there.
QStringList StatusLog(const QString& database) {
    QStringList messages;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT Message FROM tblStatus ORDER BY rowid", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                messages << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return messages;
}

int IndexOf(const QStringList& lines, const QString& start) {
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start)) {
            return i;
        }
    }
    return -1;
}

// A program folder of its own, so that the run starts from the pristine database.
bool CopyProgram(const QString& to) {
    for (const char* name : {"zubi", "libzubi_utils.so", "libzubisupp.so", "zubi-rawsock", "db1_clean.mdb"}) {
        if (!QFile::copy(ProgramFolder::File(QString::fromLatin1(name)),
                         QDir(to).filePath(QString::fromLatin1(name)))) {
            return false;
        }
    }
    return true;
}
} // namespace

TEST(MainWindowOverVeth, ZubiListsTheSimulatedDevicesAndShutsDownInOrder) {
    const QString prefix = QStringLiteral("zubim%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const auto failed = segment.StartSimulator({QStringLiteral("02AA00000021,name=Kitchen"),
                                                QStringLiteral("02AA00000022,name=Lounge,loader"),
                                                QStringLiteral("02AA00000023,name=Garage,hw=0x4321")});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    ASSERT_TRUE(CopyProgram(program.path()));
    const QString database = QDir(program.path()).filePath(QStringLiteral("db1.mdb"));

    QProcess zubi;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zubi.setProcessEnvironment(environment);
    zubi.setProcessChannelMode(QProcess::MergedChannels);
    zubi.start(QStringLiteral("ip"),
               {QStringLiteral("netns"), QStringLiteral("exec"), prefix + QStringLiteral("-pc"),
                QDir(program.path()).filePath(QStringLiteral("zubi"))});
    ASSERT_TRUE(zubi.waitForStarted(5000));

    const QString listed = QStringLiteral("frmDiscover_Activate: 3 ZUBs found.");
    const QString clicked = QStringLiteral("lvZub_ItemClick: Item=02:AA:00:00:00:2");
    QStringList log;
    const QDeadlineTimer deadline(60000);
    // The dialog logs its count before the main window fills the list: wait for the row click too.
    while ((IndexOf(log, listed) < 0 || IndexOf(log, clicked) < 0) && !deadline.hasExpired() &&
           zubi.state() == QProcess::Running) {
        zubi.waitForFinished(200);
        log = StatusLog(database);
    }
    ASSERT_GE(IndexOf(log, listed), 0)
        << log.join(QLatin1Char('\n')).toStdString() << QString::fromLocal8Bit(zubi.readAll()).toStdString();
    for (const char* answer : {"MAC='02AA00000021', name='Kitchen', DownloadMode=False",
                               "MAC='02AA00000022', name='Lounge', DownloadMode=True",
                               "MAC='02AA00000023', name='Garage', DownloadMode=False"}) {
        EXPECT_GE(IndexOf(log, QStringLiteral("Received discovery response, ") + QString::fromLatin1(answer)),
                  0)
            << answer;
    }
    // The window selected its first row once the list was filled.
    const int selected = IndexOf(log, clicked);
    EXPECT_GT(selected, IndexOf(log, listed));

    zubi.terminate();
    ASSERT_TRUE(zubi.waitForFinished(20000));
    EXPECT_EQ(zubi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zubi.exitCode(), 0);
    log = StatusLog(database);
    EXPECT_GT(IndexOf(log, QStringLiteral("Stop driver service")), selected)
        << log.join(QLatin1Char('\n')).toStdString();
}
