/*
 * The result tells whether the program started, not how it ended.
 */
#include "ProcessLauncher.h"

#include <QProcess>

namespace ProcessLauncher {

bool StartDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

} // namespace ProcessLauncher
