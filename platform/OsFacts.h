#pragma once

#include <QString>

// The running operating system: the kernel release from uname and the distribution's name.
namespace OsFacts {
struct Facts {
    bool readable = false;
    QString distribution;
    QString kernelRelease;
};
Facts Query();
// PRETTY_NAME (else NAME) of an os-release file's text; "Linux" when it names none.
QString DistributionName(const QString& osReleaseText);
} // namespace OsFacts
