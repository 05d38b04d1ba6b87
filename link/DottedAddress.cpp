/*
 * Turns address text into a 32-bit value or a reason for refusal. A shape test on a copy with
 * fewer blanks comes first; then the original text is split and its parts are checked and packed
 * from last to first. Every refusal carries value 0, so a partly built address never gets out.
 */
#include "DottedAddress.h"

#include <QStringList>

namespace {

bool IsDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

QString TrimAsciiBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' ')) {
        ++from;
    }
    while (to > from && text.at(to - 1) == QLatin1Char(' ')) {
        --to;
    }
    return text.mid(from, to - from);
}

// The text without the blanks in front of a dot and at its end, which the pattern below allows.
QString WithoutBlanksBeforeDotsAndAtEnd(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype pendingBlanks = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            ++pendingBlanks;
            continue;
        }
        // Blanks are held back until the next character shows whether they count: "1 .2. 3 "
        // becomes "1.2. 3".
        if (c != QLatin1Char('.')) {
            out.append(QString(pendingBlanks, QLatin1Char(' ')));
        }
        pendingBlanks = 0;
        out.append(c);
    }
    return out;
}

// The wildcard pattern "*#.*#.*#.*#": three dots, each directly after a digit, in order, and a
// final digit after the third dot.
bool MatchesDottedPattern(const QString& text) {
    qsizetype from = 0;
    for (int dot = 0; dot < 3; ++dot) {
        qsizetype found = -1;
        // Starting one past from keeps the digit before the dot behind the previous dot, and
        // text.at(i - 1) in range.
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

namespace DottedAddress {

Parsed Parse(const QString& text) {
    if (text.size() > 15 || !MatchesDottedPattern(WithoutBlanksBeforeDotsAndAtEnd(text))) {
        return {Verdict::NotDotted, 0};
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t value = 0;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        const QString part = TrimAsciiBlanks(parts.at(i));
        bool allDigits = !part.isEmpty();
        for (const QChar c : part) {
            allDigits = allDigits && IsDigit(c);
        }
        if (!allDigits) {
            return {Verdict::TypeMismatch, 0};
        }
        const int number = part.toInt();
        // The length is tested as well as the number, so "0001" is refused although its value is
        // 1.
        if (part.size() > 3 || number > 255) {
            return {Verdict::Overflow, 0};
        }
        if (i < 4) {
            value |= static_cast<uint32_t>(number) << (8 * i);
        }
    }
    // Tested after the loop, so "1.2.3.4.999" gives Overflow; the pattern's three dots already
    // rule out fewer than four parts.
    if (parts.size() != 4) {
        return {Verdict::TooManyParts, 0};
    }
    return {Verdict::Address, value};
}

} // namespace DottedAddress
