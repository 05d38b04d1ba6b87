#pragma once

#include "LogDestinations.h"
#include "SqliteDb.h"
#include "basDebug.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The one object through which the program reaches its database db1.mdb in the working folder: the
// settings (tblSettings), the status log (tblStatus) and the text table of the user's language.
// Another program may have db1.mdb open at any time, so the file is only ever handled through SQLite:
// it is compacted in place and copied through the backup API, never replaced. A db1.mdb that is not a
// usable database is kept aside and a clean copy takes its place; when no database can be had at all
// the manager runs without one, with default settings and built-in texts, and keeps trying to open it.
// The user-interface thread never waits on another program's lock for more than a few milliseconds: a
// log line or setting that cannot be written at once waits in memory, in order, until it can.
class clsDbManager : public ILogStore {
public:
    // The longest one attempt waits for another program's lock on the database.
    static constexpr int kBusyWaitMs = 5;
    // Log lines kept in memory while the database takes no writes; beyond it the oldest are dropped.
    static constexpr int kQueuedLinesLimit = 1000;
    // How long a database that is only busy may stay unopened before the user is told.
    static constexpr int kUnavailableNoticeMs = 3000;

    // workingFolder holds db1.mdb and the files made from it; programFolder holds db1_clean.mdb.
    clsDbManager();
    clsDbManager(const QString& workingFolder, const QString& programFolder);
    ~clsDbManager() override;
    clsDbManager(const clsDbManager&) = delete;
    clsDbManager& operator=(const clsDbManager&) = delete;

    QString LoadResStringDb(int32_t id, const std::optional<QString>& defaultString = std::nullopt);
    int OpenStringTable();
    int CloseStringTable();
    QString GetSetting(const QString& appName, const QString& section, const QString& key,
                       const std::optional<QString>& defaultValue = std::nullopt);
    void SaveSetting(const QString& appName, const QString& section, const QString& key,
                     const QString& value);
    int RemoveSetting(const QString& appName, const QString& section, const QString& key);
    void AppendToLog(const QString& message, int32_t level, const QString& module, int32_t runTime) override;
    // Writes a complete snapshot of the database to fileName, asking before it overwrites ("*" is
    // removed from the caller's text); the database stays open. 0 when fileName now holds the copy.
    int MakeCopy(QString& fileName);
    // Folds this run's log into db1.mdb itself, so that the file alone holds the run (before the
    // user is told to send it). False when another program kept that from completing.
    bool Checkpoint();

    // Writes the log lines and settings that wait and, while no database is open, tries to open it.
    // A timer calls it while anything waits; so does the next line.
    void RetryPending();
    // Says once, on standard error and in the log at ERROR, that the database could not be opened; a
    // database that is only busy gets kUnavailableNoticeMs first. Nothing once it is open.
    void ReportIfUnavailable();
    // Writes what waits, allowing the lock a little longer than a call from the windows may; what
    // still cannot be written is counted on standard error. Destruction does it, and so does an
    // automated run before it ends the process without destroying the manager.
    void WritePendingAtExit();
    // Whether db1.mdb in folder is a file that this user may not both read and write, or one that
    // SQLite cannot open for what lies in the place of its index, log or journal: such a file is
    // another account's doing, and is left alone.
    static bool IsForbiddenDatabase(const QString& folder);
    // What keeps such a db1.mdb from being opened beside it; empty when nothing does.
    static QString InTheWayOfDatabase(const QString& folder);

    bool HasDatabase() const { return dbMain_ != nullptr; }
    int32_t MaxRecords() const { return lngMaxRecords_; }
    // The name of the open text table, empty when the built-in texts answer.
    const QString& StringTableName() const { return stringTable_; }

private:
    struct StatusLog;
    struct SettingsQueries;
    struct Transactions;
    struct QueuedLine {
        QString message;
        int32_t level;
        QString module;
        int32_t runTime;
    };
    struct QueuedSetting {
        QString appName;
        QString section;
        QString key;
        QString value;
    };
    // Later: the database could not take it for now (another program's lock, a full disk); it waits.
    enum class Written { Yes, Later, Failed };

    bool TableExists(const QString& name);
    int ReopenDatabase();
    int CompactDatabase();
    void StatusDisplay(const QString& message, const basDebug::LevelArg& level = {});
    void LogApplicationInfo();

    void CheckDatabaseSize();
    // Opens db1.mdb, or keeps a damaged one aside and restores the clean copy; the WARNING to log, if
    // any. Without a database afterwards, unavailable_ says why. Boxes are shown only on the first try.
    QString OpenOrRestore(bool firstTry);
    // Opens db1.mdb and probes it (quick check, the tables and columns relied on); throws on failure.
    void OpenDatabase();
    // What construction reads once a database is open: the log limit, the status log, the text table.
    void FinishOpening();
    // Deletes the partial copies that an interrupted copy or restore left in the working folder.
    void RemoveInterruptedCopies();
    // Runs body as one write transaction, each lock waited for at most waitMs.
    Written InTransaction(int waitMs, const std::function<void()>& body);
    // first, when given, is written before lines.
    Written WriteLines(const std::deque<QueuedLine>& lines, int waitMs, const QueuedLine* first = nullptr);
    Written WriteSettings(const std::vector<QueuedSetting>& settings, int waitMs);
    // Writes what waits, each lock waited for at most waitMs; true when nothing waits any more.
    bool FlushQueued(int waitMs);
    // Whether nothing written before waits any more (after one more try), so that a new line or
    // setting may follow in order; waiting says whether anything of its kind waits.
    bool EarlierOnesWritten(const std::function<bool()>& waiting);
    void QueueLine(const QueuedLine& line);
    void QueueSetting(const QueuedSetting& setting);
    void ScheduleRetry();
    // Tries once more to open a database that could not be opened, and finishes opening it.
    void OpenAgain();
    // The box for a missing clean copy and the error line are for the first try only.
    bool RestoreCleanCopy(bool firstTry);
    QString KeepDamagedAside();
    void OpenStatusLog();
    // Ends every statement on the database, which stays open.
    void CloseStatements();
    bool IsUpdatable() const;
    QString FilePath(const QString& name) const;

    QString workingFolder_;
    QString programFolder_;
    std::unique_ptr<SqliteDatabase> dbMain_;
    std::unique_ptr<StatusLog> rsStatus_;
    std::unique_ptr<SettingsQueries> settings_;
    std::unique_ptr<SqliteStatement> rsStrings_;
    std::unique_ptr<Transactions> transactions_;
    QString stringTable_;
    int32_t lngMaxRecords_ = 2000;

    std::deque<QueuedLine> queuedLines_;
    int64_t droppedLines_ = 0;
    std::vector<QueuedSetting> queuedSettings_;
    std::unique_ptr<QTimer> retryTimer_;
    // Why no database is open (empty while one is), whether only a lock kept it, since when, and
    // whether the user was told.
    QString unavailable_;
    bool unavailableBusy_ = false;
    std::chrono::steady_clock::time_point unavailableSince_;
    std::chrono::steady_clock::time_point lastOpenAttempt_;
    bool unavailableReported_ = false;
};
