#include "SingleInstanceLock.h"

#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

namespace {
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
    return QStringLiteral("'%1' cannot be %2: %3")
        .arg(path, creating ? QStringLiteral("created") : QStringLiteral("opened"), file.Reason());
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
    }
    if (!file.IsOpen()) {
        return refused(Refusal(path, file, creating));
    }
    // The umask may have narrowed a new file, and an earlier run may have left it open to everyone.
    struct stat info {};
    if (::fstat(file.Handle(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode) {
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
