/*
 * Backs the link layer's clock, pause and event seams with the steady clock, a signal-aware sleep
 * and Qt; the firmware-transfer flag decides whether a termination signal counts.
 */
#include "LinkSeams.h"

#include "TerminationSignal.h"
#include "modZubi.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

int64_t SteadyClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ThreadSleeper::SleepMs(int64_t ms) {
    if (modZubi::gFirmwareDownloadActive) {
        if (ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return true;
    }
    return TerminationSignal::Pause(ms);
}

bool ProgramEnding() {
    return !modZubi::gFirmwareDownloadActive && TerminationSignal::Arrived();
}

void QtEventPump::ProcessEvents() {
    // Without an application object there is no event queue to run, so the call does nothing.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}
