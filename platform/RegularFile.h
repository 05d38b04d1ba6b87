#pragma once

#include <QIODevice>
#include <QString>

#include <fcntl.h>
#include <sys/types.h>

class QFile;

// A file the program reads from its folders (or that a user names), opened so that nothing at its
// name can make the program wait: a pipe's open waits for a writer and a terminal's for a carrier, so
// the open never waits, and what it reached is used only when it is a regular file. What was opened
// is judged, not the name, which may have changed in between.
class RegularFile {
public:
    // Opens `path` with `flags` (O_RDONLY or O_RDWR, O_NOFOLLOW where a link must not be followed,
    // O_CREAT with `mode`; or O_PATH, which names the file without opening it, so that it can be
    // examined and changed through the descriptor); the descriptor blocks again once it is known to be
    // a regular file.
    static RegularFile Open(const QString& path, int flags = O_RDONLY, mode_t mode = 0);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    // The open's errno when it failed; 0 when it opened (a file that is not regular included).
    int Error() const { return error_; }
    // The file type (S_IFIFO, S_IFDIR, ...) of what the open reached when that is no regular file; 0
    // otherwise.
    mode_t RefusedType() const { return refusedType_; }
    // Why it is not open, for a message: the system's reason, or "not a regular file".
    QString Reason() const;
    // Gives the descriptor up to the caller, who closes it.
    int Release();
    // Hands the descriptor to `file`, which closes it; false (and the descriptor closed) when it fails.
    bool HandTo(QFile& file, QIODevice::OpenMode mode);

    // What a file of this type is, for a message: "a FIFO", "a folder", "a link", ...
    static QString Kind(mode_t type);

private:
    RegularFile() = default;
    void Close();

    int fd_ = -1;
    int error_ = 0;
    mode_t refusedType_ = 0;
};
