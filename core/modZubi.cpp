#include "modZubi.h"

#include "ProgramFolder.h"
#include "clsDbManager.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace modZubi {

std::optional<std::array<IStatusWindow*, 1>> gStatusWindows;
DbManagerHolder gDbManager;
ILogStore* gLogStore = nullptr;
QString gLanguage = QStringLiteral("English");
bool gEngineeringMode = false;
bool gFirmwareDownloadActive = false;

namespace {
// Writable means a file can really be created there (permission bits alone mislead for root and for
// read-only mounts).
bool IsWritableFolder(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".zubi-write-probe-XXXXXX")));
    return probe.open();
}

// $XDG_DATA_HOME/zubi, else $HOME/.local/share/zubi. Each variable counts only as an absolute path, as
// the base-directory rules say: a relative one would put the program's files wherever it was started.
// Empty when neither gives one.
QString UserDataFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home)) {
            return QString();
        }
        base = QDir(home).filePath(QStringLiteral(".local/share"));
    }
    return QDir(base).filePath(QStringLiteral("zubi"));
}

// Creates a folder and the missing ones above it. When one cannot be made, those it made are removed
// again: a start that ends for want of a folder leaves nothing behind.
bool MakeFolder(const QString& path) {
    QStringList missing;
    for (QString level = QDir::cleanPath(path);
         !QFileInfo(level).exists() && !QFileInfo(level).isSymLink() && level != QFileInfo(level).path();
         level = QFileInfo(level).path()) {
        missing.prepend(level);
    }
    QStringList made;
    for (const QString& level : missing) {
        if (!QDir().mkdir(level)) {
            for (auto folder = made.crbegin(); folder != made.crend(); ++folder) {
                QDir().rmdir(*folder);
            }
            return false;
        }
        made << level;
    }
    return QFileInfo(path).isDir();
}
} // namespace

DbManagerHolder::~DbManagerHolder() {
    (void)release();
}

ILogStore* ActiveLogStore() {
    return gLogStore != nullptr ? gLogStore : gDbManager.get();
}

namespace {
std::optional<QString>& KeptWorkingFolder() {
    static std::optional<QString> folder;
    return folder;
}

QString& KeptNote() {
    static QString note;
    return note;
}

QString DecideWorkingFolder() {
    KeptNote().clear();
    const QString program = ProgramFolder::Path();
    const bool forbidden = clsDbManager::IsForbiddenDatabase(program);
    if (!forbidden && IsWritableFolder(program)) {
        return program;
    }
    const QString data = UserDataFolder();
    if (data.isEmpty()) {
        return QString();
    }
    if (forbidden) {
        // Another account's database in a shared program folder: this account keeps its own.
        const QString beside = clsDbManager::InTheWayOfDatabase(program);
        KeptNote() = QStringLiteral("WorkingFolder: this user may not read and write the database '%1'%3, so "
                                    "this run keeps its files in '%2'.")
                         .arg(QDir(program).filePath(QStringLiteral("db1.mdb")), data,
                              beside.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(beside));
    }
    if (!MakeFolder(data)) {
        // Decided before the log has a destination: start-up logs the note later.
        KeptNote() = (KeptNote() + QStringLiteral("  WorkingFolder: cannot create '%1'").arg(data)).trimmed();
    }
    return data;
}
} // namespace

QString WorkingFolder() {
    std::optional<QString>& kept = KeptWorkingFolder();
    if (!kept) {
        kept = DecideWorkingFolder();
    }
    return *kept;
}

QString WorkingFolderNote() {
    WorkingFolder();
    return KeptNote();
}

void SetWorkingFolderForTesting(const QString& folder) {
    KeptNote().clear();
    if (folder.isEmpty()) {
        KeptWorkingFolder().reset();
    } else {
        KeptWorkingFolder() = folder;
    }
}

QString WorkingFile(const QString& name) {
    return QDir(WorkingFolder()).filePath(name);
}

QString gStartDir;
QString gWhyNoStartDir;
} // namespace modZubi
