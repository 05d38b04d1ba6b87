#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Device texts are single bytes in Latin-1. Characters above 0xFF never reach a device unnoticed:
// the strict form refuses them, the lossy form (for names, where the old code page did the same)
// stores '?' instead.
namespace Latin1 {
std::optional<std::vector<uint8_t>> EncodeStrict(const QString& text);
std::vector<uint8_t> EncodeLossy(const QString& text);
QString Decode(const uint8_t* bytes, size_t count);
} // namespace Latin1
