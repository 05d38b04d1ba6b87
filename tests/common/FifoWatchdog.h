#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// A deadline for code that must never wait on a FIFO it reads: should such code's open of `fifo` wait
// for a writer, the watchdog opens the writing end once the deadline has passed, so that the open
// returns and the test fails (Fired) instead of hanging until the test runner's time-out.
class FifoWatchdog {
public:
    FifoWatchdog(const QString& fifo, std::chrono::milliseconds deadline)
        : path_(QFile::encodeName(fifo)), thread_([this, deadline] { Watch(deadline); }) {}
    ~FifoWatchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Something waited on the FIFO past the deadline.
    bool Fired() const { return fired_; }

private:
    void Watch(std::chrono::milliseconds deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, deadline, [this] { return stopped_; })) {
            return;
        }
        // Opening the writing end without waiting succeeds only while a reader has the FIFO open.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopped_; })) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired_ = true;
                ::close(fd);
            }
        }
    }

    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
