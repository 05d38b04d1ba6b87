#include "clsDbManager.h"

#include "AppInfo.h"
#include "BuiltinStrings.h"
#include "ProgramFolder.h"
#include "StandardError.h"
#include "UserPrompt.h"
#include "basWinAPI.h"
#include "modZubi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDatabase = QStringLiteral("db1.mdb");
const QString kCleanDatabase = QStringLiteral("db1_clean.mdb");
const QString kModule = QStringLiteral("clsDbManager");
constexpr int kMessageLength = 250;
constexpr int kModuleLength = 50;
constexpr int64_t kLargeDatabase = 10000000;
// How often waiting lines and settings are retried, and how often a database that could not be
// opened is tried again.
constexpr int kRetryIntervalMs = 200;
constexpr int kReopenIntervalMs = 1000;
// At shutdown the windows are gone: the lines that wait may wait a little longer for the lock.
constexpr int kShutdownWaitMs = 1000;
// A copy is written under target + kPartialInfix + six letters or digits and renamed when complete.
const QString kPartialInfix = QStringLiteral(".partial-");

QString ExitingAbnormally(const ZubiError& e, const QString& procedure) {
    return basDebug::ErrorText(e.Number(), e.Description(), procedure) +
           QStringLiteral(".  Exiting abnormally.");
}

// A name is taken when anything lies there, a dangling link included.
bool Occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The files SQLite keeps beside a database: its index, its log and its journal.
constexpr const char* kBesideSuffixes[] = {"-shm", "-wal", "-journal"};

bool MayReadAndWrite(const QByteArray& name) {
    return ::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool MayRead(const QByteArray& name) {
    return ::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0;
}

// A database that its owner made read-only (root could write it anyway), or that this user may not
// write, is only read.
bool OnlyRead(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    return ::stat(name.constData(), &info) == 0 &&
           (!(info.st_mode & S_IWUSR) || ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0);
}

// What lies in the place of a database's index, log or journal that SQLite will not open (it follows
// no link there), empty when nothing does. It is another account's doing, not damage: the database
// beside it is left exactly as it is. A database that is only read needs only to read its index and
// log: SQLite reads them without writing (as an earlier read of it leaves them, with the database's
// mode), and follows the writes of an account that holds them open.
QString InTheWayBeside(const QString& path) {
    const bool onlyRead = OnlyRead(path);
    for (const char* suffix : kBesideSuffixes) {
        const QString beside = path + QLatin1String(suffix);
        const QByteArray name = QFile::encodeName(beside);
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0) {
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            return QStringLiteral("'%1' beside it is a link").arg(beside);
        }
        if (!S_ISREG(info.st_mode)) {
            return QStringLiteral("'%1' beside it is no file").arg(beside);
        }
        if (onlyRead && std::strcmp(suffix, "-journal") != 0) {
            if (!MayRead(name)) {
                return QStringLiteral("'%1' beside it is a file this user may not read").arg(beside);
            }
        } else if (!MayReadAndWrite(name)) {
            return QStringLiteral("'%1' beside it is a file this user may not read and write").arg(beside);
        }
    }
    return QString();
}

// Whether anything lies in the place of a database's index, log or journal.
bool AnythingBeside(const QString& path) {
    for (const char* suffix : kBesideSuffixes) {
        if (Occupied(path + QLatin1String(suffix))) {
            return true;
        }
    }
    return false;
}

// What lies at a database's name: nothing, a regular file (one this user can use, or a forbidden one:
// one it may not read and write, or one that what lies beside it keeps SQLite from opening), or
// something that can never be a database (a dangling link, a folder, a link to one).
enum class Lying { Nothing, File, ForbiddenFile, NoDatabase };

Lying WhatLiesAt(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) {
        return Lying::Nothing;
    }
    struct stat target {};
    if (::stat(name.constData(), &target) != 0 || !S_ISREG(target.st_mode)) {
        return Lying::NoDatabase;
    }
    return MayReadAndWrite(name) && InTheWayBeside(path).isEmpty() ? Lying::File : Lying::ForbiddenFile;
}

// The mode of a database file the program makes: that of the shipped clean copy (which the user's
// umask then narrows), so that the accounts that share the program folder can read what one of them
// restored; its owner may always read and write it.
mode_t CreatedFileMode(const QString& programFolder) {
    struct stat clean {};
    const QByteArray name = QFile::encodeName(QDir(programFolder).filePath(kCleanDatabase));
    const mode_t shipped = ::stat(name.constData(), &clean) == 0 ? (clean.st_mode & 0777) : 0644;
    return shipped | S_IRUSR | S_IWUSR;
}

