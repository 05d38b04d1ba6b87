#pragma once

#include "CommandLine.h"
#include "modZubiStartup.h"

// The program's real services for start-up: the shared windows, the platform stand-ins, the
// database manager, the adapter pool and the main window.
class clsZub;
class frmZubi;

namespace ProductionServices {
// The windows the main window opens for a device (outside automated mode), the IP wizard behind the
// hidden IPW button among them.
void ConnectDeviceWindows(frmZubi& window);
// Firmware: the upload wizard for the device, modal, when its adapter could be opened.
void ShowFirmwareWizard(frmZubi& owner, clsZub& zub);
modZubi::StartupServices Startup(const CommandLine::RebuiltCommandLine& commandLine);
} // namespace ProductionServices
