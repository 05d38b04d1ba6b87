/*
 * Converts between QString and Latin-1 bytes one UTF-16 unit at a time, since each code up to 0xFF
 * equals its byte.
 */
#include "Latin1.h"

namespace Latin1 {

std::optional<std::vector<uint8_t>> EncodeStrict(const QString& text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(c.unicode()));
    }
    return bytes;
}

std::vector<uint8_t> EncodeLossy(const QString& text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        bytes.push_back(c.unicode() > 0xFF ? static_cast<uint8_t>('?') : static_cast<uint8_t>(c.unicode()));
    }
    return bytes;
}

QString Decode(const uint8_t* bytes, size_t count) {
    QString text;
    text.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i) {
        // Zero bytes are kept as characters and do not end the text.
        text.append(QChar(static_cast<char16_t>(bytes[i])));
    }
    return text;
}

} // namespace Latin1
