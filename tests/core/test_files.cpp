/*
 * Checks file lookup, file lengths, language names and the choice of the working folder, using
 * real files in temporary folders. One fixture fills a fresh folder with known entries; the other
 * points XDG_DATA_HOME at a temporary folder and clears the working folder that modZubi remembers.
 * That remembered folder and the program folder override outlive a single test, so a test sets the
 * override before it first asks for the working folder, and teardown clears both.
 */
#include "ProgramFolder.h"
#include "basWinAPI.h"
#include "modZubi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Write(QStringLiteral("empty.bin"), 0);
        Write(QStringLiteral("five.bin"), 5);
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
    }
    // Creates the file or empties an existing one, then sets its length without writing data. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void Write(const QString& name, qint64 size) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(FileHelpers, SearchFindsFilesAndFoldersWithWildcards) {
    struct Case {
        const char* name;
        bool exists;
        // FileExists can rewrite its argument, so each case also gives the path expected after the
        // call.
        const char* pathAfterFileExists;
    };
    // A question mark matches exactly one character: fi?e.bin finds five.bin, f?.bin does not. An
    // asterisk is cut out of the path instead of matching: fi*ve.bin becomes five.bin and is
    // found, while *.bin* becomes .bin, which does not exist.
    const Case cases[] = {
        {"five.bin", true, "five.bin"}, {"sub", true, "sub"},        {"missing", false, "missing"},
        {"fi?e.bin", true, "fi?e.bin"}, {"f?.bin", false, "f?.bin"}, {"fi*ve.bin", true, "five.bin"},
        {"*.bin*", false, ".bin"},      {"sub/", false, "sub/"},
    };
    for (const Case& c : cases) {
        QString path = Path(QString::fromLatin1(c.name));
        EXPECT_EQ(basWinAPI::FileExists(path), c.exists) << c.name;
        EXPECT_EQ(path, Path(QString::fromLatin1(c.pathAfterFileExists))) << c.name;
    }
    // DirExists keeps "*" as a wildcard and also finds files.
    EXPECT_TRUE(basWinAPI::DirExists(Path(QStringLiteral("*.bin"))));
    EXPECT_TRUE(basWinAPI::DirExists(Path(QStringLiteral("five.bin"))));
    EXPECT_FALSE(basWinAPI::DirExists(Path(QStringLiteral("nothing*"))));
    QString empty;
    EXPECT_FALSE(basWinAPI::FileExists(empty));
}

TEST_F(FileHelpers, FileLengthIncludingLargeSparseFiles) {
    EXPECT_EQ(basWinAPI::GetFileLength(Path(QStringLiteral("empty.bin"))), 0);
    EXPECT_EQ(basWinAPI::GetFileLength(Path(QStringLiteral("five.bin"))), 5);
    // The -1 tells a missing file from an empty one, whose length is 0.
    EXPECT_EQ(basWinAPI::GetFileLength(Path(QStringLiteral("missing"))), -1);
    Write(QStringLiteral("large.bin"), 5000000000LL);
    const int64_t size = basWinAPI::GetFileLength(Path(QStringLiteral("large.bin")));
    // 5000000000 is 1 * 4294967296 + 705032704, so the upper half must be 1. A length cut to 32
    // bits would fail here.
    EXPECT_EQ(size >> 32, 1);
    EXPECT_EQ(size, 5000000000LL);
}

TEST(Language, EnglishNameOfTheLocaleLanguage) {
    struct Case {
        QLocale locale;
        const char* name;
        bool safe;
    };
    // Qt's own name for the language of the C locale is "C", but English is expected for it.
    const Case cases[] = {
        {QLocale::c(), "English", true},
        {QLocale(QLocale::German, QLocale::Germany), "German", true},
        {QLocale(QLocale::English, QLocale::UnitedStates), "English", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basWinAPI::LanguageName(c.locale), QString::fromUtf8(c.name));
        EXPECT_EQ(basWinAPI::IsSafeLanguageName(basWinAPI::LanguageName(c.locale)), c.safe) << c.name;
    }
    // Only plain names may become part of a table or folder name.
    for (const char* name : {"", "Eng\"lish", "x;DROP", "../x", "Ab1", "N\u2019Ko", "Bokm\u00e5l"}) {
        EXPECT_FALSE(basWinAPI::IsSafeLanguageName(QString::fromUtf8(name))) << name;
    }
    EXPECT_TRUE(basWinAPI::IsSafeLanguageName(QStringLiteral("Norwegian Bokmal")));
}

class WorkingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // An empty name clears the remembered folder, so the next WorkingFolder call decides
        // afresh.
        modZubi::SetWorkingFolderForTesting(QString());
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", saved);
        ProgramFolder::OverrideForTesting(QString());
        modZubi::SetWorkingFolderForTesting(QString());
    }
    QTemporaryDir data;
    QByteArray saved;
};

TEST_F(WorkingFolder, IsTheProgramFolderWhenWritable) {
    QTemporaryDir program;
    ProgramFolder::OverrideForTesting(program.path());
    EXPECT_EQ(modZubi::WorkingFolder(), program.path());
    EXPECT_FALSE(QDir(data.path()).exists(QStringLiteral("zubi")));
    // The writability probe leaves nothing behind.
    EXPECT_TRUE(QDir(program.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The help window's report files and the database must lie in one folder for the whole run, even
// when the program folder stops being writable after start-up.
TEST_F(WorkingFolder, IsDecidedOnceAndKept) {
    QTemporaryDir program;
    ProgramFolder::OverrideForTesting(program.path());
    EXPECT_EQ(modZubi::WorkingFolder(), program.path());
    // A fresh decision would now move to the user data folder. Getting the old path back shows
    // that the first answer was kept.
    ProgramFolder::OverrideForTesting(QStringLiteral("/proc"));
    EXPECT_EQ(modZubi::WorkingFolder(), program.path());
    EXPECT_EQ(modZubi::WorkingFile(QStringLiteral("debug_log.mdb")),
              QDir(program.path()).filePath(QStringLiteral("debug_log.mdb")));
    EXPECT_FALSE(QDir(data.path()).exists(QStringLiteral("zubi")));
}

TEST_F(WorkingFolder, FallsBackToTheUserDataFolderAndCreatesIt) {
    // Nobody, not even root, can create files in /proc.
    ProgramFolder::OverrideForTesting(QStringLiteral("/proc"));
    const QString expected = QDir(data.path()).filePath(QStringLiteral("zubi"));
    EXPECT_EQ(modZubi::WorkingFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

// HOME and XDG_DATA_HOME count only as absolute paths, as the rules for these variables say: without
// a usable one there is no user data folder, and nothing is created relative to the current folder.
TEST_F(WorkingFolder, HomeOrDataHomeThatIsNoAbsolutePathIsNotUsed) {
    QTemporaryDir home;
    QTemporaryDir current;
    ASSERT_TRUE(home.isValid() && current.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QString savedCurrent = QDir::currentPath();
    // The current folder is an empty one, so anything made through a relative path shows up in the
    // check that ends each case.
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    ProgramFolder::OverrideForTesting(QStringLiteral("/proc"));
    // A relative or empty XDG_DATA_HOME leads on to HOME, and a relative or unset HOME leaves no
    // folder, which gives an empty result. Only the last case has an absolute HOME, so it gets
    // .local/share/zubi below that.
    const struct {
        const char* xdgDataHome;
        QString home; // empty: unset
        QString expected;
    } cases[] = {
        {"reldata", QStringLiteral("relhome"), QString()},
        {"", QStringLiteral("relhome"), QString()},
        {"reldata", QString(), QString()},
        {"reldata", home.path(), QDir(home.path()).filePath(QStringLiteral(".local/share/zubi"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdgDataHome + (" " + c.home.toStdString()));
        qputenv("XDG_DATA_HOME", c.xdgDataHome);
        if (c.home.isEmpty()) {
            qunsetenv("HOME");
        } else {
            qputenv("HOME", QFile::encodeName(c.home));
        }
        // Each case needs a new decision, made after its environment has been set.
        modZubi::SetWorkingFolderForTesting(QString());
        EXPECT_EQ(modZubi::WorkingFolder().toStdString(), c.expected.toStdString());
        EXPECT_TRUE(QDir(current.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "made in the current folder";
    }
    // TearDown restores only XDG_DATA_HOME, so HOME and the current folder are put back here, the
    // latter before its temporary folder is removed at the end of the scope.
    qputenv("HOME", savedHome);
    QDir::setCurrent(savedCurrent);
}

} // namespace
