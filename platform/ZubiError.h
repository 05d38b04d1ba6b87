#pragma once

#include <QString>

#include <stdexcept>

// A numbered failure, as the program's error handlers log it: "Error #<number>: <description> in
// <procedure>".
class ZubiError : public std::runtime_error {
public:
    ZubiError(int number, const QString& description, const QString& source = QString())
        : std::runtime_error(description.toStdString()), number_(number), description_(description),
          source_(source) {}

    int Number() const { return number_; }
    const QString& Description() const { return description_; }
    // Where the failure was raised ("basUtils.HexString2Ascii"); some message boxes show it.
    const QString& Source() const { return source_; }

private:
    int number_;
    QString description_;
    QString source_;
};

// Failure numbers the run-time binding raises (the numbers the original run time used).
namespace ZubiErrorNumber {
constexpr int FileNotFound = 53;       // a library file that cannot be loaded
constexpr int EntryPointMissing = 453; // a function the library does not export
constexpr int Overflow = 6;            // a number outside the range of its type
constexpr int SubscriptOutOfRange = 9; // an index outside an array
constexpr int TypeMismatch = 13;       // a text that is no number
constexpr int ObjectNotSet = 91;       // an object that is not there (a set, a row, a device)
} // namespace ZubiErrorNumber
