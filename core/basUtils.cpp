#include "basUtils.h"

#include "UtilsLibrary.h"

namespace basUtils {

float GetElapsedMs(const int64_t& start) {
    return static_cast<float>(UtilsLibrary::QueryElapsedTimeMsLongInt(&start));
}

} // namespace basUtils
