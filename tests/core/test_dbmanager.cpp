/*
 * Drives clsDbManager against real SQLite files and checks what it leaves on disk, in the log and
 * on the prompt recorder. The fixture gives each test a fresh working folder for db1.mdb and a
 * program folder with the clean copy. A test puts the files into some state, constructs a manager
 * on them, calls it and often destroys it, since shutdown does work of its own; a second
 * construction then stands for the next program start. Results are mostly read back through
 * separate SQLite connections, which see only what was committed. Other connections also play the
 * foreign programs that read or lock the database meanwhile.
 */
#include "AppInfo.h"
#include "CoreTestSupport.h"
#include "FifoWatchdog.h"
#include "ProgramFolder.h"
#include "SqliteDb.h"
#include "clsDbManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Settings are looked up by application name, section and key. Some tests insert rows with the
// title spelled out in SQL, so that literal has to equal this value or GetSetting will not find
// them.
const QString kApp = AppInfo::Title();
const QString kSettings = QStringLiteral("Settings");

// Gives an empty array for anything that cannot be opened, such as a missing file or a directory.
// Comparing two results therefore also works for an absent "-wal" file: absent before and absent
// after compare equal.
QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The first value of a query on a connection of the test's own.
QString Value(SqliteDatabase& db, const QString& sql) {
    SqliteStatement query(db.Handle(), sql);
    // A query without rows gives an empty string, the same as an empty value, so callers that need
    // a row compare with a concrete text or assert that the result is not empty.
    return query.Step() ? query.Text(0) : QString();
}
QString Value(const QString& path, const QString& sql) {
    // The connection lives for this one call only. It leaves no lock behind, but as the last
    // connection to a WAL database its closing folds the log into the file and removes it.
    auto db = SqliteDatabase::OpenExisting(path);
    return Value(*db, sql);
}

// Fresh working and program folders; the program folder holds the db1_clean.mdb that the build made.
class DbManagerTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against
    // half-prepared folders.
    void SetUp() override {
        ASSERT_TRUE(work.isValid() && program.isValid());
        ASSERT_TRUE(
            QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), ProgramFile("db1_clean.mdb")));
        // Has to be set before a manager is made: construction logs the language, and the tests
        // expect the English texts from LoadResStringDb.
        modZubi::gLanguage = QStringLiteral("English");
    }
    QString WorkFile(const char* name) const { return QDir(work.path()).filePath(QString::fromLatin1(name)); }
    QString ProgramFile(const char* name) const {
        return QDir(program.path()).filePath(QString::fromLatin1(name));
    }
    // Each call constructs a new manager on the same two folders, so Make, reset and Make again is
    // a program run followed by the next start. Where a variable still holds a manager, it is
    // reset first; assigning directly would construct the new one while the old one still had the
    // database open.
    std::unique_ptr<clsDbManager> Make() {
        return std::make_unique<clsDbManager>(work.path(), program.path());
    }

    // Runs SQL on db1.mdb through a connection of the test's own.
    void Sql(const QString& sql) {
        // Works beside a running manager as well, because it is a connection of its own that
        // closes on return.
        auto db = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
        db->Execute(sql);
    }
    // Rowid order is the order of insertion here, which lets callers compare whole sequences and
    // use back() for the newest line. Lines that a manager still keeps waiting in memory do not
    // appear.
    std::vector<QString> StatusMessages(const char* file = "db1.mdb") {
        auto db = SqliteDatabase::OpenExisting(WorkFile(file));
        SqliteStatement rows(db->Handle(), QStringLiteral("SELECT Message FROM tblStatus ORDER BY rowid"));
        std::vector<QString> messages;
        while (rows.Step()) {
            messages.push_back(rows.Text(0));
        }
        return messages;
    }
    // A db1.mdb made from the clean copy, with the given SQL applied, before the manager starts.
    void PrepareDatabase(const QString& sql) {
        // QFile::copy refuses to replace an existing file, so tests that call this in a loop
        // remove db1.mdb first. The ASSERT only leaves this helper, not the calling test.
        ASSERT_TRUE(QFile::copy(ProgramFile("db1_clean.mdb"), WorkFile("db1.mdb")));
        // QFile::copy takes the permissions of the source along; a write-protected clean copy
        // would otherwise make the SQL below fail.
        QFile(WorkFile("db1.mdb")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Sql(sql);
    }

    // Compares the whole message, not a part of it, and reads the database rather than the
    // captured log.
    bool Logged(const QString& message) {
        const auto messages = StatusMessages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    // The damaged databases kept aside in the working folder.
    QStringList KeptFiles() const {
        // Directories are included because a directory found at db1.mdb is kept aside too. The
        // pattern ends in ".mdb", so a "-wal" file kept with its database is not counted as a
        // second one. A FIFO is listed only under QDir::System and needs a listing of its own.
        return QDir(work.path())
            .entryList({QStringLiteral("db1-damaged-*.mdb")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    // A manager held by a local variable of the test body is destroyed before these members, so
    // its shutdown still finds the log capture, the prompt recorder and both folders in place. The
    // folders are deleted with their QTemporaryDir objects.
    LogCapture log;
    PromptRecorder prompts;
    QTemporaryDir work;
    QTemporaryDir program;
};

// The working folder starts empty, so the setting of 200 and the string table can only come from
// the copy in the program folder. A restore is a normal first start and must not show a box.
TEST_F(DbManagerTest, ConstructionRestoresTheCleanCopySilently) {
    auto manager = Make();
    EXPECT_TRUE(manager->HasDatabase());
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(QFileInfo::exists(WorkFile("db1.mdb")));
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("AckTimeoutMs")), QStringLiteral("200"));
    EXPECT_EQ(manager->StringTableName(), QStringLiteral("tblDefaultStrings"));
    // Construction's own lines land in the status log once, with the manager's run time -1.
    const auto messages = StatusMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("App = Veltrona Zorvo audio Manager ver ")));
    EXPECT_EQ(messages[1], QStringLiteral("User default language = 'English'"));
    EXPECT_TRUE(messages[2].startsWith(QStringLiteral("Database initialized and status log opened on ")));
}

// With neither file there, the manager still has to answer each call: reads give the caller's
// default or a built-in text, removing reports -1, and saving and logging have no visible effect.
// One box at construction tells the user.
TEST_F(DbManagerTest, ConstructionWithoutAnyDatabaseRunsOnDefaults) {
    QFile::remove(ProgramFile("db1_clean.mdb"));
    auto manager = Make();
    EXPECT_FALSE(manager->HasDatabase());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Database not found"));
    // The form of arg() with two arguments fills both places in one pass, so a "%2" inside the
    // first path would not be taken for a placeholder.
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("The database file (%1 or alternatively %2) cannot be found.  "
                             "This could have negative effects on the application.")
                  .arg(WorkFile("db1.mdb"), ProgramFile("db1_clean.mdb")));
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("MaxRecords"), QStringLiteral("2000")),
              QStringLiteral("2000"));
    manager->SaveSetting(kApp, kSettings, QStringLiteral("X"), QStringLiteral("1"));
    EXPECT_EQ(manager->RemoveSetting(kApp, kSettings, QStringLiteral("X")), -1);
    manager->AppendToLog(QStringLiteral("line"), 5, QStringLiteral("m"), 1);
    EXPECT_EQ(manager->LoadResStringDb(1001), QStringLiteral("&Help..."));
    // Destroying the manager comes before the check, because shutdown must not create a database
    // either.
    manager.reset();
    EXPECT_FALSE(QFileInfo::exists(WorkFile("db1.mdb")));
}

