#pragma once

#include <QString>

#include <stdexcept>

// A numbered failure, as the program's error handlers log it: "Error #<number>: <description> in <procedure>".
class ZubiError : public std::runtime_error {
public:
    ZubiError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

    int Number() const { return number_; }
    const QString& Description() const { return description_; }

private:
    int number_;
    QString description_;
};

// Failure numbers the run-time binding raises (the numbers the original run time used).
namespace ZubiErrorNumber {
constexpr int FileNotFound = 53;      // a library file that cannot be loaded
constexpr int EntryPointMissing = 453; // a function the library does not export
} // namespace ZubiErrorNumber
