/*
 * Sorts the exception in flight by type, through one rethrowing helper, into a number and a text;
 * logging uses both, the description alone just the text.
 */
#include "CaughtError.h"

#include "ZubiError.h"

#include <exception>

namespace {
// The run time's number for a failure that carries none of its own.
constexpr int kInternalError = 51;

struct Caught {
    int number;
    QString description;
};

Caught DescribeCaught() {
    try {
        // A bare rethrow with no exception in flight calls std::terminate, so both callers depend
        // on running inside a handler.
        throw;
    } catch (const ZubiError& e) {
        return {e.Number(), e.Description()};
    } catch (const std::exception& e) {
        return {kInternalError, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        return {kInternalError, QStringLiteral("Internal error")};
    }
}
} // namespace

QString CaughtDescription() {
    return DescribeCaught().description;
}

void LogCaughtError(const StatusDisplayer& display, const QString& procedure) {
    const Caught caught = DescribeCaught();
    display(basDebug::ErrorText(caught.number, caught.description, procedure), basDebug::ERROR);
}
