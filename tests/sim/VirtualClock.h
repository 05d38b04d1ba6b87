#pragma once

#include "LinkSeams.h"

#include <cstdint>

// Test time: moves only when a poll finds nothing or someone sleeps, so long waits run at once.
class VirtualClock : public IClock, public ISleeper {
public:
    int64_t NowMs() override { return now_; }
    bool SleepMs(int64_t ms) override {
        if (ms > 0) {
            now_ += ms;
            slept_ += ms;
        }
        return true;
    }
    void Advance(int64_t ms) { now_ += ms; }
    void AdvanceTo(int64_t ms) {
        if (ms > now_) {
            now_ = ms;
        }
    }
    // Total time spent in SleepMs.
    int64_t SleptMs() const { return slept_; }

private:
    int64_t now_ = 1000;
    int64_t slept_ = 0;
};

// Counts how often a long operation let the user interface run.
class CountingEventPump : public IEventPump {
public:
    void ProcessEvents() override { ++calls; }
    int calls = 0;
};
