#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// General utilities of the application core: elapsed time, conversions between numbers, byte arrays
// and texts, and small text formatters.
namespace basUtils {

// A growable byte array. A fixed-size array is passed as a std::span.
using ByteArray = std::vector<uint8_t>;

// Failures that the conversions raise (as ZubiError) to their callers' handlers.
constexpr int ERR_HEX_ODD_LENGTH = 30742;
constexpr int ERR_BYTE_RANGE_INVALID = 30752;
constexpr int ERR_READ_BEYOND_END = 30753;

// Whole milliseconds since a performance-counter value, 64-bit so that long runs do not wrap.
int64_t GetElapsedMs(const int64_t& start);

// A text by id in the user's language: the database's text table while the database manager exists,
// else the built-in table (where DefaultString is not used). Ids of 0 or below give "".
QString LoadResStringWrapper(int32_t id, const std::optional<QString>& defaultString = std::nullopt);

// "001122AABBCC" -> "00:11:22:AA:BB:CC"; fewer than 12 characters give "".
QString FormatMac(const QString& mac);
// "YYYYMMDD" -> "YYYY-MM-DD"; "HHMMSS" -> "HH:MM:SS". Missing characters give empty parts.
QString FormatDate(const QString& date);
QString FormatTime(const QString& time);
int32_t MinLong(int32_t a, int32_t b);

// Write a 32- or 16-bit value at start, least significant byte first unless big-endian. An index
// outside the array raises ZubiError 9. Return 0.
int LongToByteArray(int32_t value, std::span<uint8_t> bytes, int32_t start, bool bigEndian = false);
int IntToByteArray(int16_t value, std::span<uint8_t> bytes, int32_t start, bool bigEndian = false);
// Bytes start..end (one to four, end defaults to start + 3) as a number; four bytes give the
// two's-complement value, fewer are not sign-extended. Raises 30752 / 30753.
int32_t ByteArrayToLong(std::span<const uint8_t> bytes, int32_t start = 0,
                        std::optional<int32_t> end = std::nullopt, bool bigEndian = false);
// Bytes start and start + 1 as a signed 16-bit value. Raises 30753.
int16_t ByteArrayToInt(std::span<const uint8_t> bytes, int32_t start = 0, bool bigEndian = false);

// Copy count bytes from source[sourceStart] to destination[destinationStart]; a growable destination
// grows to fit. False on success; True when the copy stopped early (bytes already copied stay).
bool ByteArrayCopy(std::span<const uint8_t> source, int32_t sourceStart, int32_t count,
                   ByteArray& destination, int32_t destinationStart);
bool ByteArrayCopy(std::span<const uint8_t> source, int32_t sourceStart, int32_t count,
                   std::span<uint8_t> destination, int32_t destinationStart);
bool ByteArraysEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Hex text ("0x1A 2b", "&H", blanks, CR and LF are ignored) to bytes. 0 on success, -1 for an empty
// text (or one with nothing left to convert); an odd number of digits raises 30742.
int32_t HexString2Ascii(const QString& text, ByteArray& bytes);
// A decimal text as the low 16 bits of its 32-bit value (40000 gives -25536). Logs and gives 0 with
// ok false when the text is no number in the 32-bit range.
int16_t DecStringToInt(const QString& text, bool& ok);
// The number DecStringToInt reads from a text, rounded to whole (halves to the even neighbour);
// nullopt, without a log line, when the text is no finite number.
std::optional<double> DecStringValue(const QString& text);
// Two upper-case hex digits per byte, a blank before every groupSize-th byte (none for groupSize <= 0).
QString ByteArrayToHexString(std::span<const uint8_t> bytes, int32_t groupSize = 1);
bool StartsWithDigit(const QString& text);
// Splits a path at its last "/": folder keeps the "/", file name is the rest. Returns 0.
int SplitPath(const QString& path, QString& folder, QString& fileName);

} // namespace basUtils
