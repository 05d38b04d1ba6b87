#include "AppInfo.h"
#include "CoreTestSupport.h"
#include "ProgramFolder.h"
#include "SqliteDb.h"
#include "clsDbManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kApp = AppInfo::Title();
const QString kSettings = QStringLiteral("Settings");

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Fresh working and program folders; the program folder holds the db1_clean.mdb that the build made.
class DbManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid() && program.isValid());
        ASSERT_TRUE(
            QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), ProgramFile("db1_clean.mdb")));
        modZubi::gLanguage = QStringLiteral("English");
    }
    QString WorkFile(const char* name) const { return QDir(work.path()).filePath(QString::fromLatin1(name)); }
    QString ProgramFile(const char* name) const {
        return QDir(program.path()).filePath(QString::fromLatin1(name));
    }
    std::unique_ptr<clsDbManager> Make() {
        return std::make_unique<clsDbManager>(work.path(), program.path());
    }

    // Runs SQL on db1.mdb through a connection of the test's own.
    void Sql(const QString& sql) {
        auto db = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
        db->Execute(sql);
    }
    std::vector<QString> StatusMessages() {
        auto db = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
        SqliteStatement rows(db->Handle(), QStringLiteral("SELECT Message FROM tblStatus ORDER BY rowid"));
        std::vector<QString> messages;
        while (rows.Step()) {
            messages.push_back(rows.Text(0));
        }
        return messages;
    }
    // A db1.mdb made from the clean copy, with the given SQL applied, before the manager starts.
    void PrepareDatabase(const QString& sql) {
        ASSERT_TRUE(QFile::copy(ProgramFile("db1_clean.mdb"), WorkFile("db1.mdb")));
        QFile(WorkFile("db1.mdb")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Sql(sql);
    }

    LogCapture log;
    PromptRecorder prompts;
    QTemporaryDir work;
    QTemporaryDir program;
};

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

TEST_F(DbManagerTest, ConstructionWithoutAnyDatabaseRunsOnDefaults) {
    QFile::remove(ProgramFile("db1_clean.mdb"));
    auto manager = Make();
    EXPECT_FALSE(manager->HasDatabase());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Database not found"));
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
    manager.reset();
    EXPECT_FALSE(QFileInfo::exists(WorkFile("db1.mdb")));
}

