// Start-up against odd db1.mdb files and against other accounts that share the program folder: the
// real start-up sequence runs in zubi_start_probe, as root or as another account (setpriv), and
// may be held or killed.
#include "AppInfo.h"
#include "ProgramFolder.h"
#include "SqliteDb.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two accounts that exist nowhere but in these tests, sharing one group.
constexpr uid_t kAccountA = 47101;
constexpr uid_t kAccountB = 47102;
constexpr gid_t kSharedGroup = 47100;

QByteArray FileHash(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

mode_t Mode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

uid_t Owner(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : 0;
}

QStringList Messages(const QString& database, const QString& where = QStringLiteral("1")) {
    QStringList messages;
    try {
        auto db = SqliteDatabase::OpenExisting(database, SqliteDatabase::Access::ReadOnly);
        SqliteStatement rows(
            db->Handle(), QStringLiteral("SELECT Message FROM tblStatus WHERE %1 ORDER BY rowid").arg(where));
        while (rows.Step()) {
            messages << rows.Text(0);
        }
    } catch (const ZubiError&) {
    }
    return messages;
}

bool AnyContains(const QStringList& lines, const QString& part) {
    for (const QString& line : lines) {
        if (line.contains(part)) {
            return true;
        }
    }
    return false;
}

// A program folder with the shipped clean database, writable by every account, and a data folder
// per account (XDG_DATA_HOME) that only that account owns.
class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "running start-up as other accounts needs root (setpriv), as CI has";
        }
        ASSERT_TRUE(root.isValid());
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        ASSERT_TRUE(QDir().mkpath(program));
        ::chmod(QFile::encodeName(program).constData(), 0777);
        ASSERT_TRUE(
            QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")), Program("db1_clean.mdb")));
        ::chmod(QFile::encodeName(Program("db1_clean.mdb")).constData(), 0644);
    }

    QString Program(const char* name) const { return QDir(program).filePath(QString::fromLatin1(name)); }
    QString DataFolder(uid_t account) const { return root.filePath(QStringLiteral("data-%1").arg(account)); }
    QString KeptName() const {
        return QStringLiteral("db1-damaged-%1.mdb").arg(QDate::currentDate().toString(Qt::ISODate));
    }
    QStringList Kept() const {
        return QDir(program).entryList({QStringLiteral("db1-damaged-*")},
                                       QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    // Starts the probe as `account` (0: root itself) with the given umask.
    std::unique_ptr<QProcess> Start(uid_t account, const QStringList& arguments, const char* umask = "022") {
        const QString data = DataFolder(account);
        QDir().mkpath(data);
        ::chown(QFile::encodeName(data).constData(), account, account == 0 ? 0 : kSharedGroup);
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("HOME"), data);
        process->setProcessEnvironment(environment);
        QStringList command;
        if (account != 0) {
            command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(account)
                    << QStringLiteral("--regid=%1").arg(kSharedGroup) << QStringLiteral("--clear-groups");
        }
        command << QStringLiteral("sh") << QStringLiteral("-c")
                << QStringLiteral("umask %1 && exec \"$0\" \"$@\"").arg(QString::fromLatin1(umask))
                << ProgramFolder::File(QStringLiteral("zubi_start_probe")) << program << arguments;
        process->start(command.takeFirst(), command);
        return process->waitForStarted(5000) ? std::move(process) : nullptr;
    }
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run Finish(QProcess& process) {
        Run run;
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }
    Run RunProbe(uid_t account, const QStringList& arguments = {}, const char* umask = "022") {
        auto process = Start(account, arguments, umask);
        return process ? Finish(*process) : Run{};
    }
    static bool WaitReady(QProcess& process) {
        QByteArray seen;
        while (!seen.contains("ready")) {
            if (!process.waitForReadyRead(10000)) {
                return false;
            }
            seen += process.readAllStandardOutput();
        }
        return true;
    }
    static void Kill(QProcess& process) {
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }

    QTemporaryDir root;
    QString program = root.filePath(QStringLiteral("program"));
};

