#pragma once

#include <QPixmap>

#include <cstdint>

// The picture loader of basUtils (it needs Qt Gui, so it lives beside the windows).
namespace basUtils {

enum PictureFormat : int16_t { vbResBitmap = 0, vbResIcon = 1, vbResCursor = 2 };

// A picture by id: for bitmaps and icons the first of <id>.bmp, <id>.ico, <id>.gif found as a regular
// file in the program folder's pic/<language>, pic/default and pic (any of the three serves either
// format; anything else at such a name is passed over, and nothing waits on it), else
// the built-in picture of that id and format. A null pixmap (and an ERROR line) when there is none.
QPixmap LoadResPictureWrapper(int32_t id, int16_t format);

} // namespace basUtils
