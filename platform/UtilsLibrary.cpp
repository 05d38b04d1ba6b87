/*
 * Forwards calls to the functions of the same names in libzubi_utils.so, while the two performance
 * counter functions are computed here. The forwarding functions share one RuntimeLibrary, and each
 * keeps its own static LazyFunction, so a name is resolved at its first call and the address is
 * reused. A failed lookup stores nothing, and the next call tries again.
 */
#include "UtilsLibrary.h"

#include "ProgramFolder.h"
#include "RuntimeLibrary.h"

#include <chrono>

namespace {
// The path is fixed at the first call, so an override of the program folder must be set before
// that.
RuntimeLibrary& Library() {
    static RuntimeLibrary library(ProgramFolder::File(QStringLiteral("libzubi_utils.so")));
    return library;
}
} // namespace

namespace UtilsLibrary {

uint16_t LeMakeWord(int32_t a, int32_t b) {
    // The signature must match the exported function exactly, since the looked-up address is cast
    // to it unchecked.
    static LazyFunction<uint16_t(int32_t, int32_t)> fn(Library(), "LeMakeWord");
    return fn(a, b);
}
uint8_t LeHiByte(int32_t x) {
    static LazyFunction<uint8_t(int32_t)> fn(Library(), "LeHiByte");
    return fn(x);
}
uint8_t LeLoByte(int32_t x) {
    static LazyFunction<uint8_t(int32_t)> fn(Library(), "LeLoByte");
    return fn(x);
}
uint32_t LeMakeLong(int32_t a, int32_t b, int32_t c, int32_t d) {
    static LazyFunction<uint32_t(int32_t, int32_t, int32_t, int32_t)> fn(Library(), "LeMakeLong");
    return fn(a, b, c, d);
}
uint16_t LeHiWord(int32_t x) {
    static LazyFunction<uint16_t(int32_t)> fn(Library(), "LeHiWord");
    return fn(x);
}
uint16_t LeLoWord(int32_t x) {
    static LazyFunction<uint16_t(int32_t)> fn(Library(), "LeLoWord");
    return fn(x);
}
double QueryElapsedTimeMs(int64_t start) {
    static LazyFunction<double(int64_t)> fn(Library(), "QueryElapsedTimeMs");
    return fn(start);
}
int32_t QueryElapsedTimeMsLongInt(const int64_t* start) {
    static LazyFunction<int32_t(const int64_t*)> fn(Library(), "QueryElapsedTimeMsLongInt");
    return fn(start);
}
uint32_t crc32_gen(const uint8_t* buffer, int32_t length) {
    static LazyFunction<uint32_t(const uint8_t*, int32_t)> fn(Library(), "crc32_gen");
    return fn(buffer, length);
}

void crc32_rgen(const uint8_t* buffer, int32_t length, uint32_t* crc) {
    static LazyFunction<void(const uint8_t*, int32_t, uint32_t*)> fn(Library(), "crc32_rgen");
    fn(buffer, length, crc);
}

// The clock never runs backwards, so a later reading is never smaller; only differences between
// readings carry meaning.
int64_t QueryPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Must agree with the nanosecond cast above: 2,500,000 ticks divided by this are 0.0025 seconds,
// or 2.5 ms.
int64_t QueryPerformanceFrequency() {
    return 1000000000;
}

} // namespace UtilsLibrary
