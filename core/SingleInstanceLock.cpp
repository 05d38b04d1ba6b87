#include "SingleInstanceLock.h"

#include "RegularFile.h"
#include "TerminationSignal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

mode_t SingleInstanceLock::FileMode(mode_t databaseMode) {
    // Its owner may always open it: a lock closed to everyone would keep every later start out.
    mode_t mode = S_IRUSR;
    for (const auto& [write, readWrite] : {std::pair<mode_t, mode_t>{S_IWUSR, S_IRUSR | S_IWUSR},
                                           {S_IWGRP, S_IRGRP | S_IWGRP},
                                           {S_IWOTH, S_IROTH | S_IWOTH}}) {
        if ((databaseMode & write) != 0) {
            mode |= readWrite;
        }
    }
    return mode;
}

namespace {

// Whoever may rename in the folder can change what the name holds at any moment; a start that keeps
// finding another file there after this many tries gives up rather than run unguarded.
constexpr int kAttempts = 10;
// How long a start waits for another start of its own that is replacing the lock file.
constexpr std::chrono::milliseconds kReplaceWait(500);

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Valid() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// One try at the lock: taken (with the file it replaced, if any), taken by another process, refused,
// or to be tried again because the name changed under it.
struct Step {
    enum class Kind { Held, HeldByOther, Refused, Again } kind;
    Descriptor lock;
    Descriptor replaced;
    QString reason;
};

Step Again() {
    return Step{Step::Kind::Again, {}, {}, {}};
}

Step Refused(QString reason) {
    return Step{Step::Kind::Refused, {}, {}, std::move(reason)};
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still names the file open on `fd`: another may have been renamed over it.
bool NamedBy(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           SameFile(opened, named);
}

// What lies at the lock file's name when it could not be opened as one, for the refusal: its type
// whenever it is no regular file, whatever its mode lets this account do with it.
QString Refusal(const QString& path, const RegularFile& file, bool creating) {
    if (file.RefusedType() != 0) {
        return QStringLiteral("'%1' is %2").arg(path, RegularFile::Kind(file.RefusedType()));
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            return QStringLiteral("'%1' is a link to '%2'").arg(path, QFileInfo(path).symLinkTarget());
        }
        if (!S_ISREG(info.st_mode)) {
            return QStringLiteral("'%1' is %2").arg(path, RegularFile::Kind(info.st_mode));
        }
    }
    return QStringLiteral("'%1' cannot be %2: %3")
        .arg(path, creating ? QStringLiteral("created") : QStringLiteral("opened"), file.Reason());
}

// Gives a lock file this start has just made, through its own descriptor, the classes of the database
// it guards: the database's group where this account may give it that group (one of its own), as root
// the database's owner as well, and then `mode`, which the umask may have narrowed. Only this start's
// own file changes, whatever has been renamed to its name meanwhile.
int MadeFor(int fd, mode_t mode, const std::optional<SingleInstanceLock::Owner>& database) {
    if (database) {
        const uid_t owner = ::geteuid() == 0 ? database->user : static_cast<uid_t>(-1);
        // An account that is no member of that group keeps its own: the file still serves it.
        (void)::fchown(fd, owner, database->group);
    }
    return ::fchmod(fd, mode);
}

// Takes the lock of the file open on `lock` when the name still names it.
Step Locked(Descriptor lock, const QString& path, Descriptor replaced = {}) {
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            return Step{Step::Kind::HeldByOther, {}, {}, {}};
        }
        return Refused(QStringLiteral("'%1' cannot be locked: %2").arg(path, SystemReason(error)));
    }
    // A file renamed away since it was opened guards nothing: whoever opens the name now finds another.
    if (!NamedBy(lock.Get(), path)) {
        return Again();
    }
    return Step{Step::Kind::Held, std::move(lock), std::move(replaced), {}};
}

// Two starts of one account that both find a lock file they must replace take turns through the
// folder's own lock. Anyone who may read the folder can hold that one, so it is waited for only
// briefly; it is no part of the guard itself.
Descriptor TurnToReplace(const QString& folder) {
    Descriptor turn(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto until = std::chrono::steady_clock::now() + kReplaceWait;
    while (turn.Valid() && ::flock(turn.Get(), LOCK_EX | LOCK_NB) != 0) {
        // A termination signal ends the wait as it ends every pause outside a transfer.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until ||
            !TerminationSignal::Pause(10)) {
            return Descriptor();
        }
    }
    return turn;
}

