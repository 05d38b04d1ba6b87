#pragma once

#include "LogDestinations.h"
#include "modZubi.h"

#include <QString>
#include <QStringList>

#include <vector>

// Collects every log line while it lives, by installing itself as the status window.
class LogCapture : public IStatusWindow {
public:
    struct Line {
        QString text;
        int32_t level;
        QString module;
    };

    LogCapture() : previous_(modZubi::gStatusWindows) {
        modZubi::gStatusWindows = std::array<IStatusWindow*, 1>{this};
    }
    ~LogCapture() override { modZubi::gStatusWindows = previous_; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void PostMessage(const QString& message, int64_t, int32_t& level, const QString& module) override {
        lines.push_back({message, level, module});
    }

    // Lines at this level whose text contains the fragment.
    int Count(int32_t level, const QString& fragment) const {
        int n = 0;
        for (const Line& line : lines) {
            n += line.level == level && line.text.contains(fragment) ? 1 : 0;
        }
        return n;
    }
    int CountAtLevel(int32_t level) const {
        int n = 0;
        for (const Line& line : lines) {
            n += line.level == level ? 1 : 0;
        }
        return n;
    }
    QString Dump() const {
        QStringList all;
        for (const Line& line : lines) {
            all << QStringLiteral("[%1] %2: %3").arg(line.level).arg(line.module, line.text);
        }
        return all.join(QLatin1Char('\n'));
    }
    void Clear() { lines.clear(); }

    std::vector<Line> lines;

private:
    std::optional<std::array<IStatusWindow*, 1>> previous_;
};
