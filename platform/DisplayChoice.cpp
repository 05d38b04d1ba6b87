#include "DisplayChoice.h"

#include <QtGlobal>

namespace DisplayChoice {

Outcome Choose(bool needsNoOne) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            return Outcome::Display;
        }
    }
    if (!needsNoOne) {
        return Outcome::Refused;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return Outcome::Offscreen;
}

QString RefusalText() {
    return QStringLiteral("there is no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set), "
                          "and this start needs a user - without a display only an unattended upload "
                          "(/D file /U) or /I runs.");
}

} // namespace DisplayChoice
