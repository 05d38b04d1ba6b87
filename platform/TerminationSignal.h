#pragma once

#include <functional>

// SIGTERM, SIGHUP and SIGINT (a session that ends, a terminal that closes or an ssh connection that
// drops, a terminal's Ctrl+C) reach the program as a call on the event loop, so that it can shut down
// in order (the database closed and compacted) instead of dying in the middle of it. SIGQUIT keeps
// its default. A signal that the program was started with ignored (nohup) stays ignored.
namespace TerminationSignal {
// Catches the signals from now on, before anything else exists: one that arrives before Install is
// kept for it. Needs no application object; safe to call more than once.
bool Catch();
// Catches the signals (when Catch has not) and hands them to onSignal on the event loop, once per
// signal; a signal caught before this call runs onSignal here, before it returns. Needs the
// application object, which owns the notifier from then on (so nothing is left behind at exit);
// false without.
bool Install(std::function<void()> onSignal);
} // namespace TerminationSignal
