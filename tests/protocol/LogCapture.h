/*
 * Captures log lines for tests. Construction puts the object into modZubi's global status-window
 * slot, PostMessage appends to lines in arrival order, and destruction empties the slot. The slot
 * holds one pointer, so a second capture created meanwhile would replace the first, and destroying
 * either would end the capturing.
 */
#pragma once

#include "LogDestinations.h"
#include "basDebug.h"
#include "modZubi.h"

#include <QString>
#include <QStringList>

#include <vector>

// Collects every log line while it lives, through the status-window destination.
class LogCapture : public IStatusWindow {
public:
    struct Line {
        QString text;
        int32_t level;
        QString module;
    };

    LogCapture() { modZubi::gStatusWindows = std::array<IStatusWindow*, 1>{this}; }
    ~LogCapture() override { modZubi::gStatusWindows.reset(); }

    void PostMessage(const QString& message, int64_t, int32_t& level, const QString& module) override {
        lines.push_back({message, level, module});
    }

    int Count(int32_t level) const {
        int n = 0;
        for (const Line& line : lines) {
            n += line.level == level ? 1 : 0;
        }
        return n;
    }
    bool Contains(const QString& part, int32_t level = -1) const {
        for (const Line& line : lines) {
            if (line.text.contains(part) && (level < 0 || line.level == level)) {
                return true;
            }
        }
        return false;
    }
    QString All() const {
        QStringList texts;
        for (const Line& line : lines) {
            // The level goes in first and the text last, so a %1 inside a message is not taken for
            // a placeholder.
            texts << QStringLiteral("[%1] %2").arg(line.level).arg(line.text);
        }
        return texts.join(QLatin1Char('\n'));
    }

    std::vector<Line> lines;
};
