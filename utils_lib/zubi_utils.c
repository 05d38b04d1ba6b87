/* libzubi_utils.so: byte-order helpers, elapsed time and CRC-32 for the Zubi program. */
#include "zubi_utils.h"

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZUBI_CRC_FOLDING 1
#endif

#define ZUBI_EXPORT __attribute__((visibility("default")))

/* The counter is CLOCK_MONOTONIC in nanoseconds, so its frequency is fixed. */
static const double kCounterFrequency = 1000000000.0;

/* crc_table[0] is the standard reflected CRC-32 table; tables 1..15 let the main loop take sixteen
 * bytes per step (slicing-by-16). Built once when the library is loaded and only read afterwards. */
#define CRC_SLICES 16
static uint32_t crc_table[CRC_SLICES][256];

__attribute__((constructor)) static void build_crc_table(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        }
        crc_table[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int t = 1; t < CRC_SLICES; ++t) {
            uint32_t prev = crc_table[t - 1][i];
            crc_table[t][i] = (prev >> 8) ^ crc_table[0][prev & 0xFFu];
        }
    }
}

static int64_t counter_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

ZUBI_EXPORT double QueryElapsedTimeMs(int64_t start) {
    /* An unsigned difference, so a wrap between start and now does not disturb it. */
    uint64_t ticks = (uint64_t)counter_now() - (uint64_t)start;
    return (1000.0 / kCounterFrequency) * (double)ticks;
}

ZUBI_EXPORT int32_t QueryElapsedTimeMsLongInt(const int64_t* start) {
    if (start == 0) {
        return 0;
    }
    double ms = QueryElapsedTimeMs(*start);
    if (ms >= 2147483647.0) {
        return 2147483647;
    }
    return (int32_t)ms;
}

ZUBI_EXPORT uint16_t LeMakeWord(int32_t a, int32_t b) {
    return (uint16_t)((((uint32_t)a & 0xFFu) << 8) | ((uint32_t)b & 0xFFu));
}

ZUBI_EXPORT uint8_t LeHiByte(int32_t x) { return (uint8_t)((uint32_t)x & 0xFFu); }

ZUBI_EXPORT uint8_t LeLoByte(int32_t x) { return (uint8_t)(((uint32_t)x >> 8) & 0xFFu); }

ZUBI_EXPORT uint32_t LeMakeLong(int32_t a, int32_t b, int32_t c, int32_t d) {
    return (((uint32_t)a & 0xFFu) << 24) | (((uint32_t)b & 0xFFu) << 16) | (((uint32_t)c & 0xFFu) << 8) |
           ((uint32_t)d & 0xFFu);
}

ZUBI_EXPORT uint16_t LeHiWord(int32_t x) { return (uint16_t)((uint32_t)x & 0xFFFFu); }

ZUBI_EXPORT uint16_t LeLoWord(int32_t x) { return (uint16_t)(((uint32_t)x >> 16) & 0xFFFFu); }

static uint32_t load_le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint32_t crc_update(uint32_t c, const uint8_t* p, uint32_t n) {
    while (n >= 16) {
        uint32_t w0 = c ^ load_le32(p);
        uint32_t w1 = load_le32(p + 4);
        uint32_t w2 = load_le32(p + 8);
        uint32_t w3 = load_le32(p + 12);
        c = crc_table[15][w0 & 0xFFu] ^ crc_table[14][(w0 >> 8) & 0xFFu] ^ crc_table[13][(w0 >> 16) & 0xFFu] ^
            crc_table[12][w0 >> 24] ^ crc_table[11][w1 & 0xFFu] ^ crc_table[10][(w1 >> 8) & 0xFFu] ^
            crc_table[9][(w1 >> 16) & 0xFFu] ^ crc_table[8][w1 >> 24] ^ crc_table[7][w2 & 0xFFu] ^
            crc_table[6][(w2 >> 8) & 0xFFu] ^ crc_table[5][(w2 >> 16) & 0xFFu] ^ crc_table[4][w2 >> 24] ^
            crc_table[3][w3 & 0xFFu] ^ crc_table[2][(w3 >> 8) & 0xFFu] ^ crc_table[1][(w3 >> 16) & 0xFFu] ^
            crc_table[0][w3 >> 24];
        p += 16;
        n -= 16;
    }
    while (n-- > 0) {
        c = (c >> 8) ^ crc_table[0][(c ^ *p++) & 0xFFu];
    }
    return c;
}

#ifdef ZUBI_CRC_FOLDING
/* Carry-less multiplication folding (the method of Intel's "Fast CRC Computation for Generic
 * Polynomials Using PCLMULQDQ"): four 128-bit lanes folded 64 bytes at a time, then into one lane, then
 * reduced to 32 bits (Barrett). The constants are powers of x modulo the reflected polynomial. n must be
 * at least 64 and a multiple of 16; c is the running value, as crc_update takes it. */
__attribute__((target("pclmul,sse4.1"))) static uint32_t crc_fold(uint32_t c, const uint8_t* p, uint32_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128((const __m128i*)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)c));
    p += 64;
    n -= 64;
    while (n >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128((const __m128i*)(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128((const __m128i*)(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128((const __m128i*)(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128((const __m128i*)(p + 0x30)));
        p += 64;
        n -= 64;
    }
    /* Four lanes into one. */
    __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), x2), x5);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), x3), x5);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), x4), x5);
    while (n >= 16) {
        x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11),
                                         _mm_loadu_si128((const __m128i*)p)),
                           x5);
        p += 16;
        n -= 16;
    }
    /* 128 bits to 64. */
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5k0, 0x00), x2);
    /* Barrett reduction to 32 bits. */
    x2 = _mm_and_si128(x1, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return (uint32_t)_mm_extract_epi32(x1, 1);
}

/* Chosen once when the library is loaded: the processor must offer carry-less multiplication and
 * SSE4.1. */
static int crc_has_folding;

__attribute__((constructor)) static void detect_crc_folding(void) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        crc_has_folding = (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
    }
}
#endif

/* Below this the table is as fast; the folding needs at least 64 bytes anyway. */
#define CRC_FOLD_MIN 256u

static uint32_t crc_any(uint32_t c, const uint8_t* p, uint32_t n) {
#ifdef ZUBI_CRC_FOLDING
    if (crc_has_folding && n >= CRC_FOLD_MIN) {
        uint32_t folded = n & ~15u;
        c = crc_fold(c, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    return crc_update(c, p, n);
}

ZUBI_EXPORT uint32_t crc32_gen(const uint8_t* buffer, int32_t length) {
    if (length <= 0 || buffer == 0) {
        return 0;
    }
    return ~crc_any(0xFFFFFFFFu, buffer, (uint32_t)length);
}

ZUBI_EXPORT void crc32_rgen(const uint8_t* buffer, int32_t length, uint32_t* crc) {
    if (length <= 0 || buffer == 0 || crc == 0) {
        return;
    }
    *crc = crc_any(*crc, buffer, (uint32_t)length);
}
