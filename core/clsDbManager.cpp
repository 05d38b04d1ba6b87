#include "clsDbManager.h"

#include "AppInfo.h"
#include "BuiltinStrings.h"
#include "ProgramFolder.h"
#include "UserPrompt.h"
#include "basWinAPI.h"
#include "modZubi.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

namespace {
const QString kDatabase = QStringLiteral("db1.mdb");
const QString kCleanDatabase = QStringLiteral("db1_clean.mdb");
const QString kCompactedDatabase = QStringLiteral("db1-compacted.mdb");
const QString kModule = QStringLiteral("clsDbManager");
constexpr int kMessageLength = 250;
constexpr int kModuleLength = 50;
constexpr int64_t kLargeDatabase = 10000000;

QString ExitingAbnormally(const ZubiError& e, const QString& procedure) {
    return basDebug::ErrorText(e.Number(), e.Description(), procedure) +
           QStringLiteral(".  Exiting abnormally.");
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
                                                   "(SELECT min(rowid) FROM tblStatus)")),
          begin(db.Handle(), QStringLiteral("BEGIN")), commit(db.Handle(), QStringLiteral("COMMIT")),
          rollback(db.Handle(), QStringLiteral("ROLLBACK")) {
        SqliteStatement count(db.Handle(), QStringLiteral("SELECT count(*) FROM tblStatus"));
        count.Step();
        rows = count.Int(0);
    }
    SqliteStatement insert;
    SqliteStatement deleteOldest;
    // Kept prepared too: a line is one short transaction.
    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement rollback;
    int64_t rows = 0;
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
    QString database = FilePath(kDatabase);
    if (basWinAPI::FileExists(database)) {
        CheckDatabaseSize();
    } else {
        QString clean = QDir(programFolder_).filePath(kCleanDatabase);
        if (basWinAPI::FileExists(clean)) {
            QFile::copy(clean, database);
            // The shipped copy may be read-only; the live database must not be.
            QFile(database).setPermissions(QFile(database).permissions() | QFileDevice::WriteOwner);
        } else {
            UserPrompt::Show(
                QStringLiteral("The database file (%1 or alternatively %2) cannot be found.  This could "
                               "have negative effects on the application.")
                    .arg(database, clean),
                LoadResStringDb(4204));
        }
    }
    try {
        OpenDatabase();
    } catch (const ZubiError&) {
        return;
    }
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
    LogApplicationInfo();
    StatusDisplay(OpenedLine(), basDebug::USER);
}

clsDbManager::~clsDbManager() {
    StatusDisplay(QStringLiteral("Closing database..."), basDebug::TRACE);
    CloseDatabase();
    CompactDatabase();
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
    dbMain_ = SqliteDatabase::OpenExisting(FilePath(kDatabase));
    try {
        // WAL with NORMAL sync: a log line costs no sync of its own, and a crash of the program loses
        // nothing that was committed.
        dbMain_->Execute(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"));
    } catch (const ZubiError&) {
        // A read-only database keeps its journal; it still answers reads.
    }
    try {
        settings_ = std::make_unique<SettingsQueries>(*dbMain_);
    } catch (const ZubiError&) {
    }
}

void clsDbManager::OpenStatusLog() {
    rsStatus_ = std::make_unique<StatusLog>(*dbMain_);
}

void clsDbManager::CloseDatabase() {
    rsStatus_.reset();
    CloseStringTable();
    settings_.reset();
    dbMain_.reset();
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
    try {
        if (settings_ != nullptr) {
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
    if (!IsUpdatable() || settings_ == nullptr) {
        return;
    }
    try {
        const auto row = settings_->Find(appName, section, key);
        // An empty value never clears a stored one; a new row saved with it has no value.
        if (!row) {
            settings_->insert.Bind(1, appName).Bind(2, section).Bind(3, key);
            value.isEmpty() ? settings_->insert.BindNull(4) : settings_->insert.Bind(4, value);
            settings_->insert.Execute();
        } else if (!value.isEmpty()) {
            settings_->updateValue.Bind(1, value).Bind(2, row->first).Execute();
        }
    } catch (const ZubiError&) {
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
    if (!IsUpdatable() || rsStatus_ == nullptr) {
        return;
    }
    StatusLog& log = *rsStatus_;
    try {
        // The new line and the trimming of old ones land together or not at all.
        log.begin.Execute();
        log.insert.Bind(1, static_cast<int64_t>(runTime))
            .Bind(2, static_cast<int64_t>(level))
            .Bind(3, message.left(kMessageLength))
            .Bind(4, module.left(kModuleLength))
            .Execute();
        int64_t rows = log.rows + 1;
        // At most two old rows per line: a log over a lowered limit shrinks step by step.
        for (int i = 0; i < 2 && rows > lngMaxRecords_; ++i) {
            log.deleteOldest.Execute();
            --rows;
        }
        log.commit.Execute();
        log.rows = rows;
    } catch (const ZubiError&) {
        try {
            log.rollback.Execute();
        } catch (const ZubiError&) {
        }
        log.insert.Reset();
        log.deleteOldest.Reset();
        log.commit.Reset();
    }
}

int clsDbManager::MakeCopy(QString& fileName) {
    bool closed = false;
    try {
        if (basWinAPI::FileExists(fileName)) {
            const QString prompt = LoadResStringDb(4200).replace(QStringLiteral("%strFilename%"), fileName);
            if (UserPrompt::Show(prompt, AppInfo::Title(), UserPrompt::Buttons::YesNo) !=
                UserPrompt::Answer::Yes) {
                return -1;
            }
        }
        CloseDatabase();
        closed = true;
        QFile::remove(fileName);
        QFile source(FilePath(kDatabase));
        if (!source.copy(fileName)) {
            throw ZubiError(75, QStringLiteral("Path/File access error: %1").arg(source.errorString()));
        }
        ReopenDatabase();
        return 0;
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("MakeCopy")) +
                          QStringLiteral(".  Could not create '%1'  Exiting abnormally.").arg(fileName),
                      basDebug::ERROR);
        if (closed) {
            ReopenDatabase();
        }
        return -1;
    }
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
    const QString target = FilePath(kCompactedDatabase);
    try {
        if (dbMain_ != nullptr) {
            StatusDisplay(
                QStringLiteral("Cannot compact a database that is currently open.  Compact operation "
                               "cannot complete."),
                basDebug::ERROR);
            return -1;
        }
        QFileInfo left(target);
        if (left.exists() || left.isSymLink()) {
            QFile::remove(target);
        }
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
            StatusDisplay(
                QStringLiteral("Could not kill old compacted database'%1'.  Compact operation cannot "
                               "complete.")
                    .arg(target),
                basDebug::ERROR);
            return -1;
        }
        const QString database = FilePath(kDatabase);
        {
            std::unique_ptr<SqliteDatabase> source = SqliteDatabase::OpenExisting(database);
            SqliteStatement vacuum(source->Handle(), QStringLiteral("VACUUM INTO ?"));
            try {
                vacuum.Bind(1, target).Execute();
            } catch (const ZubiError&) {
                QFile::remove(target);
                throw;
            }
        }
        // Only a complete compacted copy replaces the database, in one step.
        if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(database).constData()) !=
            0) {
            QFile::remove(target);
            throw ZubiError(75, QStringLiteral("Path/File access error"));
        }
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
