#pragma once

#include <cstdint>
#include <span>

// The program's built-in string table, generated at build time from resources/strings/strings.tsv.
namespace BuiltinStrings {

struct Entry {
    int32_t id;
    const char* text; // UTF-8
};

// Every entry, ordered by id.
std::span<const Entry> All();
// The text of an id, or nullptr when the table has none.
const char* Find(int32_t id);

} // namespace BuiltinStrings
