/*
 * Turns typed WEP keys into key bytes, and checks and writes dotted addresses. The address check
 * leaves the reading to DottedAddress::Parse and only turns its verdict into yes or no, with a log
 * line for parts that do not convert.
 */
#include "modWLAN.h"

#include "DottedAddress.h"
#include "basDebug.h"

namespace modWLAN {
namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("modWLAN")};

// Takes ASCII digits only, so digits of other scripts give -1 as well; 'b' gives 98 - 97 + 10 =
// 11.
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

} // namespace

bool WEPKeyAsVar(const QString& wepKey, int32_t& keyLen, std::vector<uint8_t>& key) {
    const qsizetype length = wepKey.size();
    // The failure result goes in first, so the early returns below leave it standing; the bytes
    // are gathered aside and handed over only when the whole key is valid.
    keyLen = 0;
    key.assign(1, 0);
    std::vector<uint8_t> bytes;
    // The length alone picks the reading: ten characters are taken as hex digits, never as text.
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
        // Both lengths are even, so i + 1 stays inside the text. The pair "1F" gives 1 * 16 + 15 =
        // 31.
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
    switch (DottedAddress::Parse(text).verdict) {
    case DottedAddress::Verdict::Address:
        return true;
    case DottedAddress::Verdict::TypeMismatch:
        StatusDisplay(
            basDebug::ErrorText(13, QStringLiteral("Type mismatch"), QStringLiteral("IsValidIPAddress")),
            basDebug::ERROR);
        return false;
    case DottedAddress::Verdict::Overflow:
        StatusDisplay(basDebug::ErrorText(6, QStringLiteral("Overflow"), QStringLiteral("IsValidIPAddress")),
                      basDebug::ERROR);
        return false;
    case DottedAddress::Verdict::NotDotted:
    case DottedAddress::Verdict::TooManyParts: // a fifth number would be written as 0.0.0.0
        return false;
    }
    // Reached only by a verdict that the switch does not list.
    return false;
}

} // namespace modWLAN