// Each odd db1.mdb: the state the files are left in and what the user is told.
TEST_F(SharedFolder, OddDatabaseFilesAtStart) {
    const QString database = Program("db1.mdb");
    const auto makeDatabase = [&] {
        ASSERT_TRUE(QFile::copy(Program("db1_clean.mdb"), database));
        auto db = SqliteDatabase::OpenExisting(database);
        db->Execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    };
    // What a start that kept an odd file aside leaves: the link itself under the kept name, nothing
    // behind it touched, a fresh database that holds the run and a WARNING that names the kept link.
    const auto expectLinkKept = [&](const Run& run, const QString& target) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QFileInfo kept(Program(KeptName().toLatin1().constData()));
        EXPECT_TRUE(kept.isSymLink());
        EXPECT_EQ(kept.symLinkTarget(), target);
        EXPECT_TRUE(QFileInfo(database).isFile() && !QFileInfo(database).isSymLink());
        EXPECT_TRUE(Messages(database).contains(QStringLiteral("probe started")));
        EXPECT_TRUE(AnyContains(Messages(database, QStringLiteral("Level = 7")), kept.filePath()));
    };
    // Another account's file, one this account may not read, or one that SQLite cannot open for what
    // lies beside it: left exactly as it was, and the run keeps its files in the account's data
    // folder, saying so (and why, when it lies beside) in its log.
    const auto expectLeftAlone = [&](const Run& run, const QByteArray& hash, mode_t mode, uid_t owner,
                                     const QString& beside = QString()) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString own = QDir(DataFolder(kAccountB)).filePath(QStringLiteral("zubi"));
        EXPECT_TRUE(run.out.contains(QStringLiteral("working=") + own)) << run.out.toStdString();
        EXPECT_EQ(FileHash(database), hash);
        EXPECT_EQ(Mode(database), mode);
        EXPECT_EQ(Owner(database), owner);
        EXPECT_TRUE(Kept().isEmpty()) << Kept().join(' ').toStdString();
        const QStringList log = Messages(QDir(own).filePath(QStringLiteral("db1.mdb")));
        EXPECT_TRUE(log.contains(QStringLiteral("probe started")));
        EXPECT_TRUE(
            AnyContains(log, QStringLiteral("may not read and write the database '%1'").arg(database)));
        if (!beside.isEmpty()) {
            EXPECT_TRUE(AnyContains(log, QStringLiteral("('%1' beside it is ").arg(beside)))
                << log.join('\n').toStdString();
        }
    };
    // A healthy database of account B's own, with a setting of its own, in the given journal mode.
    const auto makeOwnDatabase = [&](const QString& journalMode) {
        ASSERT_TRUE(QFile::copy(Program("db1_clean.mdb"), database));
        {
            auto db = SqliteDatabase::OpenExisting(database);
            db->Execute(
                QStringLiteral("PRAGMA journal_mode=%1; INSERT INTO tblSettings (strAppName, strSection, "
                               "strKeyName, strValue) VALUES ('zubi', 'Settings', 'Own', 'kept')")
                    .arg(journalMode));
        }
        ::chown(QFile::encodeName(database).constData(), kAccountB, kSharedGroup);
        ::chmod(QFile::encodeName(database).constData(), 0644);
    };
    // What another account put in the place of the database's index, log or journal is left as it was,
    // nothing is created behind a link, and once it is gone the database still holds its setting.
    const auto expectBesideLeftAlone = [&](const QString& beside, const std::function<void()>& unchanged) {
        unchanged();
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("elsewhere"))));
        for (const char* sidecar : {"-shm", "-wal", "-journal"}) {
            const QString path = database + QLatin1String(sidecar);
            if (path != beside) {
                EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                    << sidecar << " was made";
            }
        }
        QFile::remove(beside);
        auto db = SqliteDatabase::OpenExisting(database, SqliteDatabase::Access::ReadOnly);
        EXPECT_EQ(db->QueryText(QStringLiteral("SELECT strValue FROM tblSettings WHERE strKeyName = 'Own'"))
                      .toStdString(),
                  "kept");
    };
    const auto plantLink = [&](const char* sidecar) {
        const QString beside = database + QLatin1String(sidecar);
        EXPECT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere")), beside));
        return beside;
    };

    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a link to a missing file",
         [&] {
             const QString target = root.filePath(QStringLiteral("gone.mdb"));
             ASSERT_TRUE(QFile::link(target, database));
             expectLinkKept(RunProbe(0), target);
             EXPECT_FALSE(QFileInfo::exists(target)) << "nothing is created behind the link";
         }},
        {"a link to a folder",
         [&] {
             const QString target = root.filePath(QStringLiteral("folder"));
             ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
             ASSERT_TRUE(QFile::link(target, database));
             expectLinkKept(RunProbe(0), target);
             EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
         }},
        {"held under an exclusive lock at start",
         [&] {
             makeDatabase();
             const QByteArray before = FileHash(database);
             auto holder = SqliteDatabase::OpenExisting(database);
             holder->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
             auto probe = Start(0, {QStringLiteral("--for"), QStringLiteral("6500")});
             ASSERT_TRUE(probe);
             ASSERT_TRUE(WaitReady(*probe));
             QThread::msleep(3800);
             EXPECT_EQ(FileHash(database), before);
             holder->Execute(QStringLiteral("ROLLBACK"));
             holder.reset();
             const Run run = Finish(*probe);
             EXPECT_EQ(run.exitCode, 0);
             // Told once, on standard error as a line of the program's own and in the log; the lines
             // logged meanwhile are all there.
             EXPECT_EQ(run.err.count(QStringLiteral("could not be opened")), 1) << run.err.toStdString();
             EXPECT_TRUE(run.err.contains(
                 QRegularExpression(QStringLiteral("^zubi: The database '%1' could not be opened")
                                        .arg(QRegularExpression::escape(database)),
                                    QRegularExpression::MultilineOption)))
                 << run.err.toStdString();
             const QStringList log = Messages(database);
             EXPECT_TRUE(
                 AnyContains(log, QStringLiteral("The database '%1' could not be opened").arg(database)));
             const qsizetype started = log.indexOf(QStringLiteral("probe started"));
             EXPECT_GE(started, 0);
             EXPECT_GT(log.indexOf(QStringLiteral("probe ended")), started);
             EXPECT_TRUE(Kept().isEmpty());
         }},
        {"unreadable by this account",
         [&] {
             makeDatabase();
             ::chmod(QFile::encodeName(database).constData(), 0);
             expectLeftAlone(RunProbe(kAccountB), FileHash(database), 0, 0);
         }},
        {"another account's in a shared program folder",
         [&] {
             makeDatabase();
             ::chown(QFile::encodeName(database).constData(), kAccountA, kSharedGroup);
             ::chmod(QFile::encodeName(database).constData(), 0644);
             expectLeftAlone(RunProbe(kAccountB), FileHash(database), 0644, kAccountA);
         }},
        {"a link in the place of its index beside a healthy WAL database",
         [&] {
             makeOwnDatabase(QStringLiteral("WAL"));
             const QString beside = plantLink("-shm");
             expectLeftAlone(RunProbe(kAccountB), FileHash(database), 0644, kAccountB, beside);
             expectBesideLeftAlone(beside, [&] {
                 EXPECT_EQ(QFileInfo(beside).symLinkTarget().toStdString(),
                           root.filePath(QStringLiteral("elsewhere")).toStdString());
             });
         }},
        {"a link in the place of its journal beside a healthy database",
         [&] {
             makeOwnDatabase(QStringLiteral("DELETE"));
             const QString beside = plantLink("-journal");
             expectLeftAlone(RunProbe(kAccountB), FileHash(database), 0644, kAccountB, beside);
             expectBesideLeftAlone(beside, [&] { EXPECT_TRUE(QFileInfo(beside).isSymLink()); });
         }},
        {"another account's file in the place of its log beside a healthy WAL database",
         [&] {
             makeOwnDatabase(QStringLiteral("WAL"));
             const QString beside = database + QStringLiteral("-wal");
             ASSERT_TRUE(QFile(beside).open(QIODevice::WriteOnly));
             ::chown(QFile::encodeName(beside).constData(), kAccountA, kSharedGroup);
             ::chmod(QFile::encodeName(beside).constData(), 0600);
             expectLeftAlone(RunProbe(kAccountB), FileHash(database), 0644, kAccountB, beside);
             expectBesideLeftAlone(beside, [&] {
                 EXPECT_EQ(QFileInfo(beside).size(), 0);
                 EXPECT_EQ(Owner(beside), kAccountA);
                 EXPECT_EQ(Mode(beside), 0600u);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
        for (const QString& name :
             QDir(program).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (name != QLatin1String("db1_clean.mdb")) {
                QFile::remove(QDir(program).filePath(name));
            }
        }
        QDir(DataFolder(kAccountB)).removeRecursively();
    }
}

// A database its owner made read-only, in the account's data folder, is read the same way at every
// start: with nothing beside it, and with the index and log that an earlier version's read left
// beside it at the database's mode. No start says that it could not be opened, each reads its
// setting, and neither the database nor what lies beside it changes; where nothing lay, nothing is
// made.
TEST_F(SharedFolder, AReadOnlyDatabaseOpensTheSameWayAtEveryStart) {
    // The program folder is not the account's to write: its files are kept in its data folder.
    ::chmod(QFile::encodeName(program).constData(), 0755);
    const QString own = QDir(DataFolder(kAccountB)).filePath(QStringLiteral("zubi"));
    const QString database = QDir(own).filePath(QStringLiteral("db1.mdb"));
    const QStringList sidecars = {database + QStringLiteral("-wal"), database + QStringLiteral("-shm")};
    const struct {
        const char* name;
        bool leftBeside; // the index and log a read of an earlier version left, at mode 0444
    } cases[] = {
        {"nothing beside it", false},
        {"its index and log left at 0444 by an earlier read", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(own));
        for (const QString& folder : {DataFolder(kAccountB), own}) {
            ::chown(QFile::encodeName(folder).constData(), kAccountB, kSharedGroup);
        }
        ASSERT_TRUE(QFile::copy(Program("db1_clean.mdb"), database));
        SqliteDatabase::OpenExisting(database)->Execute(
            QStringLiteral("PRAGMA journal_mode=WAL; INSERT INTO tblSettings (strAppName, strSection, "
                           "strKeyName, strValue) VALUES ('%1', 'Settings', 'Own', 'kept')")
                .arg(AppInfo::Title()));
        ASSERT_FALSE(QFileInfo::exists(sidecars[0]) || QFileInfo::exists(sidecars[1]));
        ::chown(QFile::encodeName(database).constData(), kAccountB, kSharedGroup);
        ::chmod(QFile::encodeName(database).constData(), 0444);
        if (c.leftBeside) {
            // SQLite's read in a folder it may write makes both, with the database's mode.
            SqliteDatabase::OpenExisting(database, SqliteDatabase::Access::ReadOnly);
            for (const QString& beside : sidecars) {
                ASSERT_EQ(Mode(beside), 0444u);
                ::chown(QFile::encodeName(beside).constData(), kAccountB, kSharedGroup);
            }
        }
        const QByteArray hash = FileHash(database);
        const QByteArray walHash = FileHash(sidecars[0]);
        const QByteArray shmHash = FileHash(sidecars[1]);
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(start);
            const Run run = RunProbe(kAccountB, {QStringLiteral("--setting"), QStringLiteral("Own")});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(run.out.contains(QStringLiteral("working=") + own)) << run.out.toStdString();
            EXPECT_TRUE(run.out.contains(QStringLiteral("setting=kept"))) << run.out.toStdString();
            EXPECT_FALSE(run.err.contains(QStringLiteral("could not be opened"))) << run.err.toStdString();
            EXPECT_EQ(FileHash(database), hash);
            EXPECT_EQ(Mode(database), 0444u);
            if (c.leftBeside) {
                EXPECT_EQ(FileHash(sidecars[0]), walHash);
                EXPECT_EQ(FileHash(sidecars[1]), shmHash);
                EXPECT_EQ(Mode(sidecars[0]), 0444u);
                EXPECT_EQ(Mode(sidecars[1]), 0444u);
            } else {
                EXPECT_FALSE(QFileInfo::exists(sidecars[0]) || QFileInfo::exists(sidecars[1]))
                    << "made beside it";
            }
        }
        QDir(DataFolder(kAccountB)).removeRecursively();
    }
}

// Two accounts of one group run the program from one writable folder: the database one of them made
// is the other's too, a running one keeps the other out, and once it is killed the other starts.
TEST_F(SharedFolder, TwoAccountsShareTheFolderAndAKilledOneKeepsNobodyOut) {
    ::chmod(QFile::encodeName(Program("db1_clean.mdb")).constData(), 0666);
    auto first = Start(kAccountA, {QStringLiteral("--hold")}, "002");
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitReady(*first));
    const QString database = Program("db1.mdb");
    EXPECT_EQ(Owner(database), kAccountA);
    EXPECT_EQ(Mode(database), 0664u) << "the clean copy's mode, narrowed by the umask only";

    const Run refused = RunProbe(kAccountB, {}, "002");
    EXPECT_EQ(refused.exitCode, 3) << refused.out.toStdString() << refused.err.toStdString();

    Kill(*first);
    const Run second = RunProbe(kAccountB, {}, "002");
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("working=") + program));
    EXPECT_TRUE(Kept().isEmpty()) << Kept().join(' ').toStdString();
    EXPECT_EQ(Messages(database).count(QStringLiteral("probe started")), 2) << "both runs in one database";
}

