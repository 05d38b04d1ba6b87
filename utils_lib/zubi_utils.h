/* The exports of libzubi_utils.so: byte-order helpers, elapsed time and CRC-32.
 *
 * The "Hi" functions return the LOW-order part and the "Lo" functions the HIGH-order part; every
 * device word goes on the wire with its "Hi" part first, that is little-endian.
 *
 * Counter values are CLOCK_MONOTONIC nanoseconds (what std::chrono::steady_clock reads on Linux). */
#ifndef ZUBI_UTILS_H
#define ZUBI_UTILS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

double QueryElapsedTimeMs(int64_t start);
int32_t QueryElapsedTimeMsLongInt(const int64_t* start);
uint16_t LeMakeWord(int32_t a, int32_t b);
uint8_t LeHiByte(int32_t x);
uint8_t LeLoByte(int32_t x);
uint32_t LeMakeLong(int32_t a, int32_t b, int32_t c, int32_t d);
uint16_t LeHiWord(int32_t x);
uint16_t LeLoWord(int32_t x);
uint32_t crc32_gen(const uint8_t* buffer, int32_t length);
void crc32_rgen(const uint8_t* buffer, int32_t length, uint32_t* crc);

/* Function-pointer types, for binding the library at run time. */
typedef double (*QueryElapsedTimeMs_t)(int64_t);
typedef int32_t (*QueryElapsedTimeMsLongInt_t)(const int64_t*);
typedef uint16_t (*LeMakeWord_t)(int32_t, int32_t);
typedef uint8_t (*LeHiByte_t)(int32_t);
typedef uint8_t (*LeLoByte_t)(int32_t);
typedef uint32_t (*LeMakeLong_t)(int32_t, int32_t, int32_t, int32_t);
typedef uint16_t (*LeHiWord_t)(int32_t);
typedef uint16_t (*LeLoWord_t)(int32_t);
typedef uint32_t (*crc32_gen_t)(const uint8_t*, int32_t);
typedef void (*crc32_rgen_t)(const uint8_t*, int32_t, uint32_t*);

#ifdef __cplusplus
}
#endif

#endif
