#pragma once

#include <functional>

// SIGTERM and SIGINT (a session that ends, a terminal's Ctrl+C) reach the program as a call on the
// event loop, so that it can shut down in order (the database closed and compacted) instead of
// dying in the middle of it.
namespace TerminationSignal {
// Installs the handlers; onSignal runs on the event loop, once per signal. Needs the application
// object, which owns the notifier from then on (so nothing is left behind at exit); false without.
bool Install(std::function<void()> onSignal);
} // namespace TerminationSignal
