#pragma once

#include "LogRecorder.h"

#include <QStringList>

// The log recorder with the counts and the dump that the link and simulator tests check against.
class LogCapture : public LogRecorder {
public:
    // Lines at this level whose text contains the fragment.
    int Count(int32_t level, const QString& fragment) const {
        int n = 0;
        for (const Line& line : lines) {
            n += line.level == level && line.message.contains(fragment) ? 1 : 0;
        }
        return n;
    }
    int CountAtLevel(int32_t level) const { return static_cast<int>(Messages(level).size()); }
    QString Dump() const {
        QStringList all;
        for (const Line& line : lines) {
            all << QStringLiteral("[%1] %2: %3").arg(line.level).arg(line.module, line.message);
        }
        return all.join(QLatin1Char('\n'));
    }
    void Clear() { lines.clear(); }
};
