#pragma once

#include <cstdint>

// General utilities of the application core.
namespace basUtils {
// Whole milliseconds since a performance-counter value, through the utility library.
float GetElapsedMs(const int64_t& start);
} // namespace basUtils
