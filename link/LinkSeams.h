#pragma once

#include <QString>

#include <cstdint>

// The link layer reaches time, the event queue and the calling window's controls only through these,
// so that a test can run a 30 s wait on a virtual clock in microseconds.

// Monotonic milliseconds. Every wait of the link layer measures on it; it never jumps back, so no
// wait can hang across midnight.
class IClock {
public:
    virtual ~IClock() = default;
    virtual int64_t NowMs() = 0;
};

// A fixed pause where the protocol needs one. False when the program's end cut it short: a loop that
// pauses between its tries then stops as it would on its time-out.
class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual bool SleepMs(int64_t ms) = 0;
};

// Lets the user interface run between polls of a long operation.
class IEventPump {
public:
    virtual ~IEventPump() = default;
    virtual void ProcessEvents() = 0;
};

// The calling dialog's progress bar, as the link layer sets and reads it.
class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual int Min() const = 0;
    virtual void SetMin(int value) = 0;
    virtual int Max() const = 0;
    virtual void SetMax(int value) = 0;
    virtual int Value() const = 0;
    virtual void SetValue(int value) = 0;
};

// The calling dialog's label whose caption the link layer writes.
class ILabelCaption {
public:
    virtual ~ILabelCaption() = default;
    virtual QString Caption() const = 0;
    virtual void SetCaption(const QString& text) = 0;
};

// Production implementations: the steady clock, a real sleep and the Qt event queue.
class SteadyClock : public IClock {
public:
    int64_t NowMs() override;
};

// Outside a firmware transfer a termination signal (TerminationSignal) ends the pause, and every
// later one, at once; inside a transfer, which a signal must not cut, each pause keeps its length.
class ThreadSleeper : public ISleeper {
public:
    bool SleepMs(int64_t ms) override;
};

// True once a termination signal came while no firmware transfer runs: the program is ending, so no
// new request goes to a device and the waits for one's answer end.
bool ProgramEnding();

class QtEventPump : public IEventPump {
public:
    void ProcessEvents() override;
};

// A progress bar or caption without a window (tests, and callers that show none), keeping what was set.
class MemoryProgressBar : public IProgressBar {
public:
    int Min() const override { return min_; }
    void SetMin(int value) override { min_ = value; }
    int Max() const override { return max_; }
    void SetMax(int value) override { max_ = value; }
    int Value() const override { return value_; }
    void SetValue(int value) override { value_ = value; }

private:
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
};

class MemoryLabelCaption : public ILabelCaption {
public:
    QString Caption() const override { return caption_; }
    void SetCaption(const QString& text) override { caption_ = text; }

private:
    QString caption_;
};
