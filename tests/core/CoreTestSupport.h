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

// Routes the central log routine to a RecordingStore for the life of a test, and puts it back.
class LogCapture {
public:
    LogCapture() {
        modZubi::gStatusWindows.emplace();
        (*modZubi::gStatusWindows)[0] = nullptr;
        modZubi::gLogStore = &store;
        basDebug::gLogThreshold = basDebug::TRACE;
    }
    ~LogCapture() {
        modZubi::gLogStore = nullptr;
        modZubi::gStatusWindows.reset();
        basDebug::gLogThreshold = 0;
    }
    RecordingStore store;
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
