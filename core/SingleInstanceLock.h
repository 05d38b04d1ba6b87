#pragma once

#include <QString>

#include <memory>

// The single-instance guard of a working folder: an advisory lock (flock) on the file zubi.lock there.
// The system releases it when its holder ends, however it ends, so a lock is never stale; the file
// itself stays, readable by every account, so that no account needs to remove another's file.
class SingleInstanceLock {
public:
    enum class Outcome {
        Held,        // this process holds the folder
        HeldByOther, // a running process holds it
        Unavailable, // the folder cannot hold a lock file: the run goes on without the guard
    };
    static std::unique_ptr<SingleInstanceLock> Take(const QString& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Outcome State() const { return outcome_; }
    // Gives the lock up before the process ends.
    void Unlock();

private:
    SingleInstanceLock(Outcome outcome, int fd) : outcome_(outcome), fd_(fd) {}
    Outcome outcome_;
    int fd_ = -1;
};