TEST_F(DbManagerTest, OversizeDatabaseFilesWarnAndStartupGoesOn) {
    struct Case {
        qint64 size;
        const char* text; // empty: no box
    };
    // The first two sizes sit on both sides of the limit: 10000000 bytes give no box, one byte
    // more gives 10000001 / 1000000 = 10.000001 MB. 3000000000 lies between 2^31 (2147483648) and
    // 2^32 (4294967296) and gets the 2GB text, 5000000000 lies above both and gets the 4GB text.
    // These two need 64 bits, hence qint64.
    const Case cases[] = {
        {10000000, ""},
        {10000001,
         "The size of the database file which the application uses is reported to be 10.000001 MB.  This "
         "indicates a problem with the application.  Please report this error to the software provider."},
        // The size is a plain decimal number: the locale's separator, but no digit grouping.
        {1234567890,
         "The size of the database file which the application uses is reported to be 1234.56789 MB.  This "
         "indicates a problem with the application.  Please report this error to the software provider."},
        {3000000000LL,
         "The size of the database file which the application uses is reported to be greater than 2GB!  This "
         "indicates a serious problem with the application.  Please report this error to the software "
         "provider."},
        {5000000000LL,
         "The size of the database file which the application uses is reported to be greater than 4GB!  This "
         "indicates a serious problem with the application.  Please report this error to the software "
         "provider."},
    };
    // The expected texts have a point as the decimal separator, so the locale is fixed before a
    // manager formats a size.
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases) {
        // The recorder collects over the whole test; without clearing it the count of one box
        // would fail from the third size on.
        prompts.shown.clear();
        {
            // The previous round left a restored database at this path. Truncating first makes the
            // new file all zeros, and the inner block closes it before the manager looks at it.
            QFile file(WorkFile("db1.mdb"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(file.resize(c.size)); // sparse: takes no disk space
        }
        auto manager = Make();
        // The file is no database (all zeros): it is kept aside and a clean one takes its place.
        EXPECT_TRUE(manager->HasDatabase());
        if (*c.text == '\0') {
            EXPECT_TRUE(prompts.shown.empty()) << c.size;
        } else {
            ASSERT_EQ(prompts.shown.size(), 1u) << c.size;
            EXPECT_EQ(prompts.shown[0].title, QStringLiteral("SERIOUS WARNING"));
            EXPECT_EQ(prompts.shown[0].text, QString::fromLatin1(c.text));
        }
        manager.reset();
        const QStringList kept = KeptFiles();
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QDir(work.path()).filePath(kept[0]);
        // The same size as the file written above shows that the large file itself was kept, not
        // the clean copy.
        EXPECT_EQ(QFileInfo(keptPath).size(), c.size);
        // Removed so that the next round again finds exactly one kept file.
        QFile::remove(keptPath);
    }
}

TEST_F(DbManagerTest, SettingsFirstRowWinsEmptyNeverOverwritesApostrophesAreData) {
    // Two rows with the same key show which one each call touches. The value read goes from
    // 'first' to 'changed' after the save, and after the removal the untouched 'second' comes to
    // light.
    PrepareDatabase(QStringLiteral(
        "INSERT INTO tblSettings VALUES ('Veltrona Zorvo audio Manager', 'Settings', 'Dup', 'first');"
        "INSERT INTO tblSettings VALUES ('Veltrona Zorvo audio Manager', 'Settings', 'Dup', 'second');"));
    auto manager = Make();
    const QString dup = QStringLiteral("Dup");
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, dup), QStringLiteral("first"));
    manager->SaveSetting(kApp, kSettings, dup, QStringLiteral("changed"));
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, dup), QStringLiteral("changed"));
    EXPECT_EQ(manager->RemoveSetting(kApp, kSettings, dup), 0);
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, dup), QStringLiteral("second"))
        << "only the first row changed";

    // Saving an empty value over an existing one is ignored, so the earlier value must still be
    // read.
    manager->SaveSetting(kApp, kSettings, dup, QString());
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, dup), QStringLiteral("second"));

    const QString fresh = QStringLiteral("Fresh");
    // For a key that does not exist yet, an empty value does create a row. GetSetting treats that
    // row as having no value and returns the default, so only RemoveSetting can prove it: 0 for
    // the row found, then -1 once nothing is left.
    manager->SaveSetting(kApp, kSettings, fresh, QString());
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, fresh, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(manager->RemoveSetting(kApp, kSettings, fresh), 0) << "the row without value exists";
    EXPECT_EQ(manager->RemoveSetting(kApp, kSettings, fresh), -1);

    // Pasted into SQL text, the apostrophe would end the string literal and the rest would run as
    // a statement. Reading the ordinary setting afterwards shows that tblSettings still exists
    // with its rows.
    const QString quoted = QStringLiteral("it's a \"key\"; DROP TABLE tblSettings; --");
    manager->SaveSetting(kApp, quoted, quoted, QStringLiteral("v'1"));
    EXPECT_EQ(manager->GetSetting(kApp, quoted, quoted), QStringLiteral("v'1"));
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("AckTimeoutMs")), QStringLiteral("200"));
}

TEST_F(DbManagerTest, MaxRecordsSetting) {
    struct Case {
        const char* stored;
        int32_t limit;
    };
    // Text that is no number and an empty value both fall back to 2000, while "0" is a limit in
    // its own right and must not be mistaken for a missing one.
    const Case cases[] = {{"abc", 2000}, {"0", 0}, {"12", 12}, {"", 2000}};
    for (const Case& c : cases) {
        // Clears the database of the previous round, since PrepareDatabase cannot copy over it; in
        // the first round there is nothing to remove.
        QFile::remove(WorkFile("db1.mdb"));
        PrepareDatabase(
            QStringLiteral("UPDATE tblSettings SET strValue = '%1' WHERE strKeyName = 'MaxRecords'")
                .arg(QString::fromLatin1(c.stored)));
        auto manager = Make();
        EXPECT_EQ(manager->MaxRecords(), c.limit) << c.stored;
        // With a limit of 0 the lines of the construction are gone as well, so the table is
        // completely empty and not just without "gone".
        if (c.limit == 0) {
            manager->AppendToLog(QStringLiteral("gone"), 5, QStringLiteral("m"), 1);
            EXPECT_TRUE(StatusMessages().empty()) << "every row is deleted again at once";
        }
    }
}

