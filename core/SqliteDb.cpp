#include "SqliteDb.h"

#include <QFile>

#include <cctype>
#include <cstring>

#include <sqlite3.h>
#include <sys/stat.h>

void ThrowSqliteError(sqlite3* db, int code) {
    const char* message =
        db != nullptr && sqlite3_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw ZubiError(code, QString::fromUtf8(message));
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        ThrowSqliteError(db_, rc);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::Bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    const int rc =
        sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        ThrowSqliteError(db_, rc);
    }
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) {
        ThrowSqliteError(db_, rc);
    }
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) {
        ThrowSqliteError(db_, rc);
    }
    return *this;
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    sqlite3_reset(stmt_);
    ThrowSqliteError(db_, rc);
}

void SqliteStatement::Execute() {
    while (Step()) {
    }
    Reset();
}

void SqliteStatement::Reset() {
    sqlite3_reset(stmt_);
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QString SqliteStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr ? QString() : QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool IsDamagedDatabaseError(int code) {
    switch (code & 0xFF) {
    case SQLITE_ERROR: // a table or column the program relies on is missing
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return true;
    default:
        return false;
    }
}

bool IsBusyDatabaseError(int code) {
    return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
}

bool IsDiskWriteError(int code) {
    return (code & 0xFF) == SQLITE_FULL || (code & 0xFF) == SQLITE_IOERR;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::OpenExisting(const QString& path, Access access,
                                                             int busyWaitMs) {
    const QByteArray name = QFile::encodeName(path);
    // SQLite's own open of a FIFO would wait for a writer: only a regular file is handed to it (what
    // is missing SQLite refuses itself). The name is only looked at, never opened, so no lock that
    // SQLite holds on the file for another connection of this process can be lost.
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        throw ZubiError(SQLITE_CANTOPEN, QStringLiteral("'%1' is not a regular file").arg(path));
    }
    sqlite3* db = nullptr;
    int flags = access == Access::ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    QByteArray opened = name;
    if (access == Access::Unchanging) {
        // Only a URI names that option: every byte of the name but the plain ones is escaped.
        flags |= SQLITE_OPEN_URI;
        opened = "file:";
        for (const char byte : name) {
            if (std::isalnum(static_cast<unsigned char>(byte)) != 0 ||
                std::strchr("/-._~", byte) != nullptr) {
                opened += byte;
            } else {
                opened +=
                    '%' + QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0');
            }
        }
        opened += "?immutable=1";
    }
    const int rc = sqlite3_open_v2(opened.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw ZubiError(rc, message);
    }
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db));
    sqlite3_busy_timeout(db, busyWaitMs);
    // Opening is lazy: a damaged file or one that is no database shows only when it is read. Until
    // that read succeeded, closing must not fold a log into a file that may not belong to it.
    database->SetCheckpointOnClose(false);
    {
        SqliteStatement probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe.Step();
    }
    database->SetCheckpointOnClose(true);
    return database;
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close_v2(db_);
}

void SqliteDatabase::Execute(const QString& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error != nullptr ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw ZubiError(rc, message);
    }
}

void SqliteDatabase::SetCheckpointOnClose(bool fold) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, fold ? 0 : 1, nullptr);
}

QString SqliteDatabase::QueryText(const QString& sql) {
    SqliteStatement query(db_, sql);
    return query.Step() ? query.Text(0) : QString();
}

void SqliteDatabase::BackupTo(SqliteDatabase& destination) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.db_, "main", db_, "main");
    if (backup == nullptr) {
        ThrowSqliteError(destination.db_, sqlite3_errcode(destination.db_));
    }
    // One step copies every page under one read transaction: the copy is one snapshot.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int remaining = sqlite3_backup_remaining(backup);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        ThrowSqliteError(nullptr, stepped);
    }
    if (finished != SQLITE_OK) {
        ThrowSqliteError(destination.db_, finished);
    }
    if (remaining != 0) {
        throw ZubiError(SQLITE_ERROR, QStringLiteral("backup ended with %1 pages left").arg(remaining));
    }
}

bool SqliteDatabase::CheckpointFull() {
    int logFrames = 0;
    int folded = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_FULL, &logFrames, &folded);
    // Outside WAL mode there is no log: both counts are -1.
    return rc == SQLITE_OK && logFrames == folded;
}

void SqliteDatabase::QuickCheck() {
    const QString verdict = QueryText(QStringLiteral("PRAGMA quick_check(1)"));
    if (verdict != QLatin1String("ok")) {
        throw ZubiError(
            SQLITE_CORRUPT,
            QStringLiteral("database disk image is malformed (%1)").arg(verdict.simplified().left(160)));
    }
}

void SqliteDatabase::SetBusyWait(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

bool SqliteDatabase::IsReadOnly() const {
    return sqlite3_db_readonly(db_, "main") != 0;
}

QString SqliteDatabase::QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