// A copy under construction, beside its target; removed with its journal unless it was kept.
class PartialCopy {
public:
    // Created with mode as the user's umask leaves it.
    PartialCopy(const QString& target, mode_t mode) {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
            QString candidate = target + kPartialInfix;
            for (int i = 0; i < 6; ++i) {
                candidate += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
            }
            const int fd = ::open(QFile::encodeName(candidate).constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0) {
                ::close(fd);
                path_ = candidate;
            } else if (errno != EEXIST) {
                throw ZubiError(75, QStringLiteral("Path/File access error: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            }
        }
        if (path_.isEmpty()) {
            throw ZubiError(75, QStringLiteral("Path/File access error: no free temporary name"));
        }
    }
    ~PartialCopy() {
        if (!kept_) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                QFile::remove(path_ + QLatin1String(suffix));
            }
        }
    }
    PartialCopy(const PartialCopy&) = delete;
    PartialCopy& operator=(const PartialCopy&) = delete;
    const QString& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    QString path_;
    bool kept_ = false;
};

// Writes a snapshot of source to a new file beside target, which takes target's name only once it is
// complete, checked and alone (its log folded in); replace says whether an existing target may go.
void WriteSnapshot(SqliteDatabase& source, const QString& target, const QString& journalMode, bool replace,
                   mode_t mode) {
    // SQLite would apply a log or journal lying beside the name to the new file.
    for (const char* sidecar : {"-wal", "-journal"}) {
        const QString beside = target + QLatin1String(sidecar);
        if (Occupied(beside)) {
            throw ZubiError(75, QStringLiteral("Path/File access error: '%1' lies beside it").arg(beside));
        }
    }
    PartialCopy temp(target, mode);
    const QString& made = temp.Path();
    {
        auto copy = SqliteDatabase::OpenExisting(made);
        source.BackupTo(*copy);
        const QString journal = copy->QueryText(QStringLiteral("PRAGMA journal_mode=%1").arg(journalMode));
        if (journal.compare(journalMode, Qt::CaseInsensitive) != 0) {
            throw ZubiError(1, QStringLiteral("journal mode '%1' instead of '%2'").arg(journal, journalMode));
        }
        copy->QuickCheck();
    }
    if (Occupied(made + QStringLiteral("-wal")) || Occupied(made + QStringLiteral("-journal"))) {
        throw ZubiError(75, QStringLiteral("Path/File access error: the copy's log was not folded in"));
    }
    if (!replace && Occupied(target)) {
        throw ZubiError(58, QStringLiteral("File already exists"));
    }
    if (std::rename(QFile::encodeName(made).constData(), QFile::encodeName(target).constData()) != 0) {
        throw ZubiError(75, QStringLiteral("Path/File access error"));
    }
    temp.Keep();
}

