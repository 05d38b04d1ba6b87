#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>

// The single-instance guard of a working folder: an advisory lock (flock) on the file zubi.lock there.
// The system releases it when its holder ends, however it ends, so a lock is never stale; the file
// itself stays. Read access is enough to flock a file, so the file's mode decides who can keep every
// run out: only the accounts that may write the folder's database may open it, and its owner always.
class SingleInstanceLock {
public:
    enum class Outcome {
        Held,        // this process holds the folder
        HeldByOther, // a running process holds it
        Refused,     // the lock cannot be taken (see Reason): the run must not go on unguarded
    };
    // The lock file's mode for a database of this mode: read and write for exactly the classes
    // (owner, group, others) that may write the database, so 0664 gives 0660 and 0644 gives 0600, and
    // read for the owner whatever the database's mode (0444 gives 0400), so that it may always open it.
    static mode_t FileMode(mode_t databaseMode);
    // Whom the folder's database belongs to.
    struct Owner {
        uid_t user;
        gid_t group;
    };
    // Takes the lock of `folder`. A lock file this process makes gets `mode`, and the group of the
    // `database` where this account may give it that group; when root makes it, the database's owner
    // as well. So every account that may write the database may take the lock, whoever made it;
    // before there is a database, the file is its maker's, as the database restored then will be.
    // No file that was there before is ever changed: a lock file of this account's own of another mode
    // (one left more open by an earlier run, or closed to its owner) is replaced by a new one made as
    // above, its own lock taken first where it can be opened and held to the end; another account's
    // lock file is used as it is. Anything but a regular file at its name (a link, a FIFO, a folder),
    // another account's file this account cannot open, or a failure of the system refuses the lock:
    // the guard is never off without a word.
    static std::unique_ptr<SingleInstanceLock> Take(const QString& folder, mode_t mode,
                                                    std::optional<Owner> database = std::nullopt);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Outcome State() const { return outcome_; }
    // Why the lock was refused, naming the lock file and what lies there; empty otherwise.
    const QString& Reason() const { return reason_; }
    // Gives the lock up before the process ends.
    void Unlock();

private:
    SingleInstanceLock(Outcome outcome, int fd, QString reason = QString(), int replacedFd = -1)
        : outcome_(outcome), reason_(std::move(reason)), fd_(fd), replacedFd_(replacedFd) {}
    Outcome outcome_;
    QString reason_;
    int fd_ = -1;
    int replacedFd_ = -1; // the lock file this one replaced, whose lock is held as well
};
