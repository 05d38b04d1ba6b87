#pragma once

// A test of code that must never wait (an open of a FIFO, say) holds a Deadline while that code runs:
// code still waiting when it expires is released at once and fails the test, instead of hanging the
// binary until the suite's time-out; the test goes on to its end.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <source_location>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class Deadline {
public:
    // From now on the holder's code has `limit` to end the scope of this object. Past it `release` is
    // called every few milliseconds until the scope ends, and the test fails there (with the traces in
    // scope); if even that does not end it within ten seconds, the binary aborts rather than hang.
    Deadline(std::chrono::milliseconds limit, std::function<void()> release,
             std::source_location where = std::source_location::current())
        : limit_(limit), where_(where), started_(std::chrono::steady_clock::now()),
          release_(std::move(release)), watch_([this] { Watch(); }) {}

    ~Deadline() {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        watch_.join();
        if (expired_) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started_);
            ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line()))
                << "waited " << waited.count() << " ms where nothing may wait (allowed: " << limit_.count()
                << " ms); it ended only once released";
        }
    }

    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Releases a reader that waits in the open of the FIFO at `path`: a writer comes and goes at
    // once, so that the reader's open returns and its reads see the end of the data.
    static std::function<void()> OpenOtherEnd(const QString& path) {
        return [name = QFile::encodeName(path)] {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        };
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, limit_, [this] { return ended_; })) {
            return;
        }
        expired_ = true;
        const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ended_) {
            if (std::chrono::steady_clock::now() > givenUp) {
                std::fprintf(stderr, "%s:%u: waited past its %lld ms and could not be released; aborting\n",
                             where_.file_name(), static_cast<unsigned>(where_.line()),
                             static_cast<long long>(limit_.count()));
                std::abort();
            }
            lock.unlock();
            release_();
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return ended_; });
        }
    }

    const std::chrono::milliseconds limit_;
    const std::source_location where_;
    const std::chrono::steady_clock::time_point started_;
    std::function<void()> release_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool expired_ = false; // written by the watch before it ends, read after it was joined
    std::thread watch_;    // last: it starts once everything it uses is there
};
