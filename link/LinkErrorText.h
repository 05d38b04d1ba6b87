#pragma once

#include "ZubiError.h"
#include "basDebug.h"

#include <QString>

#include <exception>

// The common error line for a failure caught in a link procedure: the numbered error's own number,
// else 5 (an invalid call) for anything else that was thrown.
inline QString LinkErrorText(const std::exception& e, const QString& procedure) {
    if (const auto* numbered = dynamic_cast<const ZubiError*>(&e)) {
        return basDebug::ErrorText(numbered->Number(), numbered->Description(), procedure);
    }
    return basDebug::ErrorText(5, QString::fromUtf8(e.what()), procedure);
}
