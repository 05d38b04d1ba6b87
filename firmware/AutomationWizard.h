#pragma once

#include "KpfImage.h"

#include <QString>

#include <cstdint>
#include <memory>

class clsZub;

// The firmware wizard as the automated run drives it: the run opens it on the target device, hands it
// the file as the run's check read it, sends it to the confirmation step and then either lets the user
// finish it (shown modally) or presses Next itself (shown without waiting). The real wizard stands
// behind it in the program; tests put a fake there.
class AutomationWizard {
public:
    virtual ~AutomationWizard() = default;

    // Records the device and opens its adapter; false (after the wizard's own box) when it cannot.
    virtual bool Init(std::shared_ptr<clsZub> zub) = 0;
    // The file with the bytes of the run's one reading: the wizard decides and sends from them and does
    // not read the file again.
    virtual void SetFile(Kpf::FileReading file) = 0;
    virtual void GotoStep(int16_t step) = 0;
    // The step on display; the confirmation step is 2.
    virtual int16_t Step() const = 0;
    // True when the configuration block is left out of the transfer.
    virtual bool UploadImageOnly() const = 0;
    virtual void SetUploadImageOnly(bool imageOnly) = 0;
    // Does what Next does; on the confirmation step the whole transfer runs before it returns.
    virtual void Advance() = 0;
    // No one is there to answer: the wizard leaves out the box that would only tell of a failed upload,
    // which would wait for good.
    virtual void SetUnattended() = 0;
    virtual void ShowModeless() = 0;
    // Hides the wizard and shows it again modally; returns when the user has closed it.
    virtual void ShowModal() = 0;
    // The outcome of the last transfer.
    virtual bool UploadOK() const = 0;
};