TEST_F(DbManagerTest, LogKeepsTheNewestRowsAndCutsLongTexts) {
    // The limit is written before the manager starts. Construction adds lines too, but with room
    // for 3 rows the five numbered lines push them out, then 1 and 2, and leave 3, 4 and 5.
    PrepareDatabase(QStringLiteral("UPDATE tblSettings SET strValue = '3' WHERE strKeyName = 'MaxRecords'"));
    auto manager = Make();
    for (int i = 1; i <= 5; ++i) {
        manager->AppendToLog(QString::number(i), basDebug::TRACE, QStringLiteral("m"), i);
    }
    EXPECT_EQ(StatusMessages(),
              (std::vector<QString>{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));

    // Both texts are longer than their columns take: 300 characters are cut to 250 and the module
    // name of 60 to 50. The line must be stored in shortened form, not refused.
    manager->AppendToLog(QString(300, QLatin1Char('x')), basDebug::ERROR, QString(60, QLatin1Char('y')), 7);
    // Lengths are measured by SQLite on the stored row, so the cut is checked where it counts.
    auto db = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    SqliteStatement last(db->Handle(),
                         QStringLiteral("SELECT lngRuntime, Level, length(Message), length(strModule) "
                                        "FROM tblStatus ORDER BY rowid DESC LIMIT 1"));
    ASSERT_TRUE(last.Step());
    EXPECT_EQ(last.Int(0), 7);
    EXPECT_EQ(last.Int(1), basDebug::ERROR);
    EXPECT_EQ(last.Int(2), 250);
    EXPECT_EQ(last.Int(3), 50);
}

TEST_F(DbManagerTest, LogOverALoweredLimitShrinksOneRowPerLine) {
    PrepareDatabase(QStringLiteral(
        "UPDATE tblSettings SET strValue = '2' WHERE strKeyName = 'MaxRecords';"
        "INSERT INTO tblStatus (Message) VALUES ('a'), ('b'), ('c'), ('d'), ('e'), ('f'), ('g'), ('h');"));
    auto manager = Make(); // construction logs three lines, each removing two rows: 8 shrink to 5
    EXPECT_EQ(StatusMessages().size(), 5u);
    // Each line adds one row and removes the two oldest while the table is over its limit. From g,
    // h and three construction lines, "n1" drops g and h (4 left), "n2" drops two construction
    // lines (3 left) and "n3" drops the last of them and "n1". Then the limit of 2 is reached.
    manager->AppendToLog(QStringLiteral("n1"), 5, QStringLiteral("m"), 1);
    EXPECT_EQ(StatusMessages().size(), 4u);
    manager->AppendToLog(QStringLiteral("n2"), 5, QStringLiteral("m"), 1);
    manager->AppendToLog(QStringLiteral("n3"), 5, QStringLiteral("m"), 1);
    EXPECT_EQ(StatusMessages(), (std::vector<QString>{QStringLiteral("n2"), QStringLiteral("n3")}));
}

TEST_F(DbManagerTest, MakeCopyAsksBeforeOverwriting) {
    auto manager = Make();
    manager->SaveSetting(kApp, kSettings, QStringLiteral("Copied"), QStringLiteral("yes"));

    QString target = QDir(work.path()).filePath(QStringLiteral("debug_log.mdb"));
    // MakeCopy answers 0 for a copy made and -1 for none, whether the user declined or the copy
    // failed. A target that does not exist yet needs no question.
    EXPECT_EQ(manager->MakeCopy(target), 0);
    EXPECT_TRUE(prompts.shown.empty());
    {
        auto copy = SqliteDatabase::OpenExisting(target);
        SqliteStatement value(copy->Handle(),
                              QStringLiteral("SELECT strValue FROM tblSettings WHERE strKeyName = "
                                             "'Copied'"));
        ASSERT_TRUE(value.Step());
        EXPECT_EQ(value.Text(0), QStringLiteral("yes"));
    }
    // The copy must leave the manager as it was: connected, and with the string table it chose at
    // the start.
    EXPECT_TRUE(manager->HasDatabase()) << "the database is open again";
    EXPECT_EQ(manager->StringTableName(), QStringLiteral("tblDefaultStrings"));

    // The hash shows that answering No leaves the existing file byte for byte as it was; the
    // return value alone would not.
    const QByteArray before = FileHash(target);
    prompts.answers = {UserPrompt::Answer::No};
    EXPECT_EQ(manager->MakeCopy(target), -1);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("The file '%1' already exists.  Overwrite?").arg(target));
    EXPECT_EQ(prompts.shown[0].title, kApp);
    EXPECT_EQ(prompts.shown[0].buttons, UserPrompt::Buttons::YesNo);
    EXPECT_EQ(FileHash(target), before);
    EXPECT_TRUE(manager->HasDatabase());

    prompts.answers = {UserPrompt::Answer::Yes};
    // The extra line changes the database, so a copy that really overwrites the target must have
    // another hash. Without it an unchanged target could not be told from a fresh copy.
    manager->AppendToLog(QStringLiteral("after"), 5, QStringLiteral("m"), 1);
    EXPECT_EQ(manager->MakeCopy(target), 0);
    EXPECT_NE(FileHash(target), before);

    // The proc file system takes no new files from anyone, so this copy fails even when the tests
    // run as root, where a folder without write permission would not stop it.
    QString unwritable = QStringLiteral("/proc/debug_log.mdb");
    EXPECT_EQ(manager->MakeCopy(unwritable), -1);
    EXPECT_TRUE(log.store.Contains(QStringLiteral("Error #75: ")));
    EXPECT_TRUE(manager->HasDatabase()) << "a failed copy leaves the database open again";
}

TEST_F(DbManagerTest, ShutdownCompactsIntoTheDatabase) {
    auto manager = Make();
    // Some 40000 bytes of text make the file grow well beyond the 8192 bytes of slack allowed
    // below. Deleting the rows only marks their pages as free, so the size check can pass only if
    // shutdown really rebuilds the file.
    for (int i = 0; i < 200; ++i) {
        manager->AppendToLog(QString(200, QLatin1Char('x')), 5, QStringLiteral("m"), i);
    }
    manager->SaveSetting(kApp, kSettings, QStringLiteral("Kept"), QStringLiteral("yes"));
    Sql(QStringLiteral("DELETE FROM tblStatus"));
    manager.reset();
    // The compacted file is a step on the way and must not stay beside the database, nor may any
    // step have logged an error.
    EXPECT_FALSE(QFileInfo::exists(WorkFile("db1-compacted.mdb")));
    EXPECT_FALSE(log.store.Contains(QStringLiteral("Error #")));
    EXPECT_LE(QFileInfo(WorkFile("db1.mdb")).size(), QFileInfo(ProgramFile("db1_clean.mdb")).size() + 8192)
        << "the freed pages are gone";
    // A new start proves that the rebuilt file is a usable database and that a setting saved
    // before the compaction survived it.
    auto again = Make();
    EXPECT_EQ(again->GetSetting(kApp, kSettings, QStringLiteral("Kept")), QStringLiteral("yes"));
}

