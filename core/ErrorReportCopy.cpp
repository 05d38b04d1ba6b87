#include "ErrorReportCopy.h"

#include "AppInfo.h"
#include "clsDbManager.h"
#include "modZubi.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ErrorReportCopy {

namespace {
const QString kSection = QStringLiteral("Settings");
const QString kCopyKey = QStringLiteral("ErrorReportCopy");
// How long a mail client may take before it reads the attachment: a message left open for a day.
constexpr qint64 kLeftoverAgeSeconds = 24 * 60 * 60;

QString Identity(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return QString();
    }
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(info.st_dev)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec);
}

void Forget(clsDbManager& db, const QString& identity) {
    if (db.GetSetting(AppInfo::Title(), kSection, kCopyKey, QString()) == identity) {
        db.RemoveSetting(AppInfo::Title(), kSection, kCopyKey);
    }
}
} // namespace

QString Path() {
    return modZubi::WorkingFile(QStringLiteral("debug_log.mdb"));
}

QString Remember(clsDbManager& db, const QString& path) {
    const QString identity = Identity(path);
    if (!identity.isEmpty()) {
        db.SaveSetting(AppInfo::Title(), kSection, kCopyKey, identity);
    }
    return identity;
}

bool RemoveIfUnchanged(clsDbManager& db, const QString& path, const QString& identity) {
    if (identity.isEmpty()) {
        return true;
    }
    // Gone already, or replaced by another file: nothing of this copy is left to delete.
    if (Identity(path) != identity) {
        Forget(db, identity);
        return true;
    }
    if (!QFile::remove(path)) {
        return false;
    }
    Forget(db, identity);
    return true;
}

bool RemoveOwn(clsDbManager& db, const QString& path) {
    return RemoveIfUnchanged(db, path, db.GetSetting(AppInfo::Title(), kSection, kCopyKey, QString()));
}

bool RemoveLeftover(clsDbManager& db, const QString& path) {
    const QString identity = db.GetSetting(AppInfo::Title(), kSection, kCopyKey, QString());
    if (!identity.isEmpty() && Identity(path) == identity) {
        // A copy from the future (the clock was put back) counts as young: the next report
        // replaces it.
        const QDateTime made = QFileInfo(path).lastModified();
        if (made.secsTo(QDateTime::currentDateTime()) <= kLeftoverAgeSeconds) {
            return false;
        }
    }
    return RemoveIfUnchanged(db, path, identity);
}

} // namespace ErrorReportCopy
