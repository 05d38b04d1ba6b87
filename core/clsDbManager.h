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
// Missing or broken files never stop the program: the manager then runs without a database, with
// default settings and built-in texts.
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
    // Copies the closed database to fileName (asking before it overwrites; "*" is removed from the
    // caller's text) and opens it again. 0 when fileName now holds a complete copy.
    int MakeCopy(QString& fileName);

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
    void OpenDatabase();
    void OpenStatusLog();
    void CloseDatabase();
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
