/*
 * Opens a path, examines what was reached through the descriptor, and keeps it only when it is a
 * regular file. A failed Open leaves fd_ at -1 and records either an errno or the refused type,
 * from which Reason makes its text. The object owns the descriptor until Release or HandTo gives
 * it up; a move empties the source, and the destructor closes what is left.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

RegularFile RegularFile::Open(const QString& path, int flags, mode_t mode) {
    RegularFile opened;
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        opened.error_ = errno;
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved before the close, which may change errno.
        opened.error_ = errno;
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.refusedType_ = info.st_mode & S_IFMT;
        ::close(fd);
        return opened;
    }
    // A descriptor that only names the file takes no status flags.
    const int status = (flags & O_PATH) != 0 ? -1 : ::fcntl(fd, F_GETFL);
    // A failed F_GETFL gives -1 as well, and then the flags are left alone.
    if (status >= 0) {
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    opened.fd_ = fd;
    return opened;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), refusedType_(other.refusedType_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this check, moving an object to itself would close the descriptor it should keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        refusedType_ = other.refusedType_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    Close();
}

void RegularFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // The system may reuse the number at once, so a second Close must not find it here.
        fd_ = -1;
    }
}

QString RegularFile::Reason() const {
    if (IsOpen()) {
        return QString();
    }
    return refusedType_ != 0 ? QStringLiteral("not a regular file")
                             : QString::fromLocal8Bit(std::strerror(error_));
}

int RegularFile::Release() {
    return std::exchange(fd_, -1);
}

bool RegularFile::HandTo(QFile& file, QIODevice::OpenMode mode) {
    if (!IsOpen()) {
        return false;
    }
    // Released first, so that the destructor cannot close a descriptor that the QFile now owns.
    const int fd = Release();
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString RegularFile::Kind(mode_t type) {
    // The mask drops the permission bits, so a whole st_mode works too: octal 100644 becomes
    // 100000, which is S_IFREG.
    switch (type & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("a file");
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFLNK:
        return QStringLiteral("a link");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    default:
        return QStringLiteral("no file");
    }
}
