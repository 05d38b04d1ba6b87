#include "modWLAN.h"

#include "basDebug.h"

#include <QRegularExpression>
#include <QStringList>

namespace modWLAN {
namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("modWLAN")};

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

bool IsDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The wildcard pattern "*#.*#.*#.*#": three dots, each directly after a digit, in order, and a
// final digit after the third dot.
bool MatchesDottedPattern(const QString& text) {
    qsizetype from = 0;
    for (int dot = 0; dot < 3; ++dot) {
        qsizetype found = -1;
        for (qsizetype i = from + 1; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('.') && IsDigit(text.at(i - 1))) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            return false;
        }
        from = found + 1;
    }
    return !text.isEmpty() && IsDigit(text.back()) && text.size() - 1 >= from;
}
} // namespace

bool WEPKeyAsVar(const QString& wepKey, int32_t& keyLen, std::vector<uint8_t>& key) {
    const qsizetype length = wepKey.size();
    keyLen = 0;
    key.assign(1, 0);
    std::vector<uint8_t> bytes;
    if (length == 5 || length == 13) {
        for (const QChar c : wepKey) {
            if (c.unicode() > 0xFF) {
                // The error line names neither the key nor the character: the key is a secret.
                StatusDisplay(
                    basDebug::ErrorText(6, QStringLiteral("Overflow"), QStringLiteral("WEPKeyAsVar")),
                    basDebug::ERROR);
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(c.unicode()));
        }
    } else if (length == 10 || length == 26) {
        for (qsizetype i = 0; i < length; i += 2) {
            const int high = HexDigit(wepKey.at(i));
            const int low = HexDigit(wepKey.at(i + 1));
            if (high < 0 || low < 0) {
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
    } else {
        return false;
    }
    key = std::move(bytes);
    keyLen = static_cast<int32_t>(key.size());
    return true;
}

QString IPAddressToString(int32_t address) {
    const uint32_t value = static_cast<uint32_t>(address);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 24) & 0xFF);
}

bool IsValidIPAddress(const QString& text) {
    // Blanks may stand around every number, also before a dot or at the end.
    QString squeezed = text;
    squeezed.replace(QRegularExpression(QStringLiteral(" +\\.")), QStringLiteral("."))
        .replace(QRegularExpression(QStringLiteral(" +$")), QString());
    if (text.size() > 15 || !MatchesDottedPattern(squeezed)) {
        return false;
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        const QString part = parts.at(i).trimmed();
        bool allDigits = !part.isEmpty();
        for (const QChar c : part) {
            allDigits = allDigits && IsDigit(c);
        }
        if (!allDigits) {
            StatusDisplay(
                basDebug::ErrorText(13, QStringLiteral("Type mismatch"), QStringLiteral("IsValidIPAddress")),
                basDebug::ERROR);
            return false;
        }
        if (part.size() > 3 || part.toInt() > 255) {
            StatusDisplay(
                basDebug::ErrorText(6, QStringLiteral("Overflow"), QStringLiteral("IsValidIPAddress")),
                basDebug::ERROR);
            return false;
        }
    }
    // A fifth number would later be written to the device as 0.0.0.0.
    return parts.size() == 4;
}

} // namespace modWLAN
