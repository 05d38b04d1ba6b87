#pragma once

#include <QString>

#include <cstdint>

// The one reading of a dotted IPv4 address text, shared by the check of what the user typed and the
// conversion of that text to the value written to a device, so that no text can pass the check and
// then be written as another address.
namespace DottedAddress {

enum class Verdict {
    Address,      // four numbers 0..255: value holds the address
    NotDotted,    // longer than 15 characters, or not four dotted parts each ending in a digit
    TypeMismatch, // a part is empty or holds anything but ASCII blanks around its digits
    Overflow,     // a part has more than three digits or is above 255
    TooManyParts, // every part converts, but there are more than four
};

struct Parsed {
    Verdict verdict = Verdict::NotDotted;
    uint32_t value = 0; // the first number in the lowest-order byte
};

// At most 15 characters; exactly four parts joined by dots, each one to three decimal digits with
// ASCII blanks (and nothing else) around them. A tab, a no-break space or a line break refuses the
// text, as does a sign. The parts are judged from the last to the first; the verdict names the
// first fault found that way.
Parsed Parse(const QString& text);

} // namespace DottedAddress