QString OpenedLine() {
    return QStringLiteral("Database initialized and status log opened on %1.")
        .arg(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

// The built-in text of an id; a missing one is the run time's missing-resource failure.
QString BuiltinText(int32_t id) {
    const char* text = BuiltinStrings::Find(id);
    if (text == nullptr) {
        throw ZubiError(326, QStringLiteral("Resource with identifier '%1' not found").arg(id));
    }
    return QString::fromUtf8(text);
}
} // namespace

// The status log, kept prepared for the manager's life so that a line costs one insert and at most
// two deletes. The row count is kept here instead of being queried for every line.
struct clsDbManager::StatusLog {
    explicit StatusLog(SqliteDatabase& db)
        : insert(db.Handle(), QStringLiteral("INSERT INTO tblStatus (lngRuntime, Level, Message, strModule) "
                                             "VALUES (?, ?, ?, ?)")),
          deleteOldest(db.Handle(), QStringLiteral("DELETE FROM tblStatus WHERE rowid = "
                                                   "(SELECT min(rowid) FROM tblStatus)")) {
        SqliteStatement count(db.Handle(), QStringLiteral("SELECT count(*) FROM tblStatus"));
        count.Step();
        rows = count.Int(0);
    }
    SqliteStatement insert;
    SqliteStatement deleteOldest;
    int64_t rows = 0;
};

// Kept prepared: a line is one short transaction. IMMEDIATE takes the write lock at the start, so a
// busy database shows before anything was written.
struct clsDbManager::Transactions {
    explicit Transactions(SqliteDatabase& db)
        : begin(db.Handle(), QStringLiteral("BEGIN IMMEDIATE")),
          commit(db.Handle(), QStringLiteral("COMMIT")), rollback(db.Handle(), QStringLiteral("ROLLBACK")) {}
    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement rollback;
};

// The settings lookup by application, section and key; the first row in table order wins.
struct clsDbManager::SettingsQueries {
    explicit SettingsQueries(SqliteDatabase& db)
        : find(db.Handle(), QStringLiteral("SELECT rowid, strValue FROM tblSettings WHERE strAppName = ? AND "
                                           "strSection = ? AND strKeyName = ? ORDER BY rowid LIMIT 1")),
          insert(db.Handle(),
                 QStringLiteral("INSERT INTO tblSettings (strAppName, strSection, strKeyName, strValue) "
                                "VALUES (?, ?, ?, ?)")),
          updateValue(db.Handle(), QStringLiteral("UPDATE tblSettings SET strValue = ? WHERE rowid = ?")),
          remove(db.Handle(), QStringLiteral("DELETE FROM tblSettings WHERE rowid = ?")) {}

    // The rowid of the first matching row, and its value when it has one.
    std::optional<std::pair<int64_t, QString>> Find(const QString& appName, const QString& section,
                                                    const QString& key) {
        find.Reset();
        find.Bind(1, appName).Bind(2, section).Bind(3, key);
        std::optional<std::pair<int64_t, QString>> row;
        if (find.Step()) {
            row.emplace(find.Int(0), find.IsNull(1) ? QString() : find.Text(1));
        }
        find.Reset();
        return row;
    }

    SqliteStatement find;
    SqliteStatement insert;
    SqliteStatement updateValue;
    SqliteStatement remove;
};

clsDbManager::clsDbManager() : clsDbManager(modZubi::WorkingFolder(), ProgramFolder::Path()) {}

clsDbManager::clsDbManager(const QString& workingFolder, const QString& programFolder)
    : workingFolder_(workingFolder), programFolder_(programFolder) {
    lngMaxRecords_ = 2000;
    if (QCoreApplication::instance() != nullptr) {
        retryTimer_ = std::make_unique<QTimer>();
        retryTimer_->setInterval(kRetryIntervalMs);
        QObject::connect(retryTimer_.get(), &QTimer::timeout, [this] { RetryPending(); });
    }
    RemoveInterruptedCopies();
    QString existing = FilePath(kDatabase);
    if (basWinAPI::FileExists(existing)) {
        CheckDatabaseSize();
    }
    const QString warning = OpenOrRestore(true);
    if (dbMain_ == nullptr) {
        lastOpenAttempt_ = unavailableSince_ = std::chrono::steady_clock::now();
        ScheduleRetry();
        return;
    }
    FinishOpening();
    LogApplicationInfo();
    if (!warning.isEmpty()) {
        StatusDisplay(warning, basDebug::WARNING);
    }
    StatusDisplay(OpenedLine(), basDebug::USER);
}

clsDbManager::~clsDbManager() {
    StatusDisplay(QStringLiteral("Closing database..."), basDebug::TRACE);
    retryTimer_.reset();
    WritePendingAtExit();
    CloseStatements();
    CompactDatabase();
    dbMain_.reset();
}

void clsDbManager::WritePendingAtExit() {
    // One last try for a database that could not be opened so far.
    if (dbMain_ == nullptr && (!queuedLines_.empty() || !queuedSettings_.empty())) {
        OpenAgain();
    }
    if (!FlushQueued(kShutdownWaitMs)) {
        StandardError::Write(QStringLiteral("%1 log lines and %2 settings could not be written to '%3'.")
                                 .arg(queuedLines_.size() + droppedLines_)
                                 .arg(queuedSettings_.size())
                                 .arg(FilePath(kDatabase)));
        queuedLines_.clear();
        queuedSettings_.clear();
        droppedLines_ = 0;
    }
}

QString clsDbManager::OpenOrRestore(bool firstTry) {
    const QString database = FilePath(kDatabase);
    QString warning;
    const auto keepAside = [&](const QString& why) {
        if (const QString kept = KeepDamagedAside(); !kept.isEmpty()) {
            warning = QStringLiteral("The database '%1' could not be used (%2).  It was kept as '%3' and "
                                     "a clean database took its place.")
                          .arg(database, why, kept);
        } else {
            warning = QStringLiteral("The database '%1' could not be used (%2) and could not be kept "
                                     "aside.")
                          .arg(database, why);
        }
    };
    unavailable_.clear();
    unavailableBusy_ = false;
    switch (WhatLiesAt(database)) {
    case Lying::Nothing:
        break;
    case Lying::NoDatabase:
        // A link is kept aside itself: nothing it points to is followed, changed or deleted.
        keepAside(
            QFileInfo(database).isSymLink()
                ? QStringLiteral("a link to '%1', which is no file").arg(QFileInfo(database).symLinkTarget())
                : QStringLiteral("no file"));
        break;
    case Lying::ForbiddenFile:
        // Another account's database, or one made read-only: only read, never kept aside. One that
        // SQLite would refuse for what lies beside it is not even opened, so nothing is created there.
        if (const QString beside = InTheWayBeside(database); !beside.isEmpty()) {
            unavailable_ = beside;
            return warning;
        }
        [[fallthrough]];
    case Lying::File:
        try {
            OpenDatabase();
        } catch (const ZubiError& e) {
            const QString why = QStringLiteral("Error #%1: %2").arg(e.Number()).arg(e.Description());
            if (IsDamagedDatabaseError(e.Number()) && WhatLiesAt(database) == Lying::File) {
                keepAside(why);
            } else {
                unavailable_ = why;
                unavailableBusy_ = IsBusyDatabaseError(e.Number());
                return warning;
            }
        }
        break;
    }
    if (dbMain_ != nullptr) {
        return warning;
    }
    const bool missing = WhatLiesAt(database) == Lying::Nothing;
    if (missing &&
        (Occupied(database + QStringLiteral("-wal")) || Occupied(database + QStringLiteral("-journal")))) {
        // A log without its database would be applied to the restored one.
        if (const QString kept = KeepDamagedAside(); !kept.isEmpty()) {
            warning =
                (warning + QStringLiteral("  The log of a missing database '%1' was kept aside under the "
                                          "name '%2'.")
                               .arg(database, kept))
                    .trimmed();
        }
    }
    if (!missing) {
        unavailable_ = warning;
        return warning;
    }
    if (!RestoreCleanCopy(firstTry)) {
        unavailable_ = QStringLiteral("it is missing and no clean copy could take its place");
        return warning;
    }
    try {
        OpenDatabase();
    } catch (const ZubiError& e) {
        unavailable_ = QStringLiteral("Error #%1: %2").arg(e.Number()).arg(e.Description());
        unavailableBusy_ = IsBusyDatabaseError(e.Number());
    }
    return warning;
}

void clsDbManager::FinishOpening() {
    bool converted = false;
    const int32_t maxRecords = GetSetting(AppInfo::Title(), QStringLiteral("Settings"),
                                          QStringLiteral("MaxRecords"), QStringLiteral("2000"))
                                   .trimmed()
                                   .toInt(&converted);
    if (converted) {
        lngMaxRecords_ = maxRecords;
    }
    try {
        OpenStatusLog();
    } catch (const ZubiError&) {
    }
    OpenStringTable();
}

void clsDbManager::RemoveInterruptedCopies() {
    // Nothing else writes partial copies here: this run holds the single-instance lock of the folder.
    static const QRegularExpression partial(QStringLiteral("^.+\\.mdb") +
                                            QRegularExpression::escape(kPartialInfix) +
                                            QStringLiteral("[A-Za-z0-9]{6}(-journal|-wal|-shm)?$"));
    const QDir folder(workingFolder_);
    for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (partial.match(name).hasMatch()) {
            QFile::remove(folder.filePath(name));
        }
    }
}

