#include "SingleInstanceLock.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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
// Only a file that has no other name and is this account's own may have its mode changed: the change
// would reach a file of the account's elsewhere through a second name (a hard link).
bool MayChangeMode(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid();
}

QString HasLinks(const QString& path, nlink_t links) {
    return QStringLiteral("'%1' has %2 links").arg(path).arg(links);
}

// What lies at the lock file's name when it could not be opened as one, for the refusal.
QString Refusal(const QString& path, const RegularFile& file, bool creating) {
    if (file.RefusedType() != 0) {
        return QStringLiteral("'%1' is %2").arg(path, RegularFile::Kind(file.RefusedType()));
    }
    if (file.Error() == ELOOP) {
        const QFileInfo link(path);
        if (link.isSymLink()) {
            return QStringLiteral("'%1' is a link to '%2'").arg(path, link.symLinkTarget());
        }
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink > 1) {
        return HasLinks(path, info.st_nlink);
    }
    return QStringLiteral("'%1' cannot be %2: %3")
        .arg(path, creating ? QStringLiteral("created") : QStringLiteral("opened"), file.Reason());
}

// A lock file of this account's own that it may not open (one left closed to everyone, as earlier
// versions did for a database nobody may write), given `mode` and opened; `refused` when it is not
// such a file. The mode is changed through a descriptor that names the file without opening it, so
// that it reaches the file that was checked even when another is renamed to its name meanwhile.
RegularFile ReopenedWithMode(const QString& path, mode_t mode, RegularFile refused) {
    const RegularFile named = RegularFile::Open(path, O_PATH | O_NOFOLLOW);
    struct stat info {};
    if (!named.IsOpen() || ::fstat(named.Handle(), &info) != 0 || !MayChangeMode(info)) {
        return refused;
    }
    const QString byDescriptor = QStringLiteral("/proc/self/fd/%1").arg(named.Handle());
    if (::chmod(QFile::encodeName(byDescriptor).constData(), mode) != 0) {
        return refused;
    }
    return RegularFile::Open(byDescriptor, O_RDONLY);
}
} // namespace

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::Take(const QString& folder, mode_t mode) {
    const QString path = QDir(folder).filePath(QStringLiteral("zubi.lock"));
    const auto refused = [](const QString& reason) {
        return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::Refused, -1, reason));
    };
    // Read access is enough for flock: the file of another account that may write the database serves
    // as well as one's own. A link is never followed: in a shared folder it could point anywhere. Only
    // a regular file serves, and its open never waits on whatever else lies there.
    RegularFile file = RegularFile::Open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    const bool creating = file.Error() != EEXIST;
    if (!creating) {
        file = RegularFile::Open(path, O_RDONLY | O_NOFOLLOW);
        if (file.Error() == EACCES) {
            file = ReopenedWithMode(path, mode, std::move(file));
        }
    }
    if (!file.IsOpen()) {
        return refused(Refusal(path, file, creating));
    }
    struct stat info {};
    if (::fstat(file.Handle(), &info) != 0) {
        return refused(QStringLiteral("'%1' cannot be examined: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A file with a second name (a hard link) belongs somewhere else as well: refused like a link, and
    // its mode is left alone.
    if (info.st_nlink > 1) {
        return refused(HasLinks(path, info.st_nlink));
    }
    // The umask may have narrowed a new file, and an earlier run may have left it open to everyone.
    if (MayChangeMode(info) && (info.st_mode & 07777) != mode) {
        ::fchmod(file.Handle(), mode);
    }
    if (::flock(file.Handle(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::HeldByOther, -1));
        }
        return refused(QStringLiteral("'%1' cannot be locked: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::Held, file.Release()));
}

SingleInstanceLock::~SingleInstanceLock() {
    Unlock();
}

void SingleInstanceLock::Unlock() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
