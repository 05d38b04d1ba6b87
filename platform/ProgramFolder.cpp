/*
 * Builds paths from the running executable's folder unless an override is set. Path looks at the
 * override on each call, so a change affects later calls, not paths already returned.
 */
#include "ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString& Override() {
    static QString path;
    return path;
}
} // namespace

namespace ProgramFolder {

QString Path() {
    if (!Override().isEmpty()) {
        return Override();
    }
    // /proc/self/exe works before (and without) a QCoreApplication.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString File(const QString& name) {
    return QDir(Path()).filePath(name);
}

void OverrideForTesting(const QString& path) {
    Override() = path;
}

} // namespace ProgramFolder
