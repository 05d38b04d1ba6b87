#pragma once

#include <QString>

// The program's name and version as its texts and log lines show them.
namespace AppInfo {

inline QString Title() {
    return QStringLiteral("Veltrona Zorvo audio Manager");
}
inline QString ExecutableName() {
    return QStringLiteral("zubi");
}

constexpr int Major = ZUBI_VERSION_MAJOR;
constexpr int Minor = ZUBI_VERSION_MINOR;
constexpr int Revision = ZUBI_VERSION_PATCH;

// "1.0.0"
inline QString Version() {
    return QStringLiteral("%1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}

} // namespace AppInfo
