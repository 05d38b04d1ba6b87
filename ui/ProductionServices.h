#pragma once

#include "modZubiStartup.h"

// The program's real services for start-up: the shared windows, the platform stand-ins, the
// database manager, the adapter pool and the main window.
class frmZubi;

namespace ProductionServices {
modZubi::StartupServices Startup(const QString& commandLine);
// The windows the main window opens for a device (the IP wizard behind the hidden IPW button).
void WireDeviceWindows(frmZubi& window);
} // namespace ProductionServices