QString clsDbManager::FilePath(const QString& name) const {
    return QDir(workingFolder_).filePath(name);
}

void clsDbManager::CheckDatabaseSize() {
    const uint64_t size = static_cast<uint64_t>(basWinAPI::GetFileLength(FilePath(kDatabase)));
    const uint32_t high = static_cast<uint32_t>(size >> 32);
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(size));
    QString text;
    if (high != 0) {
        text = LoadResStringDb(4201);
    } else if (low < 0) {
        text = LoadResStringDb(4202);
    } else if (low > kLargeDatabase) {
        // The user's decimal separator, but no digit grouping: 1234.56789, never 1,234.56789.
        QLocale locale = QLocale::system();
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
        text = LoadResStringDb(4203).replace(
            QStringLiteral("%FileSize%"),
            locale.toString(static_cast<double>(low) / 1000000.0, 'g', QLocale::FloatingPointShortest));
    }
    if (!text.isEmpty()) {
        UserPrompt::Show(text, QStringLiteral("SERIOUS WARNING"));
    }
}

void clsDbManager::OpenDatabase() {
    const QString path = FilePath(kDatabase);
    // A file that its owner made read-only, or that this user may not write, is only read: no log
    // line, setting or compaction may change it.
    SqliteDatabase::Access access = SqliteDatabase::Access::ReadWrite;
    if (OnlyRead(path)) {
        // SQLite's read of a WAL database makes its index and log beside it when they are missing. A
        // file that no account may write, with nothing beside it, is read as it is, so that every
        // start finds it as the first did.
        struct stat info {};
        const bool nobodyWrites = ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
                                  (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        access = nobodyWrites && !AnythingBeside(path) ? SqliteDatabase::Access::Unchanging
                                                       : SqliteDatabase::Access::ReadOnly;
    }
    auto db = SqliteDatabase::OpenExisting(path, access, kBusyWaitMs);
    db->SetCheckpointOnClose(false);
    db->QuickCheck();
    // The tables and columns that the program relies on.
    auto settings = std::make_unique<SettingsQueries>(*db);
    auto transactions = std::make_unique<Transactions>(*db);
    SqliteStatement(db->Handle(),
                    QStringLiteral("SELECT lngRuntime, Level, Message, strModule FROM tblStatus "
                                   "LIMIT 0"));
    db->SetCheckpointOnClose(true);
    if (!db->IsReadOnly()) {
        // Copies made by this program are in WAL mode already; only a file from elsewhere is switched,
        // and when another program holds it that start runs in its rollback mode.
        if (db->QueryText(QStringLiteral("PRAGMA journal_mode"))
                .compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            try {
                db->Execute(QStringLiteral("PRAGMA journal_mode=WAL"));
            } catch (const ZubiError&) {
            }
        }
        // A log line costs no sync of its own, and a crash of the program loses nothing committed.
        db->Execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    dbMain_ = std::move(db);
    settings_ = std::move(settings);
    transactions_ = std::move(transactions);
    unavailable_.clear();
}

bool clsDbManager::RestoreCleanCopy(bool firstTry) {
    const QString database = FilePath(kDatabase);
    QString clean = QDir(programFolder_).filePath(kCleanDatabase);
    if (!basWinAPI::FileExists(clean)) {
        if (!firstTry) {
            return false;
        }
        UserPrompt::Show(
            QStringLiteral("The database file (%1 or alternatively %2) cannot be found.  This could "
                           "have negative effects on the application.")
                .arg(database, clean),
            LoadResStringDb(4204));
        return false;
    }
    try {
        auto source = SqliteDatabase::OpenExisting(clean, SqliteDatabase::Access::ReadOnly);
        // The journal mode is set here, once, on the fresh copy: no start depends on switching it.
        WriteSnapshot(*source, database, QStringLiteral("wal"), false, CreatedFileMode(programFolder_));
        return true;
    } catch (const ZubiError& e) {
        // Said once: the tries that follow while the program runs would only repeat it.
        if (firstTry) {
            StatusDisplay(
                basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("RestoreCleanCopy")),
                basDebug::ERROR);
        }
        return false;
    }
}

QString clsDbManager::KeepDamagedAside() {
    const QString database = FilePath(kDatabase);
    const QString date = QDate::currentDate().toString(Qt::ISODate);
    QString kept;
    for (int n = 1; kept.isEmpty() && n < 1000; ++n) {
        const QString name = n == 1 ? QStringLiteral("db1-damaged-%1.mdb").arg(date)
                                    : QStringLiteral("db1-damaged-%1-%2.mdb").arg(date).arg(n);
        const QString candidate = FilePath(name);
        if (!Occupied(candidate) && !Occupied(candidate + QStringLiteral("-wal")) &&
            !Occupied(candidate + QStringLiteral("-shm")) &&
            !Occupied(candidate + QStringLiteral("-journal"))) {
            kept = candidate;
        }
    }
    if (kept.isEmpty()) {
        return QString();
    }
    // The damaged file's log and index go with it: applied to the clean copy they would damage it too.
    bool moved = false;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString from = database + QLatin1String(suffix);
        if (!Occupied(from)) {
            continue;
        }
        if (std::rename(QFile::encodeName(from).constData(),
                        QFile::encodeName(kept + QLatin1String(suffix)).constData()) == 0) {
            moved = true;
        } else if (*suffix == '\0') {
            return QString();
        }
    }
    return moved ? kept : QString();
}

