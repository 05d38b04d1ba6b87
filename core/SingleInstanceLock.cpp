#include "SingleInstanceLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

mode_t SingleInstanceLock::FileMode(mode_t databaseMode) {
    mode_t mode = 0;
    for (const auto& [write, readWrite] : {std::pair<mode_t, mode_t>{S_IWUSR, S_IRUSR | S_IWUSR},
                                           {S_IWGRP, S_IRGRP | S_IWGRP},
                                           {S_IWOTH, S_IROTH | S_IWOTH}}) {
        if ((databaseMode & write) != 0) {
            mode |= readWrite;
        }
    }
    return mode;
}

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::Take(const QString& folder, mode_t mode) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zubi.lock")));
    // Read access is enough for flock: the file of another account that may write the database serves
    // as well as one's own. A link is never followed: in a shared folder it could point anywhere.
    int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::Unavailable, -1));
    }
    // The umask may have narrowed a new file, and an earlier run may have left it open to everyone.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode) {
        ::fchmod(fd, mode);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return std::unique_ptr<SingleInstanceLock>(
            new SingleInstanceLock(held ? Outcome::HeldByOther : Outcome::Unavailable, -1));
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::Held, fd));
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
