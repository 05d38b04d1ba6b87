#pragma once

#include "SimZub.h"

#include <cstdint>

// A device in its factory settings that joins the segment later: it answers nothing until
// appearAtMs, and acknowledges its first unansweredWrites writes without ever answering them (the
// writer has to send the write again).
class SimNewDevice {
public:
    SimNewDevice(SimZub& zub, int64_t appearAtMs);

    int64_t appearAtMs = 0;
    int unansweredWrites = 0;
    // Writes acknowledged and left unanswered so far.
    int writesLeftUnanswered = 0;

    // The factory wireless settings the add-device wizard expects: SSID "Mestrell", ad hoc, WEP off.
    static void SetFactoryWireless(SimZub& zub);
};
