#pragma once

#include <cstdint>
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
// Waits `ms` milliseconds unless a caught signal comes meanwhile, and not at all once one came: the
// program is ending, and the event loop's handler ends it as soon as the caller is back. False when a
// signal cut the pause short. Without Catch, a plain wait.
bool Pause(int64_t ms);
// True once a caught signal arrived, whether or not the event loop handled it yet.
bool Arrived();
void ResetForTesting();
} // namespace TerminationSignal