TEST_F(DbManagerTest, OversizeDatabaseFilesWarnAndStartupGoesOn) {
    struct Case {
        qint64 size;
        const char* text; // empty: no box
    };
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
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases) {
        prompts.shown.clear();
        {
            QFile file(WorkFile("db1.mdb"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(file.resize(c.size)); // sparse: takes no disk space
        }
        auto manager = Make();
        // The file is no database (all zeros): the manager runs without one.
        EXPECT_FALSE(manager->HasDatabase());
        if (*c.text == '\0') {
            EXPECT_TRUE(prompts.shown.empty()) << c.size;
        } else {
            ASSERT_EQ(prompts.shown.size(), 1u) << c.size;
            EXPECT_EQ(prompts.shown[0].title, QStringLiteral("SERIOUS WARNING"));
            EXPECT_EQ(prompts.shown[0].text, QString::fromLatin1(c.text));
        }
        manager.reset();
        EXPECT_EQ(QFileInfo(WorkFile("db1.mdb")).size(), c.size) << "a failed compaction must leave the file";
    }
}

TEST_F(DbManagerTest, SettingsFirstRowWinsEmptyNeverOverwritesApostrophesAreData) {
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

    manager->SaveSetting(kApp, kSettings, dup, QString());
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, dup), QStringLiteral("second"));

    const QString fresh = QStringLiteral("Fresh");
    manager->SaveSetting(kApp, kSettings, fresh, QString());
    EXPECT_EQ(manager->GetSetting(kApp, kSettings, fresh, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(manager->RemoveSetting(kApp, kSettings, fresh), 0) << "the row without value exists";
    EXPECT_EQ(manager->RemoveSetting(kApp, kSettings, fresh), -1);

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
    const Case cases[] = {{"abc", 2000}, {"0", 0}, {"12", 12}, {"", 2000}};
    for (const Case& c : cases) {
        QFile::remove(WorkFile("db1.mdb"));
        PrepareDatabase(
            QStringLiteral("UPDATE tblSettings SET strValue = '%1' WHERE strKeyName = 'MaxRecords'")
                .arg(QString::fromLatin1(c.stored)));
        auto manager = Make();
        EXPECT_EQ(manager->MaxRecords(), c.limit) << c.stored;
        if (c.limit == 0) {
            manager->AppendToLog(QStringLiteral("gone"), 5, QStringLiteral("m"), 1);
            EXPECT_TRUE(StatusMessages().empty()) << "every row is deleted again at once";
        }
    }
}

TEST_F(DbManagerTest, LogKeepsTheNewestRowsAndCutsLongTexts) {
    PrepareDatabase(QStringLiteral("UPDATE tblSettings SET strValue = '3' WHERE strKeyName = 'MaxRecords'"));
    auto manager = Make();
    for (int i = 1; i <= 5; ++i) {
        manager->AppendToLog(QString::number(i), basDebug::TRACE, QStringLiteral("m"), i);
    }
    EXPECT_EQ(StatusMessages(),
              (std::vector<QString>{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));

    manager->AppendToLog(QString(300, QLatin1Char('x')), basDebug::ERROR, QString(60, QLatin1Char('y')), 7);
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
    EXPECT_TRUE(manager->HasDatabase()) << "the database is open again";
    EXPECT_EQ(manager->StringTableName(), QStringLiteral("tblDefaultStrings"));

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
    manager->AppendToLog(QStringLiteral("after"), 5, QStringLiteral("m"), 1);
    EXPECT_EQ(manager->MakeCopy(target), 0);
    EXPECT_NE(FileHash(target), before);

    QString unwritable = QStringLiteral("/proc/debug_log.mdb");
    EXPECT_EQ(manager->MakeCopy(unwritable), -1);
    EXPECT_TRUE(log.store.Contains(QStringLiteral("Error #75: ")));
    EXPECT_TRUE(manager->HasDatabase()) << "a failed copy leaves the database open again";
}

TEST_F(DbManagerTest, ShutdownCompactsIntoTheDatabase) {
    auto manager = Make();
    for (int i = 0; i < 200; ++i) {
        manager->AppendToLog(QString(200, QLatin1Char('x')), 5, QStringLiteral("m"), i);
    }
    manager->SaveSetting(kApp, kSettings, QStringLiteral("Kept"), QStringLiteral("yes"));
    Sql(QStringLiteral("DELETE FROM tblStatus"));
    manager.reset();
    EXPECT_FALSE(QFileInfo::exists(WorkFile("db1-compacted.mdb")));
    EXPECT_FALSE(log.store.Contains(QStringLiteral("Error #")));
    EXPECT_LE(QFileInfo(WorkFile("db1.mdb")).size(), QFileInfo(ProgramFile("db1_clean.mdb")).size() + 8192)
        << "the freed pages are gone";
    auto again = Make();
    EXPECT_EQ(again->GetSetting(kApp, kSettings, QStringLiteral("Kept")), QStringLiteral("yes"));
}

TEST_F(DbManagerTest, FailedCompactionLeavesTheDatabaseByteIdentical) {
    Make().reset(); // a first run turns the clean copy into the live database
    // A left-over compacted file that cannot be deleted (a folder with content).
    QDir(work.path()).mkpath(QStringLiteral("db1-compacted.mdb/keep"));
    const QString database = WorkFile("db1.mdb");
    auto manager = Make();
    manager.reset();
    EXPECT_TRUE(
        log.store.Contains(QStringLiteral("Could not kill old compacted database'%1'.  Compact operation "
                                          "cannot complete.")
                               .arg(WorkFile("db1-compacted.mdb"))));
    QDir(WorkFile("db1-compacted.mdb")).removeRecursively();

    // A database damaged deep inside: it opens and answers, but the compaction cannot read it. Without
    // a status table the run itself writes nothing, so the file must come out exactly as it went in.
    Sql(QStringLiteral("DROP TABLE tblStatus; CREATE TABLE tblFiller (x);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                       "INSERT INTO tblFiller SELECT randomblob(500) FROM n;"));
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 16 * 4096);
        file.seek(file.size() - 3 * 4096);
        file.write(QByteArray(2 * 4096, '\x5A'));
    }
    const QByteArray before = FileHash(database);
    log.store.lines.clear();
    manager = Make();
    EXPECT_TRUE(manager->HasDatabase());
    manager.reset();
    ASSERT_FALSE(log.store.lines.empty());
    EXPECT_TRUE(log.store.lines.back().message.startsWith(QStringLiteral("Error #")));
    EXPECT_TRUE(log.store.lines.back().message.endsWith(
        QStringLiteral(" in clsDbManager.CompactDatabase.  EXITING ABNORMALLY.")));
    EXPECT_EQ(FileHash(database), before);
    EXPECT_FALSE(QFileInfo::exists(WorkFile("db1-compacted.mdb")));
}

TEST_F(DbManagerTest, OwnLinesLandTwiceOnceRegistered) {
    modZubi::gLogStore = nullptr; // the central routine now reaches the registered manager
    modZubi::gDbManager = Make();
    auto& manager = *modZubi::gDbManager;
    const size_t afterConstruction = StatusMessages().size();
    EXPECT_EQ(afterConstruction, 3u);
    EXPECT_EQ(manager.LoadResStringDb(999999, QStringLiteral("fallback")), QStringLiteral("fallback"));
    auto db = SqliteDatabase::OpenExisting(WorkFile("db1.mdb"));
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
    modZubi::gDbManager.reset();
    modZubi::gLogStore = &log.store;
}

TEST_F(DbManagerTest, AManagerStillHeldAtTheEndIsNeitherClosedNorCompacted) {
    clsDbManager* left = nullptr;
    {
        modZubi::DbManagerHolder held;
        held = Make();
        ASSERT_TRUE(held->HasDatabase());
        left = held.get();
    }
    EXPECT_FALSE(log.store.Contains(QStringLiteral("Closing database...")));
    EXPECT_TRUE(QFileInfo::exists(WorkFile("db1.mdb-wal"))) << "the database was left open";
    // What the holder let go of is the test's to release, so that nothing is left at exit.
    std::unique_ptr<clsDbManager>{left}.reset();
}

} // namespace
