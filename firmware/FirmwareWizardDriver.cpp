/*
 * Passes the automated run's calls on to one wizard dialog, created with the driver and held
 * through a QPointer. Calls other than the destructor use that pointer untested, so they need the
 * wizard's owner to be alive.
 */
#include "FirmwareWizardDriver.h"

#include "frmFirmwareWizard.h"

FirmwareWizardDriver::FirmwareWizardDriver(QWidget* owner) : wizard_(new frmFirmwareWizard(owner)) {}

// The owner may have gone first and taken the wizard with it.
FirmwareWizardDriver::~FirmwareWizardDriver() {
    // The QPointer is null once the owner has destroyed the wizard, and deleting null does
    // nothing.
    delete wizard_.data();
}

bool FirmwareWizardDriver::Init(std::shared_ptr<clsZub> zub) {
    return wizard_->Init(std::move(zub));
}

void FirmwareWizardDriver::SetFile(Kpf::FileReading file) {
    wizard_->SetFile(std::move(file));
}

void FirmwareWizardDriver::GotoStep(int16_t step) {
    wizard_->GotoStep(step);
}

int16_t FirmwareWizardDriver::Step() const {
    return wizard_->Step();
}

bool FirmwareWizardDriver::UploadImageOnly() const {
    return wizard_->UploadImageOnly();
}

void FirmwareWizardDriver::SetUploadImageOnly(bool imageOnly) {
    wizard_->SetUploadImageOnly(imageOnly);
}

void FirmwareWizardDriver::Advance() {
    wizard_->Advance();
}

void FirmwareWizardDriver::SetUnattended() {
    wizard_->unattended = true;
}

void FirmwareWizardDriver::ShowModeless() {
    wizard_->setModal(false);
    wizard_->show();
}

void FirmwareWizardDriver::ShowModal() {
    // exec() makes the dialog modal, and Qt applies a modality change only to a hidden window.
    wizard_->hide();
    wizard_->exec();
}

bool FirmwareWizardDriver::UploadOK() const {
    return wizard_->m_boUploadOK;
}
