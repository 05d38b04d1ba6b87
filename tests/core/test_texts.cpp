/*
 * Checks the numbered texts the program shows: which ids exist, which store answers a lookup, and
 * that the wording suits Linux. A lookup goes through basUtils::LoadResStringWrapper, which uses
 * the string table picked by the manager in modZubi::gDbManager and falls back to the built-in
 * table. The lookup tests share the globals gDbManager, gLanguage and gLogStore, so the fixture
 * sets the language before a manager starts and puts the globals back afterwards. The remaining
 * tests read the built-in table, the clean database and the help pages directly.
 */
#include "BuiltinStrings.h"
#include "CoreTestSupport.h"
#include "ProgramFolder.h"
#include "SqliteDb.h"
#include "basUtils.h"
#include "clsDbManager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// The ids of the built-in string table, as the program's windows and messages name them.
std::set<int32_t> ExpectedIds() {
    // Both ends of a pair belong to the range, and a single id is a pair of equal numbers. {1000,
    // 1020} gives 21 ids and leaves out 1021, which the tests below use as an unknown id. The
    // order of the pairs does not matter, since the ids end up in a set.
    const std::pair<int32_t, int32_t> ranges[] = {
        {20, 21},     {1000, 1020}, {1050, 1059}, {1100, 1111}, {1500, 1508}, {1580, 1584},   {1600, 1604},
        {1606, 1606}, {2000, 2002}, {3000, 3010}, {3012, 3019}, {3021, 3026}, {3031, 3058},   {3060, 3074},
        {3080, 3084}, {3086, 3094}, {3099, 3110}, {3118, 3123}, {3130, 3130}, {3140, 3174},   {3180, 3186},
        {3199, 3234}, {3240, 3243}, {3245, 3252}, {3260, 3261}, {3263, 3264}, {3279, 3315},   {3320, 3327},
        {3330, 3330}, {3380, 3395}, {3400, 3498}, {3500, 3504}, {3509, 3513}, {4000, 4047},   {4080, 4085},
        {4200, 4204}, {4300, 4305}, {4400, 4401}, {4500, 4501}, {9000, 9013}, {10000, 10000}, {1120, 1124},
    };
    std::set<int32_t> ids;
    for (const auto& [first, last] : ranges) {
        for (int32_t id = first; id <= last; ++id) {
            ids.insert(id);
        }
    }
    return ids;
}

TEST(BuiltinStrings, HoldsExactlyTheProgramsIdsAndTheCleanDatabaseAgrees) {
    std::set<int32_t> builtin;
    for (const BuiltinStrings::Entry& entry : BuiltinStrings::All()) {
        builtin.insert(entry.id);
    }
    // The ranges above add up to 523 ids. A new text needs its id added there and this number
    // raised.
    EXPECT_EQ(builtin.size(), 523u);
    EXPECT_EQ(builtin, ExpectedIds());

    auto clean = SqliteDatabase::OpenExisting(ProgramFolder::File(QStringLiteral("db1_clean.mdb")));
    SqliteStatement rows(clean->Handle(), QStringLiteral("SELECT ID, String1 FROM tblDefaultStrings"));
    std::set<int32_t> stored;
    while (rows.Step()) {
        const auto id = static_cast<int32_t>(rows.Int(0));
        stored.insert(id);
        const char* text = BuiltinStrings::Find(id);
        // Ends the test at an id without a built-in text, as there is nothing to compare the row
        // with.
        ASSERT_NE(text, nullptr) << id;
        EXPECT_EQ(rows.Text(1), QString::fromUtf8(text)) << id;
    }
    // The loop shows that stored ids are built in; this also catches a built-in id that the
    // database lacks.
    EXPECT_EQ(stored, builtin);
    EXPECT_STREQ(BuiltinStrings::Find(1001), "&Help...");
    EXPECT_EQ(BuiltinStrings::Find(1021), nullptr);
}

// Gives each test its own copy of the clean database in a temporary folder, with no manager
// running until StartManager() is called, so that a test can change the tables first.
class TextLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), WorkFile()));
        // QFile::copy carries the source's permissions over, so a copy of a read-only file could
        // not be changed by Sql().
        QFile(WorkFile()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        modZubi::gLanguage = QStringLiteral("German");
    }
    void TearDown() override {
        // The manager goes first, while the folder with its database still exists; the members are
        // destroyed only after TearDown.
        modZubi::gDbManager.reset();
        modZubi::gLogStore = &log.store;
        modZubi::gLanguage = QStringLiteral("English");
    }
    QString WorkFile() const { return QDir(work.path()).filePath(QStringLiteral("db1.mdb")); }
    // The connection is a temporary that ends with the statement, so it is closed before a later
    // StartManager() opens the file.
    void Sql(const QString& sql) { SqliteDatabase::OpenExisting(WorkFile())->Execute(sql); }
    // The new manager is built before the assignment destroys an old one. Call reset() first where
    // two must not have the database open together.
    void StartManager() { modZubi::gDbManager = std::make_unique<clsDbManager>(work.path(), work.path()); }

    LogCapture log;
    PromptRecorder prompts;
    QTemporaryDir work;
};