void clsDbManager::OpenStatusLog() {
    rsStatus_ = std::make_unique<StatusLog>(*dbMain_);
}

void clsDbManager::CloseStatements() {
    rsStatus_.reset();
    CloseStringTable();
    settings_.reset();
    transactions_.reset();
}

bool clsDbManager::IsUpdatable() const {
    return dbMain_ != nullptr && !dbMain_->IsReadOnly();
}

QString clsDbManager::LoadResStringDb(int32_t id, const std::optional<QString>& defaultString) {
    QString result = defaultString.value_or(QString());
    try {
        if (rsStrings_ == nullptr) {
            result = BuiltinText(id);
        } else {
            rsStrings_->Reset();
            rsStrings_->Bind(1, static_cast<int64_t>(id));
            if (!rsStrings_->Step()) {
                rsStrings_->Reset();
                result = BuiltinText(id);
            } else {
                const bool isNull = rsStrings_->IsNull(0);
                const QString text = rsStrings_->Text(0);
                rsStrings_->Reset();
                if (isNull) {
                    throw ZubiError(94, QStringLiteral("Invalid use of Null"));
                }
                result = text;
            }
        }
    } catch (const ZubiError& e) {
        StatusDisplay(ExitingAbnormally(e, QStringLiteral("LoadResStringDb")), basDebug::ERROR);
    }
    return result;
}

bool clsDbManager::TableExists(const QString& name) {
    SqliteStatement find(dbMain_->Handle(),
                         QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                        "name = ?"));
    find.Bind(1, name);
    return find.Step();
}

