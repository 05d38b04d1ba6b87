#pragma once

#include <QString>
#include <QStringList>

// Starts helper programs: always with an argument list (never through a shell), never awaited.
namespace ProcessLauncher {
bool StartDetached(const QString& program, const QStringList& arguments);
} // namespace ProcessLauncher
