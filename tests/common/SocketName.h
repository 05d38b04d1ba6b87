#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Leaves a Unix socket's name at `path`, as a program that listened there and ended leaves it.
inline bool MakeSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    bool bound = false;
    if (fd >= 0 && name.size() < static_cast<int>(sizeof(address.sun_path))) {
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}
