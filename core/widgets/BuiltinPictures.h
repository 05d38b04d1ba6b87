#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The program's built-in bitmaps and icons, drawn at build time and embedded as PNG data.
namespace BuiltinPictures {

enum class Kind { Bitmap = 0, Icon = 1, Cursor = 2 };

struct Entry {
    int32_t id;
    Kind kind;
    const unsigned char* png;
    size_t size;
};

std::span<const Entry> All();
// The picture of an id and kind, or nullptr.
const Entry* Find(int32_t id, Kind kind);

} // namespace BuiltinPictures
