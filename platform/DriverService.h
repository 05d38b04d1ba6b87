#pragma once

#include <QString>

#include <functional>

// The raw-packet driver service. Our adapter layer runs no service, so stopping it only says so in
// the log (through the caller's logger, as the platform layer has no log of its own).
namespace DriverService {
void Stop(const std::function<void(const QString& traceLine)>& log);
} // namespace DriverService
