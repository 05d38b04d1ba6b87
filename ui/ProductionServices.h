#pragma once

#include "CommandLine.h"
#include "modZubiStartup.h"

// The program's real services for start-up: the shared windows, the platform stand-ins, the
// database manager, the adapter pool and the main window.
namespace ProductionServices {
modZubi::StartupServices Startup(const CommandLine::RebuiltCommandLine& commandLine);
} // namespace ProductionServices
