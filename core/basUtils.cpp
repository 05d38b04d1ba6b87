/*
 * Converts between integers, byte arrays, hex text and decimal text, and formats MAC addresses,
 * dates, times and paths for display. The integer conversions share WriteBytes and ReadBytes,
 * which handle both byte orders, while both ByteArrayCopy overloads share CopyBytes. Failures are
 * reported in different ways: the integer conversions throw ZubiError, the copies return true, and
 * DecStringToInt logs the error and clears its flag. Resource texts come from the built-in table
 * until a database manager exists.
 */
#include "basUtils.h"

#include "BuiltinStrings.h"
#include "UtilsLibrary.h"
#include "ZubiError.h"
#include "basDebug.h"
#include "clsDbManager.h"
#include "modZubi.h"

#include <QLocale>

#include <cmath>

namespace basUtils {

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("basUtils")};

[[noreturn]] void ThrowSubscript() {
    throw ZubiError(ZubiErrorNumber::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
}

// The 64-bit signed index lets callers pass a negative value or a sum beyond 32 bits without
// wrapping. An empty array fails for every index.
void CheckIndex(int64_t index, size_t size) {
    if (index < 0 || index >= static_cast<int64_t>(size)) {
        ThrowSubscript();
    }
}

void WriteBytes(uint32_t value, int width, std::span<uint8_t> bytes, int32_t start, bool bigEndian) {
    // First and last positions are both checked before the loop, so a failed call leaves the array
    // untouched.
    CheckIndex(start, bytes.size());
    CheckIndex(static_cast<int64_t>(start) + width - 1, bytes.size());
    for (int i = 0; i < width; ++i) {
        // With width 2 and value 0x0102, big-endian shifts by 8 then 0 and stores 01 02;
        // little-endian stores 02 01.
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[static_cast<size_t>(start + i)] = static_cast<uint8_t>(value >> shift);
    }
}

// Does no bounds check of its own; callers must have checked the range. Bytes are combined without
// sign extension, so a negative result comes only from the caller's cast.
uint32_t ReadBytes(std::span<const uint8_t> bytes, int32_t start, int width, bool bigEndian) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const uint32_t byte = bytes[static_cast<size_t>(start + i)];
        value |= byte << (8 * (bigEndian ? width - 1 - i : i));
    }
    return value;
}

// A destination that holds destinationStart .. destinationStart + count - 1, or fails at the first
// byte it cannot hold.
template <class Destination>
bool CopyBytes(std::span<const uint8_t> source, int32_t sourceStart, int32_t count, Destination& destination,
               int32_t destinationStart) {
    // Copies upward, so overlapping ranges come out right only when the destination begins at or
    // below the source. Each byte is checked as it is reached, so those before a failure are
    // already written.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t from = static_cast<int64_t>(sourceStart) + i;
        const int64_t to = static_cast<int64_t>(destinationStart) + i;
        if (from < 0 || from >= static_cast<int64_t>(source.size()) || to < 0 ||
            to >= static_cast<int64_t>(destination.size())) {
            // True means failure, in this function and in both ByteArrayCopy overloads.
            return true;
        }
        destination[static_cast<size_t>(to)] = source[static_cast<size_t>(from)];
    }
    return false;
}

// The value of up to two hex digits; the first character that is no hex digit ends the number.
uint8_t HexPairValue(QStringView pair) {
    // Examples: "4G" gives 4, "G4" gives 0 and "ff" gives 255. A bad digit is not reported.
    uint8_t value = 0;
    for (QChar c : pair) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = c.unicode() - '0';
        } else if (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')) {
            digit = c.toUpper().unicode() - 'A' + 10;
        }
        if (digit < 0) {
            break;
        }
        value = static_cast<uint8_t>(value * 16 + digit);
    }
    return value;
}
} // namespace

int64_t GetElapsedMs(const int64_t& start) {
    // The library's 32-bit form would saturate after 24 days; its double form keeps every millisecond.
    return static_cast<int64_t>(std::floor(UtilsLibrary::QueryElapsedTimeMs(start)));
}

QString LoadResStringWrapper(int32_t id, const std::optional<QString>& defaultString) {
    if (id <= 0) {
        return QString();
    }
    // On this path `defaultString` is not consulted: an id the built-in table lacks gives an empty
    // text.
    if (modZubi::gDbManager == nullptr) {
        const char* text = BuiltinStrings::Find(id);
        return text != nullptr ? QString::fromUtf8(text) : QString();
    }
    return modZubi::gDbManager->LoadResStringDb(id, defaultString);
}

