#pragma once

// What the program does when its session ends (SIGTERM, or SIGHUP: its terminal closed, its ssh
// connection dropped) or the user breaks it off (SIGINT); the termination signal calls
// OnTerminationSignal on the event loop.
//
// While no firmware transfer runs the program ends at once, whatever is open: every question open or
// still to come is answered with Cancel or No, the firmware wizard closes as cancelled (nothing is
// sent), the main window shuts the program down, and every modal loop returns. An automated run then
// ends with its own exit code; otherwise the program's end gives the exit code of a run that never
// happened.
//
// A transfer is never cut: the signal is logged once, the transfer's own questions are answered with
// Cancel, and the program ends as above as soon as the transfer is over. Further signals change
// nothing (SIGKILL remains for that).
namespace ProgramEnd {
void OnTerminationSignal();
// True once a termination signal arrived.
bool Requested();
void ResetForTesting();
} // namespace ProgramEnd
