// Preloaded (LD_PRELOAD) into the real program by end-to-end tests, never linked into it: renames one
// file over another in the moment after the program has read the first to its end, so that a test can
// swap a firmware file between a reading and whatever the program does next without guessing a delay.
//   ZUBI_TEST_WATCHED      the file to watch
//   ZUBI_TEST_REPLACEMENT  the file renamed over it, once, just after the first close of a descriptor
//                          of the watched file whose position had reached the file's end
// Anything else the program closes passes through untouched.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> gReplaced{false};

// Whether `fd` is the watched file, read to its end.
bool ReadToItsEnd(int fd, const char* watched) {
    struct stat open {};
    struct stat named {};
    if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || open.st_size == 0 ||
        ::stat(watched, &named) != 0 || open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
        return false;
    }
    return ::lseek(fd, 0, SEEK_CUR) >= open.st_size;
}

} // namespace

extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const Close real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    const int saved = errno;
    const char* watched = std::getenv("ZUBI_TEST_WATCHED");
    const char* replacement = std::getenv("ZUBI_TEST_REPLACEMENT");
    const bool replace = watched != nullptr && replacement != nullptr && !gReplaced.load() &&
                         ReadToItsEnd(fd, watched) && !gReplaced.exchange(true);
    errno = saved;
    const int result = real(fd);
    if (replace) {
        const int error = errno;
        if (std::rename(replacement, watched) != 0) {
            std::perror("ReplaceAfterReading: rename");
        }
        errno = error;
    }
    return result;
}
