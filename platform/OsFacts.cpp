/*
 * Query takes the kernel release from uname and the distribution from the first os-release file
 * that opens, which DistributionName parses. When uname fails, no file is read and readable stays
 * false. When neither file opens, readable is still true and the name is "Linux".
 */
#include "OsFacts.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace OsFacts {

QString DistributionName(const QString& osReleaseText) {
    QString name;
    for (const QString& line : osReleaseText.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // The length check keeps a lone quote from counting as both ends of a quoted value.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        if (key == QLatin1String("PRETTY_NAME") && !value.isEmpty()) {
            return value;
        }
        // Only remembered, because PRETTY_NAME may still follow; the last NAME that is not empty
        // wins.
        if (key == QLatin1String("NAME") && !value.isEmpty()) {
            name = value;
        }
    }
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

Facts Query() {
    Facts facts;
    struct utsname system {};
    if (uname(&system) != 0) {
        return facts;
    }
    facts.readable = true;
    facts.kernelRelease = QString::fromLocal8Bit(system.release);
    QString osRelease;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = QString::fromUtf8(file.read(64 * 1024));
            break;
        }
    }
    facts.distribution = DistributionName(osRelease);
    return facts;
}

} // namespace OsFacts
