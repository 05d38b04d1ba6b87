#include "SingleInstanceLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::Take(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zubi.lock")));
    // Read access is enough for flock, so the file of another account serves as well as one's own. A
    // link is never followed: in a shared folder it could point anywhere.
    int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        // The umask may have taken the others' read access away.
        ::fchmod(fd, 0644);
    } else if (errno == EEXIST) {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(Outcome::Unavailable, -1));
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
