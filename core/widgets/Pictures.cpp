#include "Pictures.h"

#include "BuiltinPictures.h"
#include "ProgramFolder.h"
#include "RegularFile.h"
#include "ZubiError.h"
#include "basDebug.h"
#include "basWinAPI.h"
#include "modZubi.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cerrno>
#include <optional>

namespace basUtils {

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("basUtils")};

// The first picture file of the id in the language folder, pic/default and pic, opened, and its path;
// none when there is none. Only a regular file is a picture: anything else at a picture's name (a
// FIFO, whose open would wait for a writer, a folder, a device) is passed over like a missing file.
// A file that cannot be opened is returned as well, to be reported.
std::optional<RegularFile> OpenPictureFile(int32_t id, QString& path) {
    QStringList folders;
    // Only a plain language name may become part of a path.
    if (basWinAPI::IsSafeLanguageName(modZubi::gLanguage)) {
        folders << QStringLiteral("pic/") + modZubi::gLanguage;
    }
    folders << QStringLiteral("pic/default") << QStringLiteral("pic");
    for (const QString& folder : folders) {
        for (const char* extension : {".bmp", ".ico", ".gif"}) {
            path = ProgramFolder::File(folder + QLatin1Char('/') + QString::number(id) +
                                       QLatin1String(extension));
            RegularFile file = RegularFile::Open(path);
            if (file.IsOpen() ||
                (file.RefusedType() == 0 && file.Error() != ENOENT && file.Error() != ENOTDIR)) {
                return file;
            }
        }
    }
    return std::nullopt;
}
} // namespace

QPixmap LoadResPictureWrapper(int32_t id, int16_t format) {
    try {
        if (id <= 0) {
            return QPixmap();
        }
        QString path;
        std::optional<RegularFile> file;
        if (format == vbResBitmap || format == vbResIcon) {
            file = OpenPictureFile(id, path);
        }
        if (file) {
            QFile device(path);
            if (!file->HandTo(device, QIODevice::ReadOnly)) {
                throw ZubiError(481, QStringLiteral("Invalid picture"));
            }
            // The name's extension is a hint; the content decides.
            QImageReader reader(&device, QFileInfo(path).suffix().toLatin1());
            const QPixmap picture = QPixmap::fromImage(reader.read());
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
