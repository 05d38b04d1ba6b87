/*
 * Resolves a loosely given level to a number and offers the message to up to three destinations:
 * the status window at index 0, the active log store and, in automated mode, the status file.
 * DebugMessage is the hub: it fixes the time base on its first call, parses the level, asks the
 * active RepeatedPollLog whether the line is new, and only then delivers it. RepeatedPollLog
 * objects form a stack through a shared pointer, so they must be destroyed in reverse order of
 * creation. Failures end here, because a log call must not disturb the code that makes it.
 */
#include "basDebug.h"

#include "UtilsLibrary.h"
#include "basAutomation.h"
#include "basUtils.h"
#include "modZubi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace basDebug {

int32_t gLogThreshold = 0;
int32_t gStatusWindowLevel = 0;

namespace {
void TerminalBeep() {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

// The run's time base, fixed by the first log call.
std::optional<int64_t> gPerfStart;
// Not owned: an installed clock must stay alive until it is replaced or set back to null.
LogClock* gClock = nullptr;

int64_t ClockNow() {
    return gClock != nullptr ? gClock->Now() : UtilsLibrary::QueryPerformanceCounter();
}
// `start` must come from the clock that is active now, since counter values of two clocks are not
// comparable.
int64_t ClockElapsedMs(const int64_t& start) {
    return gClock != nullptr ? gClock->ElapsedMs(start) : basUtils::GetElapsedMs(start);
}

// Runs one destination of a line; a failing destination must not keep the line from the others.
template <class Fn> void TryDestination(Fn&& deliver) {
    try {
        deliver();
    } catch (...) {
    }
}

struct Keyword {
    const char* text;
    int32_t level;
};
// Searched in this order; the first keyword found anywhere in the text decides.
constexpr Keyword kKeywords[] = {
    {"DETAIL", DETAIL},   {"MUTEX", MUTEX}, {"TRACE", TRACE}, {"DLL DEBUG SPEW", TRACE},
    {"WARNING", WARNING}, {"WATCH", WATCH}, {"ERROR", ERROR}, {"FATAL", FATAL},
    {"NONE", NONE},       {"USER", USER},
};
} // namespace

void (*gBeep)() = TerminalBeep;

std::optional<int32_t> LevelFromVariant(const LevelArg& level) {
    if (level.IsMissing()) {
        return TRACE;
    }
    // Numbers go through the same text parsing as strings. A negative number begins with a minus
    // sign, so it misses the digit branch and ends as TRACE.
    const QString text = std::holds_alternative<int32_t>(level.Value())
                             ? QString::number(std::get<int32_t>(level.Value()))
                             : std::get<QString>(level.Value());
    // QChar::isDigit also accepts digits of other scripts, hence the ASCII bound. Only the first
    // character is tested: " 7" goes to the keyword search and gives TRACE.
    if (!text.isEmpty() && text.at(0).isDigit() && text.at(0).unicode() < 128) {
        bool ok = false;
        const QString trimmed = text.trimmed();
        const qlonglong whole = trimmed.toLongLong(&ok);
        if (ok && whole >= INT32_MIN && whole <= INT32_MAX) {
            return static_cast<int32_t>(whole);
        }
        // Fractions round to the nearest whole level, halves to even in the default rounding mode:
        // "6.5" gives 6 and "7.5" gives 8.
        const double real = trimmed.toDouble(&ok);
        if (ok && std::isfinite(real) && std::nearbyint(real) >= INT32_MIN &&
            std::nearbyint(real) <= INT32_MAX) {
            return static_cast<int32_t>(std::nearbyint(real));
        }
        return std::nullopt;
    }
    // Table order outranks position in the text: "fatal error" gives ERROR, because ERROR stands
    // before FATAL in the table.
    for (const Keyword& keyword : kKeywords) {
        if (text.contains(QLatin1String(keyword.text), Qt::CaseInsensitive)) {
            return keyword.level;
        }
    }
    return TRACE;
}

QString LevelName(int32_t level) {
    switch (level) {
    case DETAIL:
        return QStringLiteral("DETAIL");
    case MUTEX:
        return QStringLiteral("MUTEX");
    case TRACE:
        return QStringLiteral("TRACE");
    case WARNING:
        return QStringLiteral("WARNING");
    case WATCH:
        return QStringLiteral("WATCH");
    case ERROR:
        return QStringLiteral("ERROR");
    case USER:
        return QStringLiteral("USER");
    case FATAL:
        return QStringLiteral("FATAL");
    case NONE:
        return QStringLiteral("NONE");
    default:
        return QStringLiteral("unknown");
    }
}

QString FormatLogLine(const QString& text, int64_t elapsedMs) {
    const int64_t m = elapsedMs;
    // For 3723004 ms the fields are 1, 02, 03 and 004, giving "1:02:03.004 | text". The text is
    // inserted last, since a later arg call would replace a marker such as %1 inside it.
    return QStringLiteral("%1:%2:%3.%4 | %5")
        .arg(m / 3600000)
        .arg((m % 3600000) / 60000, 2, 10, QLatin1Char('0'))
        .arg((m % 60000) / 1000, 2, 10, QLatin1Char('0'))
        .arg(m % 1000, 3, 10, QLatin1Char('0'))
        .arg(text);
}

void DebugMessage(const QString& message, const LevelArg& levelArg, const std::optional<QString>& module) {
    try {
        // Comes before any early return, so even a line that is dropped starts the run's clock.
        if (!gPerfStart) {
            gPerfStart = ClockNow();
        }
        const std::optional<int32_t> parsed = LevelFromVariant(levelArg);
        if (!parsed) {
            return;
        }
        int32_t level = *parsed;
        const QString moduleText = module.value_or(QStringLiteral("unspecified"));
        // Admit also records the line, so ask it once per line. Asking before the beeps keeps a
        // repeated fatal line silent.
        if (RepeatedPollLog* repeats = RepeatedPollLog::Active();
            repeats != nullptr && !repeats->Admit(message, level, moduleText)) {
            return;
        }
        if (level >= FATAL) {
            TryDestination([] {
                for (int i = 0; i < 3; ++i) {
                    gBeep();
                }
            });
        }
        const int64_t elapsedMs = ClockElapsedMs(*gPerfStart);
        // The store takes 32-bit milliseconds, which run out after about 24.8 days; clamping holds
        // the value at the limit instead of wrapping. The other two destinations get the full 64
        // bits.
        const int32_t runTime = static_cast<int32_t>(std::clamp<int64_t>(elapsedMs, INT32_MIN, INT32_MAX));

        // Until start-up creates the status-window array, a line reaches no destination.
        if (!modZubi::gStatusWindows) {
            return;
        }
        // No threshold is applied here: the window is handed each line that gets this far, with
        // its level.
        if (IStatusWindow* window = (*modZubi::gStatusWindows)[0]) {
            TryDestination([&] { window->PostMessage(message, elapsedMs, level, moduleText); });
        }
        if (ILogStore* store = modZubi::ActiveLogStore(); store != nullptr && level >= gLogThreshold) {
            TryDestination([&] { store->AppendToLog(message, level, moduleText, runTime); });
        }
        // The comparison is numeric, so USER, FATAL and NONE lines reach the status file as well
        // as ERROR.
        if (basAutomation::gAutomationMode && level >= ERROR) {
            TryDestination([&] { basAutomation::WriteStatusFile(FormatLogLine(message, elapsedMs), level); });
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

void LogPerformanceFrequency() {
    const uint64_t frequency = static_cast<uint64_t>(UtilsLibrary::QueryPerformanceFrequency());
    const uint32_t high = static_cast<uint32_t>(frequency >> 32);
    const uint32_t low = static_cast<uint32_t>(frequency & 0xFFFFFFFFu);
    DebugMessage(QStringLiteral("Performance frequency: high=0x%1 low=0x%2")
                     .arg(QString::number(high, 16).toUpper(), QString::number(low, 16).toUpper()),
                 TRACE);
}

// Description and procedure are filled in by one arg call, so a marker such as %3 inside the
// description stays as it is.
QString ErrorText(int number, const QString& description, const QString& procedure) {
    return QStringLiteral("Error #%1: %2 in %3").arg(number).arg(description, procedure);
}

// The time base is kept; call ResetTimeBaseForTesting too if a line was already logged with
// another clock.
void SetClockForTesting(LogClock* clock) {
    gClock = clock;
}

void ResetTimeBaseForTesting() {
    gPerfStart.reset();
}

} // namespace basDebug

namespace {
// Head of the chain of live objects, linked through outer_; null when none is alive.
RepeatedPollLog* gActiveRepeats = nullptr;
} // namespace

RepeatedPollLog::RepeatedPollLog() : outer_(gActiveRepeats) {
    gActiveRepeats = this;
}

RepeatedPollLog::~RepeatedPollLog() {
    gActiveRepeats = outer_;
}

RepeatedPollLog* RepeatedPollLog::Active() {
    return gActiveRepeats;
}

void RepeatedPollLog::PollEnded() {
    previous_ = std::move(current_);
    // A moved-from set has no guaranteed content, so it is emptied explicitly for the next poll.
    current_.clear();
}

bool RepeatedPollLog::Admit(const QString& message, int32_t level, const QString& module) {
    const QChar separator(0x1F);
    // The separators keep field borders distinct: without them module "a1" at level 3 and module
    // "a" at level 13 would give the same key.
    QString key = module + separator + QString::number(level) + separator + message;
    const bool repeated = previous_.contains(key);
    // Dropped lines are recorded too; otherwise the third of three identical polls would log the
    // line again. Only the previous poll is compared, so a line logged twice within one new poll
    // passes twice.
    current_.insert(std::move(key));
    return !repeated;
}

void StatusDisplayer::operator()(const QString& text, const basDebug::LevelArg& level,
                                 const QString& prefix) const {
    // DebugMessage catches its own failures; this guard covers building its arguments, such as
    // joining the prefix.
    try {
        basDebug::DebugMessage(prefix.isEmpty() ? text : prefix + text, level, name_);
    } catch (...) {
    }
}
