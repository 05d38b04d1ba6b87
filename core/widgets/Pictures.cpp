#include "Pictures.h"

#include "BuiltinPictures.h"
#include "ProgramFolder.h"
#include "ZubiError.h"
#include "basDebug.h"
#include "basWinAPI.h"
#include "modZubi.h"

#include <QDir>

namespace basUtils {

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("basUtils")};

// The first picture file of the id in the language folder, pic/default and pic; empty when none.
QString FindPictureFile(int32_t id) {
    QStringList folders;
    // Only a plain language name may become part of a path.
    if (basWinAPI::IsSafeLanguageName(modZubi::gLanguage)) {
        folders << QStringLiteral("pic/") + modZubi::gLanguage;
    }
    folders << QStringLiteral("pic/default") << QStringLiteral("pic");
    for (const QString& folder : folders) {
        for (const char* extension : {".bmp", ".ico", ".gif"}) {
            QString path = ProgramFolder::File(folder + QLatin1Char('/') + QString::number(id) +
                                               QLatin1String(extension));
            if (basWinAPI::FileExists(path)) {
                return path;
            }
        }
    }
    return QString();
}
} // namespace

QPixmap LoadResPictureWrapper(int32_t id, int16_t format) {
    try {
        if (id <= 0) {
            return QPixmap();
        }
        const QString file = FindPictureFile(id);
        if (!file.isEmpty() && (format == vbResBitmap || format == vbResIcon)) {
            QPixmap picture(file);
            if (picture.isNull()) {
                throw ZubiError(481, QStringLiteral("Invalid picture"));
            }
            return picture;
        }
        const BuiltinPictures::Entry* builtin =
            BuiltinPictures::Find(id, static_cast<BuiltinPictures::Kind>(format));
        if (builtin == nullptr) {
            throw ZubiError(326, QStringLiteral("Resource with identifier '%1' not found").arg(id));
        }
        QPixmap picture;
        picture.loadFromData(builtin->png, static_cast<uint>(builtin->size), "PNG");
        return picture;
    } catch (const ZubiError& e) {
        StatusDisplay(
            basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("LoadResPictureWrapper")) +
                QStringLiteral(".  Exiting abnormally."),
            basDebug::ERROR);
        return QPixmap();
    }
}

} // namespace basUtils
