#pragma once

// What the program does when its session ends (SIGTERM, or SIGHUP: its terminal closed, its ssh
// connection dropped) or the user breaks it off (SIGINT); the termination signal calls
// OnTerminationSignal on the event loop.
//
// While no firmware transfer runs the program ends at once, whatever is open: every question open or
// still to come is answered with Cancel or No, every modal loop returns (the firmware wizard as
// cancelled: nothing is sent), no new request goes to a device, and the waits for one end. An
// automated run then ends with its own exit code; otherwise the program's end gives the exit code of
// a run that never happened. The main window shuts the program down (CloseMainWindow) only once
// control is back where the event loop was started, so that no window is destroyed under its code.
//
// A transfer is never cut: the signal is logged once, the transfer's own questions are answered with
// Cancel, and the program ends as above as soon as the transfer is over. Further signals change
// nothing (SIGKILL remains for that).
namespace ProgramEnd {
void OnTerminationSignal();
// True once a termination signal arrived.
bool Requested();
// The main window's shutdown after a termination: closes it (its other windows, the adapters, the
// database) and destroys it. For the caller of the outermost event loop, once that loop returned.
void CloseMainWindow();
void ResetForTesting();
} // namespace ProgramEnd