int clsDbManager::OpenStringTable() {
    try {
        if (rsStrings_ != nullptr) {
            CloseStringTable();
        }
        if (dbMain_ == nullptr) {
            return 0;
        }
        QString name;
        // Only a plain language name may become part of a table name.
        if (!modZubi::gLanguage.trimmed().isEmpty() && basWinAPI::IsSafeLanguageName(modZubi::gLanguage)) {
            name = QStringLiteral("tbl") + modZubi::gLanguage + QStringLiteral("Strings");
            if (!TableExists(name)) {
                name.clear();
            }
        }
        if (name.isEmpty() && TableExists(QStringLiteral("tblDefaultStrings"))) {
            name = QStringLiteral("tblDefaultStrings");
        }
        if (!name.isEmpty()) {
            rsStrings_ = std::make_unique<SqliteStatement>(
                dbMain_->Handle(),
                QStringLiteral("SELECT String1 FROM %1 WHERE ID = ? ORDER BY rowid LIMIT 1")
                    .arg(SqliteDatabase::QuoteIdentifier(name)));
            stringTable_ = name;
        }
        return 0;
    } catch (const ZubiError& e) {
        StatusDisplay(ExitingAbnormally(e, QStringLiteral("OpenStringTable")), basDebug::ERROR);
        return -1;
    }
}

int clsDbManager::CloseStringTable() {
    rsStrings_.reset();
    stringTable_.clear();
    return 0;
}

QString clsDbManager::GetSetting(const QString& appName, const QString& section, const QString& key,
                                 const std::optional<QString>& defaultValue) {
    QString result;
    // A value that waits to be saved is the current one.
    for (const QueuedSetting& queued : queuedSettings_) {
        if (queued.appName == appName && queued.section == section && queued.key == key) {
            result = queued.value;
        }
    }
    try {
        if (result.isEmpty() && settings_ != nullptr) {
            if (auto row = settings_->Find(appName, section, key)) {
                result = row->second;
            }
        }
    } catch (const ZubiError&) {
    }
    if (result.isEmpty() && defaultValue) {
        result = *defaultValue;
    }
    return result;
}

void clsDbManager::SaveSetting(const QString& appName, const QString& section, const QString& key,
                               const QString& value) {
    const QueuedSetting setting{appName, section, key, value};
    if (dbMain_ == nullptr) {
        QueueSetting(setting);
        return;
    }
    if (!IsUpdatable() || settings_ == nullptr) {
        return;
    }
    if (!EarlierOnesWritten([this] { return !queuedSettings_.empty(); }) ||
        WriteSettings({setting}, kBusyWaitMs) == Written::Later) {
        QueueSetting(setting);
    }
}

int clsDbManager::RemoveSetting(const QString& appName, const QString& section, const QString& key) {
    if (!IsUpdatable() || settings_ == nullptr) {
        return -1;
    }
    try {
        const auto row = settings_->Find(appName, section, key);
        if (!row) {
            return -1;
        }
        settings_->remove.Bind(1, row->first).Execute();
        return 0;
    } catch (const ZubiError&) {
        return -1;
    }
}

void clsDbManager::AppendToLog(const QString& message, int32_t level, const QString& module,
                               int32_t runTime) {
    const QueuedLine line{message.left(kMessageLength), level, module.left(kModuleLength), runTime};
    if (dbMain_ == nullptr) {
        QueueLine(line);
        return;
    }
    if (!IsUpdatable() || rsStatus_ == nullptr) {
        return;
    }
    if (!EarlierOnesWritten([this] { return !queuedLines_.empty() || droppedLines_ > 0; }) ||
        WriteLines({line}, kBusyWaitMs) == Written::Later) {
        QueueLine(line);
    }
}

bool clsDbManager::EarlierOnesWritten(const std::function<bool()>& waiting) {
    // Without waiting for a lock: the attempt that follows waits the few milliseconds.
    if (waiting()) {
        FlushQueued(0);
    }
    return !waiting();
}

clsDbManager::Written clsDbManager::InTransaction(int waitMs, const std::function<void()>& body) {
    if (transactions_ == nullptr) {
        return Written::Failed;
    }
    Written result = Written::Yes;
    dbMain_->SetBusyWait(waitMs);
    try {
        transactions_->begin.Execute();
        body();
        transactions_->commit.Execute();
    } catch (const ZubiError& e) {
        try {
            transactions_->rollback.Execute();
        } catch (const ZubiError&) {
        }
        // A lock is let go in the end, and a full disk may have room again: what waits is not lost.
        result = IsBusyDatabaseError(e.Number()) || IsDiskWriteError(e.Number()) ? Written::Later
                                                                                 : Written::Failed;
    }
    dbMain_->SetBusyWait(kBusyWaitMs);
    return result;
}

