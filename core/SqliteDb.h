#pragma once

#include "ZubiError.h"

#include <QString>

#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A small RAII layer over the SQLite C API. Every failure throws ZubiError with SQLite's result code
// as its number and SQLite's message as its description. Values reach SQL only as bound parameters.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    SqliteStatement& Bind(int index, const QString& value);
    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& BindNull(int index);
    // Runs the statement to its next row: true when a row is there, false when it is done.
    bool Step();
    // Runs a statement that returns no rows, then makes it ready to run again.
    void Execute();
    // Makes the statement ready to run again (keeps the bound values until they are bound anew).
    void Reset();

    bool IsNull(int column) const;
    QString Text(int column) const;
    int64_t Int(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDatabase {
public:
    // Unchanging is for a file that nothing may change while it is open: it is read as it lies,
    // without locks and without its index or log, so nothing is made beside it.
    enum class Access { ReadWrite, ReadOnly, Unchanging };
    // Opens an existing regular file; a missing file, or anything else at the name (a FIFO, a folder),
    // fails (no create flag), and nothing waits on it. ReadWrite falls back to reading
    // only where the file cannot be written. busyWaitMs bounds each wait for another connection's
    // lock, the first read of the file included.
    static std::unique_ptr<SqliteDatabase>
    OpenExisting(const QString& path, Access access = Access::ReadWrite, int busyWaitMs = 2000);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void Execute(const QString& sql);
    // The first column of the first row of a query, empty when it has no row.
    QString QueryText(const QString& sql);
    bool IsReadOnly() const;
    // How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
    void SetBusyWait(int milliseconds);
    sqlite3* Handle() const { return db_; }

    // Writes one consistent snapshot of this database (its log included) over the whole of
    // destination, through SQLite's backup API; throws unless every page was copied.
    void BackupTo(SqliteDatabase& destination);
    // Folds every committed transaction of the log (WAL) into the database file. False when
    // another connection kept some of it from being folded in within the busy time-out.
    bool CheckpointFull();
    // Whether the last connection's close folds the log (WAL) into the file, as it does by default.
    // Off while a file is probed: a damaged file is then kept with its log as it was found.
    void SetCheckpointOnClose(bool fold);
    // Throws the SQLITE_CORRUPT error unless SQLite's quick check of the whole file says "ok".
    void QuickCheck();

    // "name" quoted as an SQL identifier, every embedded quote doubled.
    static QString QuoteIdentifier(const QString& name);

private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// True for the result codes that say a file is not a usable database (as opposed to one that is busy
// or cannot be reached for the moment). A file SQLite cannot open is not one: what keeps it from
// opening (a link beside it, its permissions) says nothing about what it holds.
bool IsDamagedDatabaseError(int code);

// True for the result codes that say another connection holds the database for the moment.
bool IsBusyDatabaseError(int code);

// True for the result codes that say the disk refused a write: full, over a quota or a file-size
// limit, or failing. What was to be written may fit later.
bool IsDiskWriteError(int code);

// Throws the ZubiError of an SQLite result code (SQLite's message for the connection when there is one).
[[noreturn]] void ThrowSqliteError(sqlite3* db, int code);
