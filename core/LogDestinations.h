#pragma once

#include <QString>

#include <cstdint>

// A status window as the log routine sees it. It receives the level by reference: it turns 0 into
// TRACE, and the later destinations use the level as it leaves it.
class IStatusWindow {
public:
    virtual ~IStatusWindow() = default;
    virtual void PostMessage(const QString& message, int64_t elapsedMs, int32_t& level,
                             const QString& module) = 0;
};

// The status-log table, as the log routine sees it (the database manager implements it).
class ILogStore {
public:
    virtual ~ILogStore() = default;
    virtual void AppendToLog(const QString& message, int32_t level, const QString& module,
                             int32_t runTime) = 0;
};
