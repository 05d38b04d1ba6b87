#pragma once

#include "LogDestinations.h"
#include "modZubi.h"

#include <QString>

#include <vector>

// Catches every log line as a status window would, for the lifetime of the recorder.
class LogRecorder : public IStatusWindow {
public:
    struct Line {
        QString message;
        int32_t level;
        QString module;
    };

    LogRecorder() {
        modZubi::gStatusWindows.emplace();
        (*modZubi::gStatusWindows)[0] = this;
    }
    ~LogRecorder() override { (*modZubi::gStatusWindows)[0] = nullptr; }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    void PostMessage(const QString& message, int64_t, int32_t& level, const QString& module) override {
        lines.push_back({message, level, module});
    }

    // The messages logged at `level` (all levels when 0).
    std::vector<QString> Messages(int32_t level = 0) const {
        std::vector<QString> out;
        for (const Line& line : lines) {
            if (level == 0 || line.level == level) {
                out.push_back(line.message);
            }
        }
        return out;
    }

    std::vector<Line> lines;
};
