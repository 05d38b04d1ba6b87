#pragma once

#include <cstdint>

// The program's run-time binding of libzubi_utils.so in the program folder. Each call throws
// ZubiError when the library or the function cannot be found.
namespace UtilsLibrary {
uint16_t LeMakeWord(int32_t a, int32_t b);
uint8_t LeHiByte(int32_t x);
uint8_t LeLoByte(int32_t x);
uint32_t LeMakeLong(int32_t a, int32_t b, int32_t c, int32_t d);
uint16_t LeHiWord(int32_t x);
uint16_t LeLoWord(int32_t x);
double QueryElapsedTimeMs(int64_t start);
int32_t QueryElapsedTimeMsLongInt(const int64_t* start);
uint32_t crc32_gen(const uint8_t* buffer, int32_t length);
// Goes on with a CRC over more bytes: `crc` starts as all ones and ends complemented (crc32_gen's
// result for all the bytes at once).
void crc32_rgen(const uint8_t* buffer, int32_t length, uint32_t* crc);

// The performance counter that the elapsed-time functions measure from (steady_clock nanoseconds).
int64_t QueryPerformanceCounter();
// Counter ticks per second.
int64_t QueryPerformanceFrequency();
} // namespace UtilsLibrary