clsDbManager::Written clsDbManager::WriteLines(const std::deque<QueuedLine>& lines, int waitMs,
                                               const QueuedLine* first) {
    if (rsStatus_ == nullptr) {
        return Written::Failed;
    }
    StatusLog& log = *rsStatus_;
    int64_t rows = log.rows;
    // A line and the trimming of old ones land together or not at all.
    const auto write = [&](const QueuedLine& line) {
        log.insert.Bind(1, static_cast<int64_t>(line.runTime))
            .Bind(2, static_cast<int64_t>(line.level))
            .Bind(3, line.message)
            .Bind(4, line.module)
            .Execute();
        ++rows;
        // At most two old rows per line: a log over a lowered limit shrinks step by step.
        for (int i = 0; i < 2 && rows > lngMaxRecords_; ++i) {
            log.deleteOldest.Execute();
            --rows;
        }
    };
    const Written written = InTransaction(waitMs, [&] {
        if (first != nullptr) {
            write(*first);
        }
        for (const QueuedLine& line : lines) {
            write(line);
        }
    });
    if (written == Written::Yes) {
        log.rows = rows;
    }
    return written;
}

clsDbManager::Written clsDbManager::WriteSettings(const std::vector<QueuedSetting>& settings, int waitMs) {
    if (settings_ == nullptr) {
        return Written::Failed;
    }
    return InTransaction(waitMs, [&] {
        for (const QueuedSetting& s : settings) {
            const auto row = settings_->Find(s.appName, s.section, s.key);
            // An empty value never clears a stored one; a new row saved with it has no value.
            if (!row) {
                settings_->insert.Bind(1, s.appName).Bind(2, s.section).Bind(3, s.key);
                s.value.isEmpty() ? settings_->insert.BindNull(4) : settings_->insert.Bind(4, s.value);
                settings_->insert.Execute();
            } else if (!s.value.isEmpty()) {
                settings_->updateValue.Bind(1, s.value).Bind(2, row->first).Execute();
            }
        }
    });
}

bool clsDbManager::FlushQueued(int waitMs) {
    if (dbMain_ == nullptr) {
        return queuedSettings_.empty() && queuedLines_.empty();
    }
    if (!IsUpdatable()) {
        // A database that is only read never takes them.
        queuedSettings_.clear();
        queuedLines_.clear();
        droppedLines_ = 0;
        return true;
    }
    if (!queuedSettings_.empty() && WriteSettings(queuedSettings_, waitMs) != Written::Later) {
        queuedSettings_.clear();
    }
    if (!queuedLines_.empty() || droppedLines_ > 0) {
        // In place of the oldest lines, which were dropped, one line says how many.
        const QueuedLine dropped{
            QStringLiteral("%1 log lines were dropped while the database took no writes.").arg(droppedLines_),
            basDebug::WARNING, kModule, -1};
        if (WriteLines(queuedLines_, waitMs, droppedLines_ > 0 ? &dropped : nullptr) != Written::Later) {
            queuedLines_.clear();
            droppedLines_ = 0;
        }
    }
    return queuedSettings_.empty() && queuedLines_.empty() && droppedLines_ == 0;
}

void clsDbManager::QueueLine(const QueuedLine& line) {
    queuedLines_.push_back(line);
    while (queuedLines_.size() > static_cast<size_t>(kQueuedLinesLimit)) {
        queuedLines_.pop_front();
        ++droppedLines_;
    }
    ScheduleRetry();
}

void clsDbManager::QueueSetting(const QueuedSetting& setting) {
    // One waiting value per key: the last one saved (an empty value changes nothing).
    for (QueuedSetting& queued : queuedSettings_) {
        if (queued.appName == setting.appName && queued.section == setting.section &&
            queued.key == setting.key) {
            if (!setting.value.isEmpty()) {
                queued.value = setting.value;
            }
            return;
        }
    }
    queuedSettings_.push_back(setting);
    ScheduleRetry();
}

void clsDbManager::ScheduleRetry() {
    if (retryTimer_ != nullptr && !retryTimer_->isActive()) {
        retryTimer_->start();
    }
}

void clsDbManager::OpenAgain() {
    const QString warning = OpenOrRestore(false);
    if (dbMain_ != nullptr) {
        FinishOpening();
        if (!warning.isEmpty()) {
            StatusDisplay(warning, basDebug::WARNING);
        }
        // Written after the lines that waited for it.
        StatusDisplay(OpenedLine(), basDebug::USER);
    }
}

void clsDbManager::RetryPending() {
    const auto now = std::chrono::steady_clock::now();
    if (dbMain_ == nullptr && now - lastOpenAttempt_ >= std::chrono::milliseconds(kReopenIntervalMs)) {
        lastOpenAttempt_ = now;
        OpenAgain();
    }
    const bool done = FlushQueued(0);
    ReportIfUnavailable();
    if (done && dbMain_ != nullptr && retryTimer_ != nullptr) {
        retryTimer_->stop();
    }
}

