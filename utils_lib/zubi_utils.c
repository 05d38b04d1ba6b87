/* libzubi_utils.so: byte-order helpers, elapsed time and CRC-32 for the Zubi program. */
#include "zubi_utils.h"

#include <time.h>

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

ZUBI_EXPORT uint32_t crc32_gen(const uint8_t* buffer, int32_t length) {
    if (length <= 0 || buffer == 0) {
        return 0;
    }
    return ~crc_update(0xFFFFFFFFu, buffer, (uint32_t)length);
}

ZUBI_EXPORT void crc32_rgen(const uint8_t* buffer, int32_t length, uint32_t* crc) {
    if (length <= 0 || buffer == 0 || crc == 0) {
        return;
    }
    *crc = crc_update(*crc, buffer, (uint32_t)length);
}
