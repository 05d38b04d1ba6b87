#include "CaughtError.h"

#include "ZubiError.h"

#include <exception>

namespace {
// The run time's number for a failure that carries none of its own.
constexpr int kInternalError = 51;
} // namespace

void LogCaughtError(const StatusDisplayer& display, const QString& procedure) {
    try {
        throw;
    } catch (const ZubiError& e) {
        display(basDebug::ErrorText(e.Number(), e.Description(), procedure), basDebug::ERROR);
    } catch (const std::exception& e) {
        display(basDebug::ErrorText(kInternalError, QString::fromLocal8Bit(e.what()), procedure),
                basDebug::ERROR);
    } catch (...) {
        display(basDebug::ErrorText(kInternalError, QStringLiteral("Internal error"), procedure),
                basDebug::ERROR);
    }
}