void clsDbManager::ReportIfUnavailable() {
    if (dbMain_ != nullptr || unavailableReported_ ||
        (unavailableBusy_ && std::chrono::steady_clock::now() - unavailableSince_ <
                                 std::chrono::milliseconds(kUnavailableNoticeMs))) {
        return;
    }
    unavailableReported_ = true;
    const QString text = QStringLiteral("The database '%1' could not be opened (%2).  The program goes on "
                                        "without it and keeps trying to open it.")
                             .arg(FilePath(kDatabase), unavailable_);
    StandardError::Write(text);
    StatusDisplay(text, basDebug::ERROR);
}

int clsDbManager::MakeCopy(QString& fileName) {
    try {
        if (basWinAPI::FileExists(fileName)) {
            const QString prompt = LoadResStringDb(4200).replace(QStringLiteral("%strFilename%"), fileName);
            if (UserPrompt::Show(prompt, AppInfo::Title(), UserPrompt::Buttons::YesNo) !=
                UserPrompt::Answer::Yes) {
                return -1;
            }
        }
        if (QFileInfo(fileName).absoluteFilePath() == QFileInfo(FilePath(kDatabase)).absoluteFilePath()) {
            throw ZubiError(75,
                            QStringLiteral("Path/File access error: the copy would replace the database"));
        }
        if (dbMain_ == nullptr) {
            ReopenDatabase();
        }
        if (dbMain_ == nullptr) {
            throw ZubiError(53, QStringLiteral("File not found"));
        }
        // Lines that wait for another program's lock belong in the report too, if it lets them in.
        FlushQueued(0);
        // The backup reads through the open connection, so rows still in the log are in the copy; a
        // copy on its own is best in rollback mode (one file).
        WriteSnapshot(*dbMain_, fileName, QStringLiteral("delete"), true, CreatedFileMode(programFolder_));
        return 0;
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("MakeCopy")) +
                          QStringLiteral(".  Could not create '%1'  Exiting abnormally.").arg(fileName),
                      basDebug::ERROR);
        return -1;
    }
}

bool clsDbManager::Checkpoint() {
    if (dbMain_ == nullptr) {
        return false;
    }
    // A file that is only read holds nothing of this run.
    if (dbMain_->IsReadOnly() || dbMain_->CheckpointFull()) {
        return true;
    }
    StatusDisplay(QStringLiteral("Checkpoint: another program kept part of the log out of '%1'.")
                      .arg(FilePath(kDatabase)),
                  basDebug::WARNING);
    return false;
}

int clsDbManager::ReopenDatabase() {
    try {
        OpenDatabase();
        OpenStatusLog();
        StatusDisplay(OpenedLine(), basDebug::USER);
        const int code = OpenStringTable();
        if (code != 0) {
            StatusDisplay(QStringLiteral("ReopenDatabase: failed to open string table, code 0x%1!")
                              .arg(QString::number(static_cast<uint32_t>(code), 16).toUpper()),
                          basDebug::ERROR);
        }
        return 0;
    } catch (const ZubiError& e) {
        StatusDisplay(ExitingAbnormally(e, QStringLiteral("ReopenDatabase")), basDebug::ERROR);
        return -1;
    }
}

int clsDbManager::CompactDatabase() {
    try {
        // A file that is only read is left exactly as it is.
        if (dbMain_ == nullptr || dbMain_->IsReadOnly()) {
            return 0;
        }
        // In place, as one transaction: the file is never replaced, so another program that has it
        // open keeps a sound database.
        dbMain_->Execute(QStringLiteral("VACUUM"));
        return 0;
    } catch (const ZubiError& e) {
        StatusDisplay(
            basDebug::ErrorText(e.Number(), e.Description(),
                                QStringLiteral("clsDbManager.CompactDatabase.  EXITING ABNORMALLY.")),
            basDebug::ERROR);
        return -1;
    }
}

void clsDbManager::StatusDisplay(const QString& message, const basDebug::LevelArg& level) {
    try {
        if (const std::optional<int32_t> parsed = basDebug::LevelFromVariant(level)) {
            AppendToLog(message, *parsed, kModule, -1);
        }
        basDebug::DebugMessage(message, level, kModule);
    } catch (...) {
    }
}

void clsDbManager::LogApplicationInfo() {
    StatusDisplay(QStringLiteral("App = %1 ver %2, EXE=%3/%4")
                      .arg(AppInfo::Title(), AppInfo::Version(), programFolder_, AppInfo::ExecutableName()),
                  basDebug::USER);
    StatusDisplay(QStringLiteral("User default language = '%1'").arg(modZubi::gLanguage), basDebug::USER);
}

bool clsDbManager::IsForbiddenDatabase(const QString& folder) {
    return WhatLiesAt(QDir(folder).filePath(kDatabase)) == Lying::ForbiddenFile;
}

QString clsDbManager::InTheWayOfDatabase(const QString& folder) {
    const QString database = QDir(folder).filePath(kDatabase);
    return WhatLiesAt(database) == Lying::ForbiddenFile ? InTheWayBeside(database) : QString();
}
