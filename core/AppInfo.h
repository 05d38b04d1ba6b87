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

// The program's version 2.06.0005; every caption, banner and log line takes it from here.
constexpr int Major = 2;
constexpr int Minor = 6;
constexpr int Revision = 5;

// Each part as a plain decimal number without leading zeros: "2.6.5".
inline QString Version() {
    return QStringLiteral("%1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}

} // namespace AppInfo