// A writer that holds db1.mdb at shutdown keeps the compaction from running: an error line, and
// every row that was written stays in the file as it was.
TEST_F(DbManagerTest, ACompactionThatCannotRunLosesNothing) {
    auto manager = Make();
    manager->AppendToLog(QStringLiteral("before the writer"), 5, QStringLiteral("m"), 1);
    auto writer = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take no lock until its
    // first statement, and the compaction would find the database free.
    writer->Execute(QStringLiteral("BEGIN IMMEDIATE"));
    manager.reset();
    writer->Execute(QStringLiteral("COMMIT"));
    writer.reset();
    // Guards the calls to back() below, which need at least one line. The error has to be the last
    // thing logged, so nothing after it may hide that the compaction did not run.
    ASSERT_FALSE(log.store.lines.empty());
    EXPECT_TRUE(log.store.lines.back().message.startsWith(QStringLiteral("Error #5: ")));
    EXPECT_TRUE(log.store.lines.back().message.endsWith(
        QStringLiteral(" in clsDbManager.CompactDatabase.  EXITING ABNORMALLY.")));
    // Read after the writer has committed and closed, when this check has the file without any
    // lock on it.
    EXPECT_EQ(Value(WorkFile("db1.mdb"), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_TRUE(Logged(QStringLiteral("before the writer")));
}

// Another program (the sqlite3 shell, a database browser, a backup tool) keeps db1.mdb open across a
// shutdown and the next start: no row is lost, the file stays sound, and the copy is complete.
TEST_F(DbManagerTest, AnotherConnectionAcrossShutdownAndTheNextStartLosesNothing) {
    auto manager = Make();
    // A read while the program runs: the other connection now shares the database's log.
    auto other = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    ASSERT_FALSE(Value(*other, QStringLiteral("SELECT count(*) FROM tblStatus")).isEmpty());
    manager->SaveSetting(kApp, kSettings, QStringLiteral("Kept"), QStringLiteral("first run"));
    for (int i = 0; i < 30; ++i) {
        manager->AppendToLog(QStringLiteral("run 1 line %1").arg(i), 5, QStringLiteral("m"), i);
    }
    // SQLite removes the log of a WAL database only when the last connection closes. With the
    // other one still open, shutdown cannot count on that, and the next start may find log and
    // index files in use.
    manager.reset();
    EXPECT_FALSE(log.store.Contains(QStringLiteral("Error #")));

    // The second start has to read the earlier rows through what the first run left, and then
    // write behind them.
    manager = Make();
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("Kept")), QStringLiteral("first run"));
    EXPECT_EQ(manager->LoadResStringDb(1000), QStringLiteral("Zubi"));
    for (int i = 0; i < 30; ++i) {
        manager->AppendToLog(QStringLiteral("run 2 line %1").arg(i), 5, QStringLiteral("m"), i);
    }
    manager.reset();
    EXPECT_FALSE(log.store.Contains(QStringLiteral("Error #")));

    // The first pass reads while the other connection is open, so rows may still come from the
    // log. Its end closes that connection, and the second pass checks that nothing was lost or
    // damaged when the log was folded in. The reset at the end of the second pass does nothing.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "the other connection still open" : "the other connection closed");
        EXPECT_EQ(Value(WorkFile("db1.mdb"), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_TRUE(Logged(QStringLiteral("run 1 line 29")));
        EXPECT_TRUE(Logged(QStringLiteral("run 2 line 29")));
        EXPECT_EQ(StatusMessages().back(), QStringLiteral("Closing database..."));
        other.reset();
    }
    manager = Make();
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("Kept")), QStringLiteral("first run"));
    EXPECT_EQ(manager->LoadResStringDb(1000), QStringLiteral("Zubi"));
    // Files in use by another program must not be taken for damage, in any of the three starts.
    EXPECT_TRUE(KeptFiles().isEmpty());
}

// The copy for the error report holds every row, also those that still sit in the log of the
// database while another program has it open.
TEST_F(DbManagerTest, MakeCopyIsACompleteSnapshotWhileAnotherConnectionIsOpen) {
    auto manager = Make();
    auto other = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    ASSERT_FALSE(Value(*other, QStringLiteral("SELECT count(*) FROM tblStatus")).isEmpty());
    // These rows are committed but may still lie in the "-wal" file. A copy of db1.mdb alone would
    // then lack them, which the comparison of counts and of the whole message lists would show.
    for (int i = 0; i < 24; ++i) {
        manager->AppendToLog(QStringLiteral("row %1").arg(i), 5, QStringLiteral("m"), i);
    }
    QString copy = WorkFile("debug_log.mdb");
    ASSERT_EQ(manager->MakeCopy(copy), 0);
    const QString rows = QStringLiteral("SELECT count(*) FROM tblStatus");
    EXPECT_EQ(Value(copy, rows), Value(*other, rows));
    EXPECT_EQ(StatusMessages("debug_log.mdb"), StatusMessages());
    EXPECT_EQ(Value(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // The copy stands on its own: one file, in rollback mode.
    EXPECT_EQ(Value(copy, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    EXPECT_TRUE(manager->HasDatabase());
    // A line logged after the copy must reach the database, which shows that the manager's
    // connection can still write and not just that it exists.
    manager->AppendToLog(QStringLiteral("after the copy"), 5, QStringLiteral("m"), 1);
    EXPECT_TRUE(Logged(QStringLiteral("after the copy")));
}

// Another program in the middle of a read when the program starts: the log still reaches the
// database, at once.
TEST_F(DbManagerTest, AReaderHoldingATransactionAtStartDoesNotStopTheLog) {
    // One complete start and shutdown creates db1.mdb, so that the reader has a database to open
    // before the manager under test exists.
    Make().reset();
    auto reader = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    reader->Execute(QStringLiteral("BEGIN"));
    // BEGIN alone takes no lock; this first read starts the read transaction that is then held
    // over the whole construction of the manager.
    ASSERT_FALSE(Value(*reader, QStringLiteral("SELECT count(*) FROM tblStatus")).isEmpty());
    auto manager = Make();
    manager->AppendToLog(QStringLiteral("while another program reads"), 5, QStringLiteral("m"), 1);
    reader->Execute(QStringLiteral("COMMIT"));
    reader.reset();
    // The journal mode is stored in the file, so a new connection reports it. WAL is what lets the
    // manager append a line while the reader keeps its older view.
    EXPECT_EQ(Value(WorkFile("db1.mdb"), QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_TRUE(Logged(QStringLiteral("while another program reads")));
}

TEST_F(DbManagerTest, AReadOnlyDatabaseStaysUntouched) {
    // WAL mode makes this harder than a plain read-only file: SQLite normally wants a "-wal" and a
    // "-shm" file beside such a database even for reading.
    PrepareDatabase(QStringLiteral(
        "INSERT INTO tblSettings VALUES ('Veltrona Zorvo audio Manager', 'Settings', 'Mark', 'kept');"
        "INSERT INTO tblStatus (Message) VALUES ('old line');"
        "PRAGMA journal_mode=WAL;"));
    const QString database = WorkFile("db1.mdb");
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(database, readOnly));
    const QByteArray before = FileHash(database);

    auto manager = Make();
    EXPECT_TRUE(manager->HasDatabase());
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("Mark")), QStringLiteral("kept"));
    // Neither of these two calls may change the file. What they must not do is checked by the hash
    // after shutdown, so that a write delayed until then is caught as well.
    manager->SaveSetting(kApp, kSettings, QStringLiteral("Mark"), QStringLiteral("changed"));
    manager->AppendToLog(QStringLiteral("new line"), 5, QStringLiteral("m"), 1);
    QString copy = WorkFile("debug_log.mdb");
    EXPECT_EQ(manager->MakeCopy(copy), 0);
    manager.reset();

    EXPECT_EQ(FileHash(database), before);
    // The mode bits only (the "user" flags say what the test's own user may do).
    EXPECT_EQ(QFileInfo(database).permissions() & 0x7777 & ~0x0700, readOnly);
    EXPECT_TRUE(KeptFiles().isEmpty());
    // The copy can still be made from a read-only source, and it holds only the old line: neither
    // the manager's construction nor AppendToLog added one.
    EXPECT_EQ(StatusMessages("debug_log.mdb"), std::vector<QString>{QStringLiteral("old line")});
}

// A read-only database that nothing lies beside is read as it lies, whatever its folder is called (a
// name SQLite would otherwise read as options or an escape), and nothing is made beside it.
TEST_F(DbManagerTest, AReadOnlyDatabaseIsReadAsItLiesInAnyFolder) {
    // In a SQLite URI a "?" starts the options, a "#" ends the name and "%25" stands for a percent
    // sign. Unless these are escaped, the last two names would point to another file or switch an
    // option.
    for (const char* folderName : {"plain", "with space", "100%25 & 50%", "what?immutable=0#part"}) {
        SCOPED_TRACE(folderName);
        const QString folder = QDir(work.path()).filePath(QString::fromUtf8(folderName));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString database = QDir(folder).filePath(QStringLiteral("db1.mdb"));
        ASSERT_TRUE(QFile::copy(ProgramFile("db1_clean.mdb"), database));
        QFile(database).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The connection is a temporary that closes at the end of this statement. As the only one,
        // it folds the log into the file and removes it, so the database lies alone when it
        // becomes read-only.
        SqliteDatabase::OpenExisting(database)->Execute(
            QStringLiteral("PRAGMA journal_mode=WAL; INSERT INTO tblSettings VALUES ('%1', 'Settings', "
                           "'Mark', 'kept')")
                .arg(kApp));
        ASSERT_TRUE(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                        QFileDevice::ReadOther));
        const QByteArray before = FileHash(database);

        // Constructed directly because Make always uses the working folder itself.
        auto manager = std::make_unique<clsDbManager>(folder, program.path());
        EXPECT_TRUE(manager->HasDatabase());
        EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("Mark")), QStringLiteral("kept"));
        // The list includes hidden and system entries and is compared as a whole, so a log, an
        // index or a temporary file left beside the database fails the test. It is taken while the
        // manager is still open.
        EXPECT_EQ(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("db1.mdb")});
        manager.reset();
        EXPECT_EQ(FileHash(database), before);
    }
}

