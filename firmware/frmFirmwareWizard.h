#pragma once

#include "KpfHeader.h"
#include "KpfImage.h"
#include "basDebug.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class clsZub;

// The four-step firmware upload wizard: 1 the device and the choice of a file, 2 the confirmation
// with the file's and the device's firmware and the warnings, 3 the transfer, 4 the end. The object
// exists before its window: Init, InitEx's assignments, the public fields and UploadImageOnly (read)
// touch no control; GotoStep, SetUploadImageOnly, Advance and showing load the window first (the
// load shows step 1). After the window has closed the public fields keep their values.
class frmFirmwareWizard : public QDialog {
    Q_OBJECT
public:
    explicit frmFirmwareWizard(QWidget* parent = nullptr);
    ~frmFirmwareWizard() override;

    // Full path of the firmware file; "" while none is chosen and after a file was refused. SetFile
    // names it with its reading; a name set here alone is read when the confirmation step opens.
    QString m_strFileName;
    // The target device; set by Init and InitEx, released at unload.
    std::shared_ptr<clsZub> m_SelectedZub;
    // Result of the last transfer; False at every load.
    bool m_boUploadOK = false;
    // True when Init opened the device's adapter itself, so that unload closes it.
    bool boPakwireOwner = false;
    // True when no one is there to answer (the automated run's unattended upload): a device not seen
    // running what was sent after the upload is then only logged, since a box would wait for good.
    bool unattended = false;

    // Whether the file's configuration block is left out of the transfer. Writing ticks or clears
    // the engineering-mode box, whose handling then runs as for a click.
    bool UploadImageOnly() const { return m_boUploadImageOnly; }
    void SetUploadImageOnly(bool newVal);

    // Records the device and opens its adapter; true when the adapter is open. Neither builds nor
    // shows the window: the caller shows it.
    bool Init(std::shared_ptr<clsZub> device);
    // Records the device and a handle the caller holds open (and keeps open: unload leaves it),
    // shows the wizard modally and returns m_boUploadOK once it has closed.
    bool InitEx(std::shared_ptr<clsZub> device, int32_t hPakwire);
    // Names the file with the bytes of its one reading, which the confirmation step shows and decides
    // from and the transfer sends: a file named this way is not read again.
    void SetFile(Kpf::FileReading file);
    // True when the file's bytes are BAD (logged at ERROR through the wizard's log wrapper).
    bool VerifyKpfIntegrity(const Kpf::FileReading& file);
    // Exactly what pressing Next does.
    void Advance();
    // Shows step iStep (1 to 4); any other value only replaces the picture.
    void GotoStep(int16_t iStep);

    // State for callers and tests.
    int16_t Step() const { return m_iStep; }
    int32_t Pakwire() const { return m_hPakwire; }
    bool IsLoaded() const { return loaded_; }

    // The controls, by their names (the window is loaded first).
    QPushButton* cmdHelp();
    QPushButton* cmdCancel();
    QPushButton* cmdPrevious();
    QPushButton* cmdNext();
    QPushButton* cmdFinish();
    QCheckBox* chkOverrideHardwareCompatibility();
    QCheckBox* cbUploadImageOnly();
    QProgressBar* EraseBar();
    QProgressBar* bar();
    // The page in front: "fraStep1", "fraStep2", "fraUpload" or "fraStep3".
    QString PageInFront();
    QLabel* Label(const char* objectName);

    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdCancel_Click();
    void cmdFinish_Click();
    void cmdHelp_Click();
    void cbUploadImageOnly_Click();
    void chkOverrideHardwareCompatibility_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc presses Cancel (the window has no close box).
    void reject() override;

private:
    struct Controls;

    void EnsureLoaded();
    void Form_Load();
    void Form_Unload();
    void BuildControls();
    void ArrangeFrames();
    void ShowStep1();
    void ShowStep2();
    void ShowStep3();
    void ShowStep4();
    void ChooseFile();
    bool PerformDownload(const Kpf::FileReading& file);
    // The reading of the file m_strFileName names: the one held when it is of that name, else (a name
    // set without its reading) the file is read now, once.
    const Kpf::FileReading& Reading();
    void Unload();
    // The target device; a failure (error 91) when there is none.
    const clsZub& Zub() const;

    std::unique_ptr<Controls> ui_;
    // The one reading of the chosen file: made when the user chose it, or handed over by SetFile.
    Kpf::FileReading file_;
    QFont m_BoldFont;
    int16_t m_iStep = 0;
    int32_t m_hPakwire = 0;
    bool m_boUploadImageOnly = false;
    bool loaded_ = false;
    bool unloaded_ = false;
    // Step 3 runs the transfer: nothing may close the wizard under it.
    bool transferring_ = false;
    StatusDisplayer StatusDisplay{QStringLiteral("frmFirmwareWizard")};
};
