#pragma once

#include "LogDestinations.h"
#include "UserPrompt.h"
#include "basDebug.h"
#include "modZubi.h"

#include <QString>

#include <deque>
#include <vector>

// A status-log destination that records every line the central log routine hands it.
class RecordingStore : public ILogStore {
public:
    struct Line {
        QString message;
        int32_t level;
        QString module;
        int32_t runTime;
    };
    void AppendToLog(const QString& message, int32_t level, const QString& module, int32_t runTime) override {
        lines.push_back({message, level, module, runTime});
    }
    bool Contains(const QString& start) const {
        for (const Line& line : lines) {
            if (line.message.startsWith(start)) {
                return true;
            }
        }
        return false;
    }
    std::vector<Line> lines;
};

// A log clock that the test moves by hand.
class FakeClock : public basDebug::LogClock {
public:
    int64_t Now() override { return now; }
    int64_t ElapsedMs(const int64_t& start) override { return now - start; }
    int64_t now = 1000;
};

// Routes the central log routine to a RecordingStore for the life of a test, and puts it back. Its
// clock is a fake, so that logging does not depend on the utility library in the program folder.
class LogCapture {
public:
    LogCapture() {
        basDebug::ResetTimeBaseForTesting();
        basDebug::SetClockForTesting(&clock);
        modZubi::gStatusWindows.emplace();
        (*modZubi::gStatusWindows)[0] = nullptr;
        modZubi::gLogStore = &store;
        basDebug::gLogThreshold = basDebug::TRACE;
    }
    ~LogCapture() {
        modZubi::gLogStore = nullptr;
        modZubi::gStatusWindows.reset();
        basDebug::gLogThreshold = 0;
        basDebug::SetClockForTesting(nullptr);
        basDebug::ResetTimeBaseForTesting();
    }
    RecordingStore store;
    FakeClock clock;
};

// Answers message boxes in advance and records what they showed.
class PromptRecorder {
public:
    PromptRecorder() {
        previous_ = UserPrompt::SetHandler([this](const UserPrompt::Request& request) {
            shown.push_back(request);
            if (answers.empty()) {
                return request.buttons == UserPrompt::Buttons::YesNo ? UserPrompt::Answer::No
                                                                     : UserPrompt::Answer::Ok;
            }
            const UserPrompt::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~PromptRecorder() { UserPrompt::SetHandler(std::move(previous_)); }
    std::vector<UserPrompt::Request> shown;
    std::deque<UserPrompt::Answer> answers;

private:
    UserPrompt::Handler previous_;
};