// Expects bare digits: "001122AABBCC" becomes "00:11:22:AA:BB:CC". Fewer than 12 characters give
// an empty text, anything after the twelfth is ignored, and the characters themselves are not
// checked.
QString FormatMac(const QString& mac) {
    if (mac.size() < 12) {
        return QString();
    }
    QStringList pairs;
    for (int i = 0; i < 12; i += 2) {
        pairs << mac.mid(i, 2);
    }
    return pairs.join(QLatin1Char(':'));
}

// "20240131" becomes "2024-01-31". Length is not checked: an empty date gives "--", and anything
// after the sixth character is kept in the last part.
QString FormatDate(const QString& date) {
    return date.mid(0, 4) + QLatin1Char('-') + date.mid(4, 2) + QLatin1Char('-') + date.mid(6);
}

QString FormatTime(const QString& time) {
    return time.mid(0, 2) + QLatin1Char(':') + time.mid(2, 2) + QLatin1Char(':') + time.mid(4);
}

int32_t MinLong(int32_t a, int32_t b) {
    return a < b ? a : b;
}

int LongToByteArray(int32_t value, std::span<uint8_t> bytes, int32_t start, bool bigEndian) {
    // The unsigned cast keeps the bit pattern, so -2 is written big-endian as FF FF FF FE. A range
    // error is thrown, so the return value is 0 whenever the call returns.
    WriteBytes(static_cast<uint32_t>(value), 4, bytes, start, bigEndian);
    return 0;
}

int IntToByteArray(int16_t value, std::span<uint8_t> bytes, int32_t start, bool bigEndian) {
    WriteBytes(static_cast<uint16_t>(value), 2, bytes, start, bigEndian);
    return 0;
}

int32_t ByteArrayToLong(std::span<const uint8_t> bytes, int32_t start, std::optional<int32_t> end,
                        bool bigEndian) {
    // `end` is inclusive, and one to four bytes may be read. A short range is zero-extended: the
    // single byte FF gives 255, while four bytes FF give -1.
    const int32_t last = end.value_or(start + 3);
    if (last - start > 3 || last < start) {
        throw ZubiError(ERR_BYTE_RANGE_INVALID,
                        QStringLiteral("PROGRAM ERROR: invalid start and end bytes in ByteArrayToLong"),
                        QStringLiteral("bas1394"));
    }
    if (last >= static_cast<int64_t>(bytes.size())) {
        throw ZubiError(
            ERR_READ_BEYOND_END,
            QStringLiteral("PROGRAM ERROR: ByteArrayToLong is instructed to read beyond the end of "
                           "the incoming array!"),
            QStringLiteral("bas1394"));
    }
    // A negative start can pass both checks above, so it is caught here as a subscript error.
    CheckIndex(start, bytes.size());
    return static_cast<int32_t>(ReadBytes(bytes, start, last - start + 1, bigEndian));
}

int16_t ByteArrayToInt(std::span<const uint8_t> bytes, int32_t start, bool bigEndian) {
    // Widened to 64 bits so that a start near the 32-bit limit cannot overflow. The bytes FF FE
    // read big-endian give -2.
    if (static_cast<int64_t>(start) + 1 >= static_cast<int64_t>(bytes.size())) {
        throw ZubiError(
            ERR_READ_BEYOND_END,
            QStringLiteral("PROGRAM ERROR: ByteArrayToInt is instructed to read beyond the end of "
                           "the incoming array!"),
            QStringLiteral("bas1394"));
    }
    CheckIndex(start, bytes.size());
    return static_cast<int16_t>(ReadBytes(bytes, start, 2, bigEndian));
}

bool ByteArrayCopy(std::span<const uint8_t> source, int32_t sourceStart, int32_t count,
                   ByteArray& destination, int32_t destinationStart) {
    if (count <= 0) {
        return false;
    }
    // An array that was never given a size cannot be copied into (it has no upper bound to grow).
    if (destination.empty()) {
        return true;
    }
    const int64_t needed = static_cast<int64_t>(destinationStart) + count;
    // With 4 bytes, start 3 and count 4, the array grows to 7. Growth precedes the source check,
    // so a copy that runs out of source still leaves it longer. Resizing may move the storage, so
    // `source` must not view the destination itself. A negative start is left for CopyBytes to
    // reject.
    if (destinationStart >= 0 && needed > static_cast<int64_t>(destination.size())) {
        destination.resize(static_cast<size_t>(needed));
    }
    return CopyBytes(source, sourceStart, count, destination, destinationStart);
}

