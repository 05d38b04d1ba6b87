#pragma once

#include "basAutomationRun.h"

// The automated run's real services: the firmware wizard, the desktop's viewer for the status file,
// the pause, and the end of the process (which first runs `beforeEnd`, e.g. to give up the
// single-instance lock).
namespace AutomationServices {
basAutomation::RunServices Production(std::function<void()> beforeEnd = {});
} // namespace AutomationServices
