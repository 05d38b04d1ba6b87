#include "RuntimeLibrary.h"

#include "RegularFile.h"

#include <QFileInfo>

#include <dlfcn.h>

RuntimeLibrary::RuntimeLibrary(QString absolutePath) : path_(std::move(absolutePath)) {}

RuntimeLibrary::~RuntimeLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* RuntimeLibrary::Symbol(const char* name) {
    auto found = symbols_.find(name);
    if (found != symbols_.end()) {
        return found->second;
    }
    if (handle_ == nullptr) {
        // Only an absolute path: never let the loader search for a library of the same name.
        if (!QFileInfo(path_).isAbsolute()) {
            throw ZubiError(ZubiErrorNumber::FileNotFound, QStringLiteral("File not found: %1").arg(path_));
        }
        // The loader's own open would wait on a FIFO in the library's place: only a regular file is
        // handed to it.
        const RegularFile file = RegularFile::Open(path_);
        if (file.IsOpen()) {
            handle_ = dlopen(QFile::encodeName(path_).constData(), RTLD_NOW | RTLD_LOCAL);
        }
        if (handle_ == nullptr) {
            throw ZubiError(ZubiErrorNumber::FileNotFound, QStringLiteral("File not found: %1").arg(path_));
        }
    }
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        throw ZubiError(ZubiErrorNumber::EntryPointMissing,
                        QStringLiteral("Can't find DLL entry point %1 in %2")
                            .arg(QString::fromLatin1(name), QFileInfo(path_).fileName()));
    }
    symbols_.emplace(name, address);
    return address;
}
