#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

// The central log routine, the log levels and the common error text.
namespace basDebug {

enum LogLevel : int32_t {
    DETAIL = 1,
    MUTEX = 3,
    TRACE = 5,
    WARNING = 7,
    WATCH = 9,
    ERROR = 11,
    USER = 13,
    FATAL = 15,
    NONE = 17,
};

// A level as callers pass it: missing, a number, or a text that holds a level keyword.
class LevelArg {
public:
    LevelArg() = default;
    LevelArg(int32_t number) : value_(number) {}
    LevelArg(LogLevel level) : value_(static_cast<int32_t>(level)) {}
    LevelArg(const QString& text) : value_(text) {}
    LevelArg(const char* text) : value_(QString::fromUtf8(text)) {}

    bool IsMissing() const { return std::holds_alternative<std::monostate>(value_); }
    const std::variant<std::monostate, int32_t, QString>& Value() const { return value_; }

private:
    std::variant<std::monostate, int32_t, QString> value_;
};

// The lowest level written to the database; 0 until start-up sets it to TRACE.
extern int32_t gLogThreshold;
// The lowest level a status window shows.
extern int32_t gStatusWindowLevel;
// Sounds the system beep once; a line at FATAL or above calls it three times.
extern void (*gBeep)();

// Level from a number or keyword text; nullopt when the text begins with a digit but is no number
// (the log routine then drops the line).
std::optional<int32_t> LevelFromVariant(const LevelArg& level);
QString LevelName(int32_t level);
// The status-file form of a line: H:MM:SS.mmm | text (hours are not limited to 24).
QString FormatLogLine(const QString& text, int64_t elapsedMs);
// Logs a text at a level under a module name ("unspecified" when missing). Never fails.
void DebugMessage(const QString& message, const LevelArg& level = {},
                  const std::optional<QString>& module = std::nullopt);
void LogPerformanceFrequency();

// "Error #<number>: <description> in <procedure>", the text every error handler logs.
QString ErrorText(int number, const QString& description, const QString& procedure);

// The log routine's time source: the counter value that fixes the run's time base at the first call,
// and the whole milliseconds since such a value. Tests install a fake; nullptr is the real clock.
class LogClock {
public:
    virtual ~LogClock() = default;
    virtual int64_t Now() = 0;
    virtual int64_t ElapsedMs(const int64_t& start) = 0;
};
void SetClockForTesting(LogClock* clock);
// Forgets the run's time base; tests use it to start a fresh run.
void ResetTimeBaseForTesting();

} // namespace basDebug

// Keeps a poll that ends the same way again and again (fails, or gets the same answer) from filling
// the log: while one is alive, a line that the previous poll already logged (same text, level and
// module) is dropped, so each line of a run of identical polls is logged once. The poller marks the
// end of each poll; a poll that logs another line logs it.
class RepeatedPollLog {
public:
    RepeatedPollLog();
    ~RepeatedPollLog();
    RepeatedPollLog(const RepeatedPollLog&) = delete;
    RepeatedPollLog& operator=(const RepeatedPollLog&) = delete;

    void PollEnded();
    // The log routine's question: false for a line to drop.
    bool Admit(const QString& message, int32_t level, const QString& module);
    // The one alive (the innermost), or nullptr.
    static RepeatedPollLog* Active();

private:
    QSet<QString> previous_;
    QSet<QString> current_;
    RepeatedPollLog* outer_;
};

// Each object's private log wrapper: logs under the object's own name, with an optional prefix,
// and ignores its own failures.
class StatusDisplayer {
public:
    explicit StatusDisplayer(QString objectName) : name_(std::move(objectName)) {}
    void operator()(const QString& text, const basDebug::LevelArg& level = {},
                    const QString& prefix = QString()) const;
    const QString& Name() const { return name_; }

private:
    QString name_;
};
