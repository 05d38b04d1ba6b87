// The production pause against a real termination signal: the program's end must not wait for a pause
// outside a firmware transfer, and must not cut one inside it.
#include "LinkSeams.h"
#include "TerminationSignal.h"
#include "modZubi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

int64_t MsSince(steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// A signal that comes during a pause ends it at once, and every later pause outside a transfer takes
// no time; a pause inside a transfer keeps its whole length, signal or not. The bounds are generous:
// a slow machine must not fail a test of behaviour.
TEST(ThreadSleeper, TerminationSignalEndsPausesOutsideATransferOnly) {
    ASSERT_TRUE(TerminationSignal::Catch());
    TerminationSignal::ResetForTesting();
    modZubi::gFirmwareDownloadActive = false;
    ThreadSleeper sleeper;

    std::thread signaller([] {
        std::this_thread::sleep_for(milliseconds(300));
        ::kill(::getpid(), SIGTERM);
    });
    steady_clock::time_point start = steady_clock::now();
    const bool ranFully = sleeper.SleepMs(5000);
    const int64_t pausedMs = MsSince(start);
    signaller.join();
    EXPECT_FALSE(ranFully);
    EXPECT_GE(pausedMs, 250);
    EXPECT_LT(pausedMs, 2500) << "the pause went on after the signal";

    start = steady_clock::now();
    EXPECT_FALSE(sleeper.SleepMs(5000));
    EXPECT_LT(MsSince(start), 2500) << "a pause after the signal waited";

    modZubi::gFirmwareDownloadActive = true;
    start = steady_clock::now();
    EXPECT_TRUE(sleeper.SleepMs(300));
    EXPECT_GE(MsSince(start), 300) << "a pause inside the transfer was cut";
    modZubi::gFirmwareDownloadActive = false;
    TerminationSignal::ResetForTesting();
}

} // namespace