// A copy killed half-way leaves its partial file; the next start removes it, and only it.
TEST_F(SharedFolder, ACopyKilledHalfWayLeavesNothingAfterTheNextStart) {
    ASSERT_EQ(RunProbe(0).exitCode, 0);
    {
        // Large enough that a copy takes a while.
        auto db = SqliteDatabase::OpenExisting(Program("db1.mdb"));
        db->Execute(QStringLiteral("CREATE TABLE tblFiller (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                   "SELECT i + 1 FROM n WHERE i < 6000) INSERT INTO tblFiller SELECT "
                                   "randomblob(4000) FROM n;"));
    }
    const QString unrelated = Program("notes.txt.partial-abc123");
    QFile(unrelated).open(QIODevice::WriteOnly);
    const auto partials = [&] {
        return QDir(program).entryList({QStringLiteral("*.mdb.partial-*")}, QDir::Files | QDir::System);
    };
    for (int attempt = 0; attempt < 20 && partials().isEmpty(); ++attempt) {
        auto copying = Start(0, {QStringLiteral("--copy-loop")});
        ASSERT_TRUE(copying);
        ASSERT_TRUE(WaitReady(*copying));
        QThread::msleep(100 + QRandomGenerator::global()->bounded(300));
        Kill(*copying);
    }
    ASSERT_FALSE(partials().isEmpty()) << "no kill landed during a copy";
    EXPECT_EQ(RunProbe(0).exitCode, 0);
    EXPECT_TRUE(partials().isEmpty()) << partials().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(unrelated));
}

} // namespace
