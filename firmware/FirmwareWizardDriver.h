#pragma once

#include "AutomationWizard.h"

#include <QPointer>

#include <memory>

class QWidget;
class frmFirmwareWizard;

// The real firmware wizard behind the automated run's seam, placed over its owner (the main
// window). The wizard object lives as long as the driver; its window closes (and gives up the
// adapter it opened) when the driver goes.
class FirmwareWizardDriver : public AutomationWizard {
public:
    explicit FirmwareWizardDriver(QWidget* owner = nullptr);
    ~FirmwareWizardDriver() override;

    bool Init(std::shared_ptr<clsZub> zub) override;
    void SetFile(Kpf::FileReading file) override;
    void GotoStep(int16_t step) override;
    int16_t Step() const override;
    bool UploadImageOnly() const override;
    void SetUploadImageOnly(bool imageOnly) override;
    void Advance() override;
    void SetUnattended() override;
    void ShowModeless() override;
    void ShowModal() override;
    bool UploadOK() const override;

private:
    QPointer<frmFirmwareWizard> wizard_;
};
