#pragma once

#include "LogDestinations.h"
#include "SqliteDb.h"
#include "basDebug.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The one object through which the program reaches its database db1.mdb in the working folder: the
// settings (tblSettings), the status log (tblStatus) and the text table of the user's language.
// Another program may have db1.mdb open at any time, so the file is only ever handled through SQLite:
// it is compacted in place and copied through the backup API, never replaced. A db1.mdb that is not a
// usable database is kept aside and a clean copy takes its place; when no database can be had at all
// the manager runs without one, with default settings and built-in texts.
class clsDbManager : public ILogStore {
public:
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

    bool HasDatabase() const { return dbMain_ != nullptr; }
    int32_t MaxRecords() const { return lngMaxRecords_; }
    // The name of the open text table, empty when the built-in texts answer.
    const QString& StringTableName() const { return stringTable_; }

private:
    struct StatusLog;
    struct SettingsQueries;

    bool TableExists(const QString& name);
    int ReopenDatabase();
    int CompactDatabase();
    void StatusDisplay(const QString& message, const basDebug::LevelArg& level = {});
    void LogApplicationInfo();

    void CheckDatabaseSize();
    // Opens db1.mdb and probes it (quick check, the tables and columns relied on); throws on failure.
    void OpenDatabase();
    bool RestoreCleanCopy();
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
    QString stringTable_;
    int32_t lngMaxRecords_ = 2000;
};