// A db1.mdb that SQLite cannot open, or that fails the probe, is kept aside under a new name and a
// clean database takes its place; the start says so in a WARNING.
TEST_F(DbManagerTest, ADamagedDatabaseIsKeptAsideAndACleanOneRestored) {
    const QString database = WorkFile("db1.mdb");
    const auto write = [&](const QByteArray& bytes) {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // Each case puts one kind of unusable db1.mdb in place; the loop below then makes the same
    // checks for all of them. The functions capture by reference and run only inside this test.
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // SQLite opens a file of zero length as a new, empty database, so success in opening says
    // nothing here; its tables are missing. The directory has a subfolder, so it is not empty and
    // could not simply be removed in the way of an empty one.
    const Case cases[] = {
        {"zero-length", [&] { write({}); }},
        {"no database", [&] { write(QByteArray(8192, 'x')); }},
        {"a directory", [&] { ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("db1.mdb/keep"))); }},
        {"without its status table", [&] { PrepareDatabase(QStringLiteral("DROP TABLE tblStatus")); }},
        {"damaged pages",
         [&] {
             // 300 random values of 500 bytes fill about 37 pages of 4096 bytes or more at the end
             // of the file. The damage below therefore hits table pages, while the header and the
             // program's own tables stay readable and the file still opens.
             PrepareDatabase(QStringLiteral(
                 "CREATE TABLE tblFiller (x);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "INSERT INTO tblFiller SELECT randomblob(500) FROM n;"));
             QFile file(database);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Overwrites the third-last and second-last blocks of 4096 bytes and leaves the last
             // one and the file size alone, so only the content of the pages gives the damage
             // away.
             file.seek(file.size() - 3 * 4096);
             file.write(QByteArray(2 * 4096, '\x5A'));
         }},
        // What a file replaced under another program's open log turned into.
        {"a log written over another file",
         [&] {
             // The 300 rows make this database differ from the clean one, to which the log copied
             // beside it further down belongs.
             PrepareDatabase(QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "INSERT INTO tblStatus (Message) SELECT printf('%.200c', 'a') FROM n;"));
             const QString other = WorkFile("other.mdb");
             ASSERT_TRUE(QFile::copy(ProgramFile("db1_clean.mdb"), other));
             auto db = SqliteDatabase::OpenExisting(other);
             // Turning off the automatic checkpoint keeps all of these changes in the "-wal" file,
             // so that there is a full log to carry over.
             db->Execute(QStringLiteral(
                 "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE tblDefaultStrings SET String1 "
                 "= "
                 "'13'; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "INSERT INTO tblSettings (strKeyName) SELECT printf('%.100c', 'k') FROM n;"));
             // Has to happen while the connection is open, because closing it as the last one
             // would fold the log in and delete the file.
             ASSERT_TRUE(QFile::copy(other + QStringLiteral("-wal"), database + QStringLiteral("-wal")));
             db.reset();
             QFile::remove(other);
         }},
    };
    // The optional number at the end is needed because the cases run in one test: several
    // databases kept on the same day share the date in their names.
    static const QRegularExpression keptName(
        QStringLiteral("^db1-damaged-\\d{4}-\\d\\d-\\d\\d(-\\d+)?\\.mdb$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const bool directory = QFileInfo(database).isDir();
        // Taken before the manager starts. For the directory case this is empty, which is why the
        // comparison below is left out for it; a missing log also gives an empty hash, so the
        // later check demands that none appears beside the kept file.
        const QByteArray before = FileHash(database);
        const QByteArray logBefore = FileHash(database + QStringLiteral("-wal"));
        // Files kept in earlier rounds stay in the folder on purpose, so that a later one could
        // overwrite them. The new name is found as the one that was not in this list.
        const QStringList keptBefore = KeptFiles();
        log.store.lines.clear();

        auto manager = Make();
        EXPECT_TRUE(manager->HasDatabase());
        EXPECT_TRUE(prompts.shown.empty());
        EXPECT_EQ(manager->GetSetting(kApp, kSettings, QStringLiteral("AckTimeoutMs")),
                  QStringLiteral("200"));
        const QStringList kept = KeptFiles();
        ASSERT_EQ(kept.size(), keptBefore.size() + 1) << "nothing is replaced or deleted";
        QString name;
        for (const QString& k : kept) {
            if (!keptBefore.contains(k)) {
                name = k;
            }
        }
        EXPECT_TRUE(keptName.match(name).hasMatch()) << name.toStdString();
        const QString keptPath = WorkFile(name.toLatin1().constData());
        EXPECT_EQ(QFileInfo(keptPath).isDir(), directory);
        if (!directory) {
            EXPECT_EQ(FileHash(keptPath), before);
        }
        EXPECT_EQ(FileHash(keptPath + QStringLiteral("-wal")), logBefore) << "its log goes with it";
        bool warned = false;
        for (const auto& line : log.store.lines) {
            warned |= line.level == basDebug::WARNING && line.message.contains(keptPath);
        }
        EXPECT_TRUE(warned) << "a WARNING names the kept file";
        // Shutdown comes before the integrity check, so the file examined is the one that a full
        // run on the restored database leaves behind.
        manager.reset();
        EXPECT_EQ(Value(database, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // Makes room for the next case, whose copy would fail on an existing db1.mdb.
        QFile::remove(database);
    }
}

// A FIFO in the place of either database file keeps nothing waiting, where SQLite's own open of it
// would wait for a writer: one at db1.mdb is kept aside as anything that is no file is, and a clean
// copy that is one restores nothing and says why.
TEST_F(DbManagerTest, AFifoInThePlaceOfADatabaseKeepsNothingWaiting) {
    const struct {
        const char* name;
        QString fifo;
        bool restored;
    } cases[] = {
        {"db1.mdb", WorkFile("db1.mdb"), true},
        {"db1_clean.mdb", ProgramFile("db1_clean.mdb"), false},
    };
    // In the first round the clean copy is intact and replaces the FIFO. In the second the working
    // folder has no database and the only source is a FIFO, so the manager must go on without one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(c.fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(c.fifo).constData(), 0600), 0);
        log.store.lines.clear();
        // Its whole life, which tries a database that could not be opened again at the end.
        const FifoWatchdog watchdog(c.fifo, std::chrono::seconds(3));
        auto manager = Make();
        EXPECT_EQ(manager->HasDatabase(), c.restored);
        if (c.restored) {
            // KeptFiles would miss a FIFO, since it does not ask for system entries.
            const QStringList kept =
                QDir(work.path())
                    .entryList({QStringLiteral("db1-damaged-*")}, QDir::AllEntries | QDir::System);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_FALSE(QFileInfo(QDir(work.path()).filePath(kept[0])).isFile())
                << "the FIFO itself is kept";
        } else {
            bool said = false;
            for (const auto& line : log.store.lines) {
                // The line must be an error that names the path and the reason; a general message
                // that no database was found would not tell the user which file is in the way.
                said |= line.level == basDebug::ERROR && line.message.contains(c.fifo) &&
                        line.message.contains(QStringLiteral("not a regular file"));
            }
            EXPECT_TRUE(said);
        }
        manager.reset();
        // Asked only after the manager is destroyed, so the opening at the start and the attempt
        // at the end are both covered.
        EXPECT_FALSE(watchdog.Fired()) << "waited on the FIFO";
        // Both folders are set up anew for the next round. The working folder has to be created
        // again because only SetUp's QTemporaryDir made it, and the clean copy is removed first
        // because QFile::copy does not write over an existing FIFO or file.
        QDir(work.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work.path()));
        QFile::remove(ProgramFile("db1_clean.mdb"));
        ASSERT_TRUE(
            QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), ProgramFile("db1_clean.mdb")));
    }
}

// A log left beside a missing db1.mdb would be applied to the restored copy.
TEST_F(DbManagerTest, ALogWithoutItsDatabaseIsKeptAside) {
    {
        QFile wal(WorkFile("db1.mdb-wal"));
        ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
        wal.write(QByteArray(8192, 'w'));
    }
    auto manager = Make();
    EXPECT_TRUE(manager->HasDatabase());
    // Nothing was kept aside before in this folder, so the name carries the date without a number.
    // The log keeps its "-wal" ending after the new database name, and its 8192 bytes show that it
    // was moved whole.
    const QString kept = WorkFile("db1-damaged-%1.mdb").arg(QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(QFileInfo(kept + QStringLiteral("-wal")).size(), 8192);
    EXPECT_TRUE(log.store.Contains(
        QStringLiteral("The log of a missing database '%1' was kept aside under the name '%2'.")
            .arg(WorkFile("db1.mdb"), kept)));
    manager.reset();
    EXPECT_EQ(Value(WorkFile("db1.mdb"), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// A healthy database that SQLite cannot open for what another account put in the place of its index,
// log or journal is no damage: nothing is kept aside, renamed or made beside it, and the program goes
// on without it and says why.
TEST_F(DbManagerTest, WhatLiesBesideAHealthyDatabaseIsNoDamage) {
    const QString database = WorkFile("db1.mdb");
    // Each file name goes with the journal mode in which SQLite uses it: the index and the log
    // with WAL, the rollback journal with DELETE. The last column is the reason the log line must
    // give.
    const struct {
        const char* sidecar;
        const char* journalMode;
        bool folder; // a folder instead of a link
        const char* said;
    } cases[] = {
        {"-shm", "WAL", false, "a link"},
        {"-journal", "DELETE", false, "a link"},
        {"-wal", "WAL", true, "no file"},
    };
    // System entries are needed here: the links point to a file that does not exist, and Qt lists
    // such links only under QDir::System.
    const auto entries = [&] {
        return QDir(work.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidecar);
        PrepareDatabase(
            QStringLiteral("PRAGMA journal_mode=%1; INSERT INTO tblSettings (strAppName, strSection, "
                           "strKeyName, strValue) VALUES ('%2', 'Settings', 'Own', 'kept')")
                .arg(QLatin1String(c.journalMode), kApp));
        const QString beside = database + QLatin1String(c.sidecar);
        // The path is free at this point, because the connection in PrepareDatabase was the only
        // one and removed its own log and index on closing. For a link, the first argument is the
        // target and the second the name of the link.
        ASSERT_TRUE(c.folder ? QDir().mkdir(beside) : QFile::link(WorkFile("elsewhere"), beside));
        const QByteArray before = FileHash(database);
        const QStringList entriesBefore = entries();
        log.store.lines.clear();

        auto manager = Make();
        EXPECT_FALSE(manager->HasDatabase());
        EXPECT_TRUE(prompts.shown.empty());
        manager->ReportIfUnavailable();
        // The lines were cleared before construction, so the reason must have been logged by the
        // construction or by ReportIfUnavailable, not by an earlier round.
        EXPECT_TRUE(
            log.store.Contains(QStringLiteral("The database '%1' could not be opened ('%2' beside it is %3)")
                                   .arg(database, beside, QLatin1String(c.said))));
        manager.reset();
        // Compared after shutdown, which must not touch the database or its folder either,
        // although the manager never had it open.
        EXPECT_EQ(FileHash(database), before);
        EXPECT_EQ(entries().join(' ').toStdString(), entriesBefore.join(' ').toStdString());

        // Once the obstacle is gone the same file opens and gives its row, which proves that the
        // database was healthy all along.
        c.folder ? QDir().rmdir(beside) : QFile::remove(beside);
        EXPECT_EQ(Value(database, QStringLiteral("SELECT strValue FROM tblSettings WHERE strKeyName = 'Own'"))
                      .toStdString(),
                  "kept");
        QFile::remove(database);
    }
}

// SQLite opens no file whose full name is longer than 512 bytes. A healthy database in so deep a
// folder is no damage: it is left exactly as it is, nothing is kept aside, renamed or made beside it,
// and the program goes on without it and says why.
TEST_F(DbManagerTest, AHealthyDatabaseAtAPathTooLongForSqliteIsLeftAsItIs) {
    // Made where SQLite reaches it, then moved deep as a whole folder.
    const QString nearby = QDir(work.path()).filePath(QStringLiteral("nearby"));
    ASSERT_TRUE(QDir().mkdir(nearby));
    ASSERT_TRUE(QFile::copy(ProgramFile("db1_clean.mdb"), QDir(nearby).filePath(QStringLiteral("db1.mdb"))));
    QFile(QDir(nearby).filePath(QStringLiteral("db1.mdb")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    SqliteDatabase::OpenExisting(QDir(nearby).filePath(QStringLiteral("db1.mdb")))
        ->Execute(QStringLiteral("INSERT INTO tblSettings (strAppName, strSection, strKeyName, strValue) "
                                 "VALUES ('%1', 'Settings', 'Own', 'kept')")
                      .arg(kApp));
    // The names add 200 + 1 + 200 + 1 + 120 = 522 bytes below the working folder, which alone is
    // over the limit. They are split into three because common file systems take no single name
    // longer than 255 bytes.
    const QString parent =
        QDir(work.path())
            .filePath(QString(200, QLatin1Char('a')) + QLatin1Char('/') + QString(200, QLatin1Char('b')) +
                      QLatin1Char('/') + QString(120, QLatin1Char('c')));
    ASSERT_TRUE(QDir().mkpath(parent));
    const QString deep = QDir(parent).filePath(QStringLiteral("deep"));
    ASSERT_TRUE(QDir().rename(nearby, deep));
    const QString database = QDir(deep).filePath(QStringLiteral("db1.mdb"));
    // The limit counts bytes of the encoded name, not characters, so the test measures the same.
    // If the path were short enough, the rest would prove nothing.
    ASSERT_GT(QFile::encodeName(database).size(), 512);
    const QByteArray before = FileHash(database);
    const QStringList entriesBefore = QDir(deep).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    auto manager = std::make_unique<clsDbManager>(deep, program.path());
    EXPECT_FALSE(manager->HasDatabase());
    EXPECT_TRUE(prompts.shown.empty());
    manager->ReportIfUnavailable();
    EXPECT_TRUE(log.store.Contains(QStringLiteral("The database '%1' could not be opened (").arg(database)));
    manager.reset();
    EXPECT_EQ(FileHash(database), before);
    EXPECT_EQ(QDir(deep).entryList(QDir::AllEntries | QDir::System | QDir::Hidden).join(' ').toStdString(),
              entriesBefore.join(' ').toStdString());

    // Moved back to where SQLite can open it, since its content cannot be read through SQLite at
    // the deep path.
    ASSERT_TRUE(QDir().rename(deep, nearby));
    EXPECT_EQ(Value(QDir(nearby).filePath(QStringLiteral("db1.mdb")),
                    QStringLiteral("SELECT strValue FROM tblSettings WHERE strKeyName = 'Own'"))
                  .toStdString(),
              "kept");
}

// Another program (a database browser with an unsaved edit) holds a write transaction on db1.mdb
// while the program starts, logs a burst of lines and saves a setting: no call keeps the
// user-interface thread waiting, and once the transaction ends every line reaches the database in
// the order it was logged, whichever of the three chances writes it.
TEST_F(DbManagerTest, AWriterHoldingTheDatabaseStallsNothingAndLosesNothing) {
    // Names what happens first once the lock is gone. Each value leads to another path by which
    // the waiting lines can be written, and the checks after the switch are the same for all.
    enum class Chance { Timer, NextLine, Shutdown, ReportCopy };
    const std::pair<Chance, const char*> chances[] = {{Chance::Timer, "on the retry timer"},
                                                      {Chance::NextLine, "before the next line"},
                                                      {Chance::Shutdown, "at shutdown"},
                                                      {Chance::ReportCopy, "before an error report's copy"}};
    // Generous: catches the multi-second waits, not the few milliseconds a busy attempt may take.
    constexpr double kStallBoundMs = 500;
    for (const auto& [chance, name] : chances) {
        SCOPED_TRACE(name);
        QFile::remove(WorkFile("db1.mdb"));
        // Creates db1.mdb in a complete run, because the writer needs an existing file to lock.
        Make().reset();
        const QString key = QStringLiteral("During the edit");
        auto writer = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
        // The insert makes it a real unsaved edit. It is rolled back later, so 'edit' never
        // becomes a row and cannot disturb the order checked below.
        writer->Execute(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO tblStatus (Message) VALUES ('edit')"));

        QElapsedTimer timer;
        timer.start();
        auto manager = Make();
        double longest = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double construction = longest;
        ASSERT_LT(construction, kStallBoundMs) << "construction under the write lock";
        ASSERT_TRUE(manager->HasDatabase());
        for (int i = 0; i < 50; ++i) {
            timer.restart();
            manager->AppendToLog(QStringLiteral("burst %1").arg(i), basDebug::TRACE, QStringLiteral("m"), i);
            // Keeps the slowest call so far and converts nanoseconds to milliseconds. The
            // assertion inside the loop stops at the first slow line instead of waiting through
            // all fifty.
            longest = std::max(longest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            ASSERT_LT(longest, kStallBoundMs) << "line " << i;
        }
        timer.restart();
        manager->SaveSetting(kApp, kSettings, key, QStringLiteral("saved while locked"));
        longest = std::max(longest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        ASSERT_LT(longest, kStallBoundMs) << "the setting";
        // The value is not in the database yet, so GetSetting has to answer from what is waiting;
        // otherwise the program would read back an old value just after saving.
        EXPECT_EQ(manager->GetSetting(kApp, kSettings, key), QStringLiteral("saved while locked"));
        std::printf("[ figure ] under a held write lock: construction %.1f ms, longest call %.1f ms\n",
                    construction, longest);

        writer->Execute(QStringLiteral("ROLLBACK"));
        writer.reset();
        switch (chance) {
        case Chance::Timer: {
            QElapsedTimer wait;
            wait.start();
            // The retry timer fires only while events are processed, so the loop runs the event
            // queue in short turns until the last line has arrived. The 5000 ms only end a failing
            // run.
            while (!Logged(QStringLiteral("burst 49")) && wait.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            break;
        }
        case Chance::NextLine:
            // Logging one more line must first write those that wait, or "after" would stand
            // before them.
            manager->AppendToLog(QStringLiteral("after"), basDebug::TRACE, QStringLiteral("m"), 50);
            break;
        case Chance::Shutdown:
            manager.reset();
            break;
        case Chance::ReportCopy: {
            QFile::remove(WorkFile("debug_log.mdb"));
            QString copy = WorkFile("debug_log.mdb");
            ASSERT_EQ(manager->MakeCopy(copy), 0);
            // The copy itself must hold the last waiting line. An error report made just after the
            // lock would otherwise lack the latest lines.
            const auto copied = StatusMessages("debug_log.mdb");
            EXPECT_NE(std::find(copied.begin(), copied.end(), QStringLiteral("burst 49")), copied.end());
            break;
        }
        }
        const auto messages = StatusMessages();
        const auto first = std::find(messages.begin(), messages.end(), QStringLiteral("burst 0"));
        ASSERT_NE(first, messages.end());
        // Makes sure that fifty rows follow, so the loop below stays inside the vector. The loop
        // then demands them without gaps, repeats or foreign rows in between.
        ASSERT_GE(messages.end() - first, 50);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(*(first + i), QStringLiteral("burst %1").arg(i));
        }
        // The lines of the construction came first.
        EXPECT_TRUE(std::find(messages.begin(), first, QStringLiteral("User default language = 'English'")) !=
                    first);
        EXPECT_EQ(Value(WorkFile("db1.mdb"),
                        QStringLiteral("SELECT strValue FROM tblSettings WHERE strKeyName = '%1'").arg(key)),
                  QStringLiteral("saved while locked"));
        // Needed for the next round, which removes the database; after the shutdown case the
        // pointer is already empty and this does nothing.
        manager.reset();
    }
}

// A lock held for longer than memory allows: the oldest waiting lines go, and one WARNING says how
// many, in their place.
TEST_F(DbManagerTest, AFullQueueDropsItsOldestLinesAndSaysHowMany) {
    // The row limit is raised so that trimming the table does not remove lines which this test
    // wants to count as kept or dropped by the queue.
    PrepareDatabase(
        QStringLiteral("UPDATE tblSettings SET strValue = '5000' WHERE strKeyName = 'MaxRecords'"));
    // Made before the writer takes its lock, so the lines of the construction are already in the
    // database and take no place in the queue.
    auto manager = Make();
    auto writer = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    writer->Execute(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO tblStatus (Message) VALUES ('edit')"));
    const int logged = clsDbManager::kQueuedLinesLimit + 7;
    for (int i = 0; i < logged; ++i) {
        manager->AppendToLog(QStringLiteral("line %1").arg(i), basDebug::TRACE, QStringLiteral("m"), i);
    }
    writer->Execute(QStringLiteral("ROLLBACK"));
    writer.reset();
    // Called directly in place of the retry timer, so that the test needs no event loop.
    manager->RetryPending();
    const auto messages = StatusMessages();
    const auto warning =
        std::find(messages.begin(), messages.end(),
                  QStringLiteral("7 log lines were dropped while the database took no writes."));
    ASSERT_NE(warning, messages.end());
    ASSERT_EQ(messages.end() - warning, clsDbManager::kQueuedLinesLimit + 1);
    EXPECT_EQ(*(warning + 1), QStringLiteral("line 7"));
    EXPECT_EQ(messages.back(), QStringLiteral("line %1").arg(logged - 1));
}

// A disk that takes no more keeps the lines it refused waiting: they land in order once there is
// room again, and those still waiting at the end are counted once on standard error. A file-size
// limit fails the log's writes as a full disk does (the signal it sends is ignored meanwhile).
TEST_F(DbManagerTest, LinesADiskCannotTakeWaitAndAreCountedAtTheEnd) {
    // Holds the limit for the length of a scope. It applies to the whole process, so an early
    // return from a failed assertion must lift it too, which the destructor does.
    class FileSizeLimit {
    public:
        explicit FileSizeLimit(rlim_t bytes) {
            // The default action of this signal ends the process. While it is ignored, a write
            // beyond the limit simply fails with an error, as the test needs.
            previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &previous_);
            rlimit limited = previous_;
            // Only the soft limit is lowered. The hard limit stays, so the process may raise the
            // soft one again without privileges.
            limited.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~FileSizeLimit() { Lift(); }
        void Lift() {
            // Lift is called by hand in one round and again by the destructor; the flag makes the
            // second call harmless.
            if (!lifted_) {
                ::setrlimit(RLIMIT_FSIZE, &previous_);
                // The signal comes back only after the limit is lifted, so no write in between can
                // end the process.
                std::signal(SIGXFSZ, previousSignal_);
                lifted_ = true;
            }
        }

    private:
        rlimit previous_{};
        void (*previousSignal_)(int) = SIG_DFL;
        bool lifted_ = false;
    };
    // Standard error may carry other lines, so multiline matching lets the anchors hold for a
    // single one. The path is escaped because its dots would otherwise match any character.
    const QRegularExpression counted(
        QStringLiteral("^zubi: (\\d+) log lines and 0 settings could not be written to '%1'\\.$")
            .arg(QRegularExpression::escape(WorkFile("db1.mdb"))),
        QRegularExpression::MultilineOption);
    constexpr int kLines = 20;
    // In the first round the limit is lifted while the manager lives, so the lines must be written
    // and none reported. In the second it stays through shutdown, so none may be written and all
    // must be reported.
    for (const bool roomAgain : {true, false}) {
        SCOPED_TRACE(roomAgain ? "room again before the end" : "full to the end");
        QFile::remove(WorkFile("db1.mdb"));
        auto manager = Make();
        ASSERT_TRUE(manager->HasDatabase());
        testing::internal::CaptureStderr();
        {
            // The log cannot grow past what it holds now.
            FileSizeLimit full(static_cast<rlim_t>(QFileInfo(WorkFile("db1.mdb-wal")).size()));
            for (int i = 0; i < kLines; ++i) {
                manager->AppendToLog(QStringLiteral("full %1").arg(i), basDebug::TRACE, QStringLiteral("m"),
                                     i);
            }
            if (roomAgain) {
                full.Lift();
                manager->RetryPending();
            }
            // Inside the block on purpose: in the second round the shutdown, with its last attempt
            // to write, must still meet the full disk.
            manager.reset();
        }
        const QString error = QString::fromStdString(testing::internal::GetCapturedStderr());
        const auto messages = StatusMessages();
        const auto first = std::find(messages.begin(), messages.end(), QStringLiteral("full 0"));
        if (roomAgain) {
            EXPECT_FALSE(counted.match(error).hasMatch()) << error.toStdString();
            EXPECT_GE(messages.end() - first, kLines) << "the lines the disk refused were lost";
            // The second condition keeps the loop within the vector when lines are missing, which
            // the check above has then reported already.
            for (int i = 0; i < kLines && i < messages.end() - first; ++i) {
                EXPECT_EQ((first + i)->toStdString(), QStringLiteral("full %1").arg(i).toStdString());
            }
        } else {
            EXPECT_TRUE(first == messages.end()) << "the disk took a line after all";
            auto matches = counted.globalMatch(error);
            EXPECT_TRUE(matches.hasNext()) << "not counted: " << error.toStdString();
            if (matches.hasNext()) {
                // At least, not exactly, twenty: lines that the manager logs itself while shutting
                // down can be waiting as well.
                EXPECT_GE(matches.next().captured(1).toInt(), kLines);
                EXPECT_FALSE(matches.hasNext()) << "counted more than once";
            }
        }
    }
}

TEST_F(DbManagerTest, OwnLinesLandTwiceOnceRegistered) {
    modZubi::gLogStore = nullptr; // the central routine now reaches the registered manager
    modZubi::gDbManager = Make();
    auto& manager = *modZubi::gDbManager;
    // Construction finishes before the assignment registers the manager, so its own lines cannot
    // come back through the central routine and are stored once.
    const size_t afterConstruction = StatusMessages().size();
    EXPECT_EQ(afterConstruction, 3u);
    // An unknown number gives the caller's fallback and logs an error. That line is stored twice:
    // by the manager itself with run time -1, and by the central routine, which reaches the same
    // manager and gives a real run time of 0 or more.
    EXPECT_EQ(manager.LoadResStringDb(999999, QStringLiteral("fallback")), QStringLiteral("fallback"));
    auto db = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
    // The "%" in the LIKE pattern skips the variable middle of the message. Ordering by rowid puts
    // the manager's own row first, and a third row would mean that the message went round again.
    SqliteStatement rows(db->Handle(),
                         QStringLiteral("SELECT lngRuntime, Level, strModule FROM tblStatus WHERE "
                                        "Message LIKE 'Error #326:%LoadResStringDb.  Exiting "
                                        "abnormally.' ORDER BY rowid"));
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.Int(0), -1);
    EXPECT_EQ(rows.Int(1), basDebug::ERROR);
    EXPECT_EQ(rows.Text(2), QStringLiteral("clsDbManager"));
    ASSERT_TRUE(rows.Step());
    EXPECT_GE(rows.Int(0), 0);
    EXPECT_FALSE(rows.Step());
    // The manager is destroyed first, while the central routine still has no capture store; then
    // the store is put back as the fixture had it. The reference taken above is invalid from here
    // on.
    modZubi::gDbManager.reset();
    modZubi::gLogStore = &log.store;
}

TEST_F(DbManagerTest, AManagerStillHeldAtTheEndIsNeitherClosedNorCompacted) {
    clsDbManager* left = nullptr;
    {
        // The end of this block destroys the holder while it still has a manager, as at the exit
        // of a program that never reset it. The raw pointer is taken before, because the holder
        // lets go of the object without deleting it.
        modZubi::DbManagerHolder held;
        held = Make();
        ASSERT_TRUE(held->HasDatabase());
        left = held.get();
    }
    EXPECT_FALSE(log.store.Contains(QStringLiteral("Closing database...")));
    // SQLite deletes this file when the last connection closes, so its presence shows that the
    // manager's connection is still open.
    EXPECT_TRUE(QFileInfo::exists(WorkFile("db1.mdb-wal"))) << "the database was left open";
    // What the holder let go of is the test's to release, so that nothing is left at exit.
    std::unique_ptr<clsDbManager>{left}.reset();
}

} // namespace
