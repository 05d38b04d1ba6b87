#include "TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};
bool gCaught = false;
// Set before the pipe is written, so that a pause that finds the pipe already read still sees it.
volatile sig_atomic_t gArrived = 0;

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    gArrived = 1;
    // Only async-signal-safe work here: wake the event loop and any pause.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
    errno = saved;
}

// One signal's handler, unless the program was started with the signal ignored: whoever started it
// so (nohup, a shell's background job) asked for it to survive that signal.
bool CatchOne(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) {
        return false;
    }
    if (current.sa_handler == SIG_IGN) {
        return true;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

// Reads every signal already caught without waiting; the number read.
int TakePending() {
    int count = 0;
    char bytes[16];
    for (;;) {
        const ssize_t got = ::recv(gSignalPipe[1], bytes, sizeof bytes, MSG_DONTWAIT);
        if (got <= 0) {
            return count;
        }
        count += static_cast<int>(got);
    }
}
} // namespace

namespace TerminationSignal {

bool Catch() {
    if (gCaught) {
        return true;
    }
    if (gSignalPipe[0] == -1 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        return false;
    }
    const bool term = CatchOne(SIGTERM);
    const bool hangup = CatchOne(SIGHUP);
    const bool interrupt = CatchOne(SIGINT);
    gCaught = term && hangup && interrupt;
    return gCaught;
}

bool Install(std::function<void()> onSignal) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || !Catch()) {
        return false;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal] {
        const int count = TakePending();
        for (int i = 0; i < count && onSignal; ++i) {
            onSignal();
        }
    });
    // What came while the program was still being built is handled before it goes on.
    const int early = TakePending();
    for (int i = 0; i < early && onSignal; ++i) {
        onSignal();
    }
    return true;
}

bool Pause(int64_t ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (gArrived != 0) {
            return false;
        }
        const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            return true;
        }
        // The handler's byte stays in the pipe for the event loop; poll only looks. A descriptor of
        // -1 (nothing caught) makes this a plain wait.
        pollfd wake{gSignalPipe[1], POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    }
}

bool Arrived() {
    return gArrived != 0;
}

void ResetForTesting() {
    gArrived = 0;
}

} // namespace TerminationSignal
