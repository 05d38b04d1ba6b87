/*
 * Writes one line to the caller's logger, or does nothing when none is given.
 */
#include "DriverService.h"

namespace DriverService {

void Stop(const std::function<void(const QString&)>& log) {
    if (log) {
        log(QStringLiteral(
            "Stop driver service: the adapter layer runs no driver service; nothing to stop."));
    }
}

} // namespace DriverService