TEST_F(TextLookup, WithoutManagerOnlyTheBuiltinTableAnswers) {
    struct Case {
        int32_t id;
        std::optional<QString> defaultString;
        QString expected;
    };
    // Without a manager an unknown id gives an empty text even when a default is passed: 1021 with
    // "dflt" gives "", not "dflt". None of these misses is logged.
    const Case cases[] = {
        {1001, std::nullopt, QStringLiteral("&Help...")},
        {1001, QStringLiteral("dflt"), QStringLiteral("&Help...")},
        {1021, QStringLiteral("dflt"), QString()}, // the default is not used before the manager exists
        {0, QStringLiteral("dflt"), QString()},
        {-5, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basUtils::LoadResStringWrapper(c.id, c.defaultString), c.expected) << c.id;
    }
    EXPECT_TRUE(log.store.lines.empty());
}

TEST_F(TextLookup, LanguageTableThenDefaultTableThenBuiltin) {
    // The texts differ by store, so an answer shows where it came from. 1001 has two rows to show
    // that the first one counts, and 1003 has a row whose text is NULL.
    Sql(QStringLiteral(
        "CREATE TABLE tblGermanStrings (ID INTEGER, String1 TEXT);"
        "INSERT INTO tblGermanStrings VALUES (1001, '&Hilfe...'), (1001, 'second row'), (1003, NULL);"
        "UPDATE tblDefaultStrings SET String1 = 'Default discover' WHERE ID = 1005;"
        "DELETE FROM tblDefaultStrings WHERE ID = 1002;"));
    // Together with the clear() below this keeps start-up messages out of the list, so the count
    // of three further down covers lookups alone.
    modZubi::gLogStore = nullptr;
    StartManager();
    EXPECT_EQ(modZubi::gDbManager->StringTableName(), QStringLiteral("tblGermanStrings"));
    log.store.lines.clear();
    modZubi::gLogStore = &log.store;

    EXPECT_EQ(basUtils::LoadResStringWrapper(1001), QStringLiteral("&Hilfe..."));
    // Only one table is open: an id without a row in it comes from the built-in table.
    EXPECT_EQ(basUtils::LoadResStringWrapper(1005), QStringLiteral("&Discover..."));
    // Id 0 stays empty with a manager too: the default is ignored and nothing is logged, unlike
    // the unknown id 1021 below.
    EXPECT_EQ(basUtils::LoadResStringWrapper(0, QStringLiteral("dflt")), QString());
    EXPECT_TRUE(log.store.lines.empty());

    // A row without text, and an id that no store knows: the default, and one ERROR line each.
    EXPECT_EQ(basUtils::LoadResStringWrapper(1003, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(basUtils::LoadResStringWrapper(1021, QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_EQ(basUtils::LoadResStringWrapper(1021), QString());
    // One line per failed lookup, in call order: 1003 gives #94, then 1021 twice. 1003 has a
    // built-in text, yet its NULL row leads to the default and not to that text.
    ASSERT_EQ(log.store.lines.size(), 3u);
    EXPECT_EQ(log.store.lines[0].message,
              QStringLiteral("Error #94: Invalid use of Null in LoadResStringDb.  Exiting abnormally."));
    EXPECT_EQ(log.store.lines[0].level, basDebug::ERROR);
    EXPECT_EQ(log.store.lines[0].module, QStringLiteral("clsDbManager"));
    EXPECT_TRUE(log.store.lines[1].message.startsWith(QStringLiteral("Error #326: ")));
}

TEST_F(TextLookup, TableChoiceByExactLanguageName) {
    struct Case {
        const char* language;
        const char* createTable; // nullptr: none
        bool dropDefault;
        const char* expectedTable;
        // Tells which store answered: "Default discover" is the changed row of tblDefaultStrings,
        // "&Discover..." the built-in text.
        const char* text1005;
    };
    // In the first case the German table is chosen although it is empty, so 1005 comes from the
    // built-in table, not from tblDefaultStrings. The second differs only in the case of one
    // letter, which SQLite would overlook in a table name but the choice must not. In the third no
    // table is left and the name is empty.
    const Case cases[] = {
        {"German", "tblGermanStrings", false, "tblGermanStrings", "&Discover..."},
        {"German", "tblgermanStrings", false, "tblDefaultStrings", "Default discover"},
        {"German", nullptr, true, "", "&Discover..."},
        {"  ", nullptr, false, "tblDefaultStrings", "Default discover"},
        // A name that is no plain language name never becomes part of SQL.
        {"German\" WHERE 0; --", "tblGerman\" WHERE 0; --Strings", false, "tblDefaultStrings",
         "Default discover"},
    };
    for (const Case& c : cases) {
        // Tables made or dropped by one case must not reach the next, so each starts from a fresh
        // copy. The reset() at the end of the loop closes the old file before it is removed here.
        QFile::remove(WorkFile());
        ASSERT_TRUE(QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), WorkFile()));
        QFile(WorkFile()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Sql(QStringLiteral("UPDATE tblDefaultStrings SET String1 = 'Default discover' WHERE ID = 1005;"));
        if (c.createTable != nullptr) {
            // Quoting lets the table with a quote mark in its name really exist, so that case
            // shows the name being refused, not merely not found.
            Sql(QStringLiteral("CREATE TABLE %1 (ID INTEGER, String1 TEXT)")
                    .arg(SqliteDatabase::QuoteIdentifier(QString::fromLatin1(c.createTable))));
        }
        if (c.dropDefault) {
            Sql(QStringLiteral("DROP TABLE tblDefaultStrings"));
        }
        modZubi::gLanguage = QString::fromLatin1(c.language);
        StartManager();
        EXPECT_EQ(modZubi::gDbManager->StringTableName(), QString::fromLatin1(c.expectedTable)) << c.language;
        EXPECT_EQ(basUtils::LoadResStringWrapper(1005), QString::fromLatin1(c.text1005)) << c.language;
        modZubi::gDbManager.reset();
    }
}

// The texts that the program shows on Linux name Linux things: no Windows folder, no file of a
// Windows program, no Windows version. Built-in table, the pristine database's table and the help
// pages alike (the stray driver files that start-up reports by the name it found are not texts).
TEST(ShownTexts, NameNoWindowsFolderFileOrVersion) {
    struct Kind {
        const char* what;
        QRegularExpression pattern;
    };
    const auto insensitive = QRegularExpression::CaseInsensitiveOption;
    // The first two patterns ignore case; the third does not, so that "the program's windows"
    // passes while "Windows" is caught. "system32" has no word boundary before it, which is how
    // "Windowsystem32" is found.
    const Kind kinds[] = {
        {"Windows folder",
         QRegularExpression(QStringLiteral("system32|\\\\windows\\b|\\b[a-z]:\\\\"), insensitive)},
        {"Windows program file",
         QRegularExpression(QStringLiteral("\\.(sys|dll|exe|vxd|ocx)\\b"), insensitive)},
        {"Windows version", QRegularExpression(QStringLiteral("\\bWindows\\b|service pack|\\bXP\\b"))},
    };
    // The patterns catch what the texts used to say, and leave their Linux forms alone.
    struct Sample {
        const char* text;
        bool windows;
    };
    const Sample samples[] = {
        {"in the Windowsystem32 directory", true},
        {"lumidrv5.sys and lumidrv.dll", true},
        {"the executable image \"Zubi.exe\"", true},
        {"only for Windows XP Service Pack 1 or higher", true},
        {"C:\\Program Files\\Zubi", true},
        {"Program files missing", false},
        {"only for Linux kernel 3.0 or higher", false},
        {"libzubi_utils.so and libzubisupp.so", false},
        {"Displays the HELP window", false},
        {"the program's windows", false},
    };
    // Returns the first kind that matches, or an empty string for a text that passes.
    const auto windowsThing = [&](const QString& text) -> std::string {
        for (const Kind& kind : kinds) {
            if (kind.pattern.match(text).hasMatch()) {
                return kind.what;
            }
        }
        return {};
    };
    // Tries the patterns on known texts first, since a pattern that matched nothing would let the
    // real check below pass.
    for (const Sample& sample : samples) {
        EXPECT_EQ(!windowsThing(QString::fromUtf8(sample.text)).empty(), sample.windows) << sample.text;
    }

    std::vector<std::pair<QString, QString>> shown; // where, text
    for (const BuiltinStrings::Entry& entry : BuiltinStrings::All()) {
        shown.emplace_back(QStringLiteral("built-in %1").arg(entry.id), QString::fromUtf8(entry.text));
    }
    auto clean = SqliteDatabase::OpenExisting(ProgramFolder::File(QStringLiteral("db1_clean.mdb")));
    SqliteStatement rows(clean->Handle(), QStringLiteral("SELECT ID, String1 FROM tblDefaultStrings"));
    while (rows.Step()) {
        shown.emplace_back(QStringLiteral("database %1").arg(rows.Int(0)), rows.Text(1));
    }
    const QDir help(ProgramFolder::File(QStringLiteral("help")));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    // With no pages found the loop would check nothing and still pass.
    EXPECT_FALSE(pages.isEmpty());
    for (const QString& page : pages) {
        QFile file(help.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
        // The whole source of the page is searched, so names inside tags and links count as well.
        shown.emplace_back(QStringLiteral("help/") + page, QString::fromUtf8(file.readAll()));
    }
    for (const auto& [where, text] : shown) {
        // Comparing with "" instead of testing for empty makes a failure print the kind that was
        // found.
        EXPECT_EQ(windowsThing(text), "") << where.toStdString() << ": " << text.toStdString();
    }
}

} // namespace