// A span cannot grow: bytes that fit are copied, and the first one that does not ends the call
// with true.
bool ByteArrayCopy(std::span<const uint8_t> source, int32_t sourceStart, int32_t count,
                   std::span<uint8_t> destination, int32_t destinationStart) {
    if (count <= 0) {
        return false;
    }
    return CopyBytes(source, sourceStart, count, destination, destinationStart);
}

bool ByteArraysEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Sizes are compared first because this form of std::equal reads as many elements from `b` as
    // `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

int32_t HexString2Ascii(const QString& text, ByteArray& bytes) {
    // Set before anything can fail, so after -1 or an exception the caller holds one zero byte,
    // not old content or an empty array.
    bytes.assign(1, 0);
    if (text.isEmpty()) {
        return -1;
    }
    QString digits = text;
    // Removal applies anywhere in the text, so "0x41 0x42" becomes "4142". It is case-sensitive:
    // in "0X41" the X stays, and the pair "0X" yields 0.
    for (const char* noise : {" ", "0x", "&H", "\r", "\n"}) {
        digits.remove(QLatin1String(noise), Qt::CaseSensitive);
    }
    // Counted after the removal, so separators do not affect the parity; the message quotes the
    // text as it was passed.
    if (digits.size() % 2 != 0) {
        throw ZubiError(
            ERR_HEX_ODD_LENGTH,
            QStringLiteral("Error: invalid hex string - 2 chars per byte - this one is not divisible "
                           "by 2: '%1'")
                .arg(text),
            QStringLiteral("basUtils.HexString2Ascii"));
    }
    if (digits.isEmpty()) {
        return -1;
    }
    bytes.resize(static_cast<size_t>(digits.size() / 2));
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        bytes[static_cast<size_t>(i / 2)] = HexPairValue(QStringView(digits).mid(i, 2));
    }
    return 0;
}

std::optional<double> DecStringValue(const QString& text) {
    const QString trimmed = text.trimmed();
    bool isNumber = false;
    // The system locale is tried first and decides when it accepts the text: where a dot groups
    // thousands, "1.234" reads as 1234. The C locale is only the fallback.
    double value = QLocale::system().toDouble(trimmed, &isNumber);
    if (!isNumber) {
        value = QLocale::c().toDouble(trimmed, &isNumber);
    }
    // The finiteness test turns away texts such as "inf" and "nan", which parse as numbers.
    if (!isNumber || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::nearbyint(value); // halves to the even neighbour
}

int16_t DecStringToInt(const QString& text, bool& ok) {
    // Stays false until the conversion has finished, so a caller can tell a parsed 0 from the 0
    // returned on failure.
    ok = false;
    try {
        const std::optional<double> value = DecStringValue(text);
        if (!value) {
            throw ZubiError(ZubiErrorNumber::TypeMismatch, QStringLiteral("Type mismatch"));
        }
        const double rounded = *value;
        // Must come before the cast, because converting an out-of-range double to an integer is
        // undefined in C++.
        if (rounded < INT32_MIN || rounded > INT32_MAX) {
            throw ZubiError(ZubiErrorNumber::Overflow, QStringLiteral("Overflow"));
        }
        uint8_t bytes[4] = {};
        LongToByteArray(static_cast<int32_t>(rounded), bytes, 0);
        const int16_t result = ByteArrayToInt(bytes, 0);
        ok = true;
        return result;
    } catch (const ZubiError& e) {
        StatusDisplay(basDebug::ErrorText(e.Number(), e.Description(), QStringLiteral("DecStringToInt")),
                      basDebug::ERROR);
        return 0;
    }
}

QString ByteArrayToHexString(std::span<const uint8_t> bytes, int32_t groupSize) {
    QString text;
    // Three characters per byte covers the widest layout, with a space between single bytes.
    text.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (size_t i = 0; i < bytes.size(); ++i) {
        // `groupSize` counts bytes, not digits: 01 AB FF in groups of 2 gives "01AB FF". Zero or a
        // negative size means no spaces.
        if (groupSize > 0 && i > 0 && i % static_cast<size_t>(groupSize) == 0) {
            text += QLatin1Char(' ');
        }
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

// Accepts ASCII digits only, and no leading blank or sign.
bool StartsWithDigit(const QString& text) {
    return !text.isEmpty() && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

int SplitPath(const QString& path, QString& folder, QString& fileName) {
    // Without a slash the index is -1, so the folder is empty and the whole path is the file name.
    // "a/b/c.txt" splits into "a/b/" and "c.txt". `path` is read again after `folder` is set, so
    // the two must not be the same object.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    folder = path.left(slash + 1);
    fileName = path.mid(slash + 1);
    return 0;
}

} // namespace basUtils
