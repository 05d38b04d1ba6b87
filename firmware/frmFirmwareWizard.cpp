#include "frmFirmwareWizard.h"

#include "clsZub.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

struct frmFirmwareWizard::Controls {};

frmFirmwareWizard::frmFirmwareWizard(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFirmwareWizard"));
}

frmFirmwareWizard::~frmFirmwareWizard() = default;

void frmFirmwareWizard::SetUploadImageOnly(bool newVal) {
    m_boUploadImageOnly = newVal;
}
bool frmFirmwareWizard::Init(std::shared_ptr<clsZub> device) {
    m_SelectedZub = std::move(device);
    return false;
}
bool frmFirmwareWizard::InitEx(std::shared_ptr<clsZub> device, int32_t hPakwire) {
    m_SelectedZub = std::move(device);
    m_hPakwire = hPakwire;
    boPakwireOwner = false;
    return m_boUploadOK;
}
bool frmFirmwareWizard::VerifyKpfIntegrity(const QString&) {
    return true;
}
void frmFirmwareWizard::Advance() {
    cmdNext_Click();
}
void frmFirmwareWizard::GotoStep(int16_t) {}
QPushButton* frmFirmwareWizard::cmdHelp() {
    return nullptr;
}
QPushButton* frmFirmwareWizard::cmdCancel() {
    return nullptr;
}
QPushButton* frmFirmwareWizard::cmdPrevious() {
    return nullptr;
}
QPushButton* frmFirmwareWizard::cmdNext() {
    return nullptr;
}
QPushButton* frmFirmwareWizard::cmdFinish() {
    return nullptr;
}
QCheckBox* frmFirmwareWizard::chkOverrideHardwareCompatibility() {
    return nullptr;
}
QCheckBox* frmFirmwareWizard::cbUploadImageOnly() {
    return nullptr;
}
QProgressBar* frmFirmwareWizard::EraseBar() {
    return nullptr;
}
QProgressBar* frmFirmwareWizard::bar() {
    return nullptr;
}
QString frmFirmwareWizard::PageInFront() {
    return {};
}
QLabel* frmFirmwareWizard::Label(const char*) {
    return nullptr;
}
void frmFirmwareWizard::cmdNext_Click() {}
void frmFirmwareWizard::cmdPrevious_Click() {}
void frmFirmwareWizard::cmdCancel_Click() {}
void frmFirmwareWizard::cmdFinish_Click() {}
void frmFirmwareWizard::cmdHelp_Click() {}
void frmFirmwareWizard::cbUploadImageOnly_Click() {}
void frmFirmwareWizard::chkOverrideHardwareCompatibility_Click() {}
void frmFirmwareWizard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
}
void frmFirmwareWizard::keyReleaseEvent(QKeyEvent* event) {
    QDialog::keyReleaseEvent(event);
}
void frmFirmwareWizard::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
}
void frmFirmwareWizard::reject() {}