// Replaces the account's own lock file `examined` (open on `old`, and locked, where this account may
// open it) by a new one of `mode`. The old file is never changed: it may have other names, and a file
// named at the lock's name can change between any check and a change made by that name.
Step Replaced(const QString& folder, const QString& path, mode_t mode,
              const std::optional<SingleInstanceLock::Owner>& database, const struct stat& examined,
              Descriptor old, bool firstLook) {
    const Descriptor turn = TurnToReplace(folder);
    // A turn that did not come in time is most often another start still replacing the lock (on a
    // busy machine): the lock is looked at once more before it is replaced without a turn.
    if (!turn.Valid() && firstLook) {
        return Again();
    }
    struct stat named {};
    if (::lstat(QFile::encodeName(path).constData(), &named) != 0 || !SameFile(named, examined)) {
        return Again();
    }
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new-XXXXXX"));
    Descriptor fresh(::mkostemp(temporary.data(), O_CLOEXEC));
    int error = fresh.Valid() ? 0 : errno;
    if (fresh.Valid()) {
        if (MadeFor(fresh.Get(), mode, database) != 0 || ::flock(fresh.Get(), LOCK_EX | LOCK_NB) != 0 ||
            ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
            error = errno;
            ::unlink(temporary.constData());
        }
    }
    if (error != 0) {
        // The old file, locked, still guards the folder; only its mode could not be put right.
        if (old.Valid()) {
            return Step{Step::Kind::Held, std::move(old), {}, {}};
        }
        return Refused(QStringLiteral("'%1' cannot be replaced: %2").arg(path, SystemReason(error)));
    }
    if (!NamedBy(fresh.Get(), path)) {
        return Again();
    }
    return Step{Step::Kind::Held, std::move(fresh), std::move(old), {}};
}

Step TakeOnce(const QString& folder, const QString& path, mode_t mode,
              const std::optional<SingleInstanceLock::Owner>& database, bool firstLook) {
    // A link is never followed: in a shared folder it could point anywhere. Only a regular file
    // serves, and its open never waits on whatever else lies there.
    RegularFile created = RegularFile::Open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (created.IsOpen()) {
        MadeFor(created.Handle(), mode, database);
        return Locked(Descriptor(created.Release()), path);
    }
    if (created.Error() != EEXIST) {
        return Refused(Refusal(path, created, true));
    }
    // Read access is enough for flock: the file of another account that may write the database serves
    // as well as one's own.
    RegularFile existing = RegularFile::Open(path, O_RDONLY | O_NOFOLLOW);
    if (!existing.IsOpen()) {
        struct stat named {};
        if (existing.Error() == ENOENT) {
            return Again();
        }
        // One of the account's own that it may not open was left closed to everyone by an earlier
        // version.
        if (existing.Error() == EACCES && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
            S_ISREG(named.st_mode) && named.st_uid == ::geteuid()) {
            return Replaced(folder, path, mode, database, named, Descriptor(), firstLook);
        }
        return Refused(Refusal(path, existing, false));
    }
    struct stat opened {};
    if (::fstat(existing.Handle(), &opened) != 0) {
        return Refused(QStringLiteral("'%1' cannot be examined: %2").arg(path, SystemReason(errno)));
    }
    Step step = Locked(Descriptor(existing.Release()), path);
    if (step.kind != Step::Kind::Held || opened.st_uid != ::geteuid() || (opened.st_mode & 07777) == mode) {
        return step;
    }
    return Replaced(folder, path, mode, database, opened, std::move(step.lock), firstLook);
}

} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::Take(const QString& folder, mode_t mode,
                                                             std::optional<Owner> database) {
    const QString path = QDir(folder).filePath(QStringLiteral("zubi.lock"));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Step step = TakeOnce(folder, path, mode, database, attempt == 0);
        switch (step.kind) {
        case Step::Kind::Held:
            return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(
                Outcome::Held, step.lock.Release(), QString(), step.replaced.Release()));
        case Step::Kind::HeldByOther:
            return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::HeldByOther, -1));
        case Step::Kind::Refused:
            return std::unique_ptr<SingleInstanceLock>(
                new SingleInstanceLock(Outcome::Refused, -1, std::move(step.reason)));
        case Step::Kind::Again:
            break;
        }
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(
        Outcome::Refused, -1, QStringLiteral("'%1' kept changing while it was being taken").arg(path)));
}

SingleInstanceLock::~SingleInstanceLock() {
    Unlock();
}

void SingleInstanceLock::Unlock() {
    for (int* fd : {&fd_, &replacedFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}
