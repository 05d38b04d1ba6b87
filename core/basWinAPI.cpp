#include "basWinAPI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace basWinAPI {

namespace {
// The first entry found by a search by name; the last path element may hold "?" and "*". A path
// that ends with "/" has no last element and finds nothing (the /D option alone names the start
// folder followed by "/": the upload must fail as for a missing file).
std::optional<QFileInfo> FindFirst(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!name.contains(QLatin1Char('?')) && !name.contains(QLatin1Char('*'))) {
        return info.exists() ? std::optional<QFileInfo>(info) : std::nullopt;
    }
    const QFileInfoList found = info.dir().entryInfoList(
        {name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return found.isEmpty() ? std::nullopt : std::optional<QFileInfo>(found.first());
}
} // namespace

bool FileExists(QString& path) {
    path.remove(QLatin1Char('*'));
    return FindFirst(path).has_value();
}

bool DirExists(const QString& path) {
    return FindFirst(path).has_value();
}

int64_t GetFileLength(const QString& path) {
    const std::optional<QFileInfo> found = FindFirst(path);
    if (!found) {
        return -1;
    }
    return found->isDir() ? 0 : found->size();
}

QString LookupFailure(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) == 0 || errno == ENOENT) {
        return QString();
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString CurrentFolder(QString& whyNone) {
    char name[PATH_MAX];
    if (::getcwd(name, sizeof name) != nullptr) {
        whyNone.clear();
        return QFile::decodeName(name);
    }
    // A name that does not fit the buffer is one no path may hold: the system's own word for that.
    whyNone = QString::fromLocal8Bit(std::strerror(errno == ERANGE ? ENAMETOOLONG : errno));
    return QString();
}

QString LanguageName(const QLocale& locale) {
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return QStringLiteral("English");
    }
    return QLocale::languageToString(locale.language());
}

QString GetLocalLanguage() {
    return LanguageName(QLocale::system());
}

bool IsSafeLanguageName(const QString& language) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z ]+$"));
    return pattern.match(language).hasMatch();
}

} // namespace basWinAPI
