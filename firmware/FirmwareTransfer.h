#pragma once

#include "KpfHeader.h"
#include "KpfImage.h"
#include "basDebug.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class IProgressBar;
class clsZub;

// The upload of a firmware file to one device's loader, as the firmware wizard runs it in its third
// step: the bytes of the file's one reading checked once more (they are what is sent), the device
// brought into download mode, the erase awaited, the configuration block (unless image-only) and the
// main image sent frame by frame, the device's start awaited. Every box goes through the prompt seam
// and every wait through the link context, so the whole sequence runs over fakes on virtual time.
class FirmwareTransfer {
public:
    // A data frame carries FRAMEBODYSIZE + 1 bytes; the overall bar counts blocks in FRAMEBODYSIZE.
    static constexpr int32_t FRAMEBODYSIZE = 1449;
    static constexpr int64_t kDownloadModePauseMs = 3000;
    static constexpr int32_t kDownloadModeWaitMs = 30000;
    static constexpr int32_t kStartupWaitMs = 5000;
    static constexpr int kErasePollsPerBox = 15;
    static constexpr int kStartImageTries = 6;

    // bar: the overall progress; eraseBar: the erase poll and the start records' waits.
    FirmwareTransfer(std::shared_ptr<clsZub> zub, int32_t& hPakwire, IProgressBar& bar,
                     IProgressBar& eraseBar, const StatusDisplayer& display);

    // The configuration block is left out.
    bool uploadImageOnly = false;
    // A file that does not fit the device's hardware is sent all the same.
    bool overrideHardwareCompatibility = false;
    // Called when the sequence ends; false after an unexpected failure (Next stays disabled then).
    std::function<void(bool enableNext)> onEnd;
    // Someone is there to read a box. Without anyone (an unattended run), a device that is not seen
    // running what was sent after the upload is only logged: the run's status file and exit code say
    // it, and a box would wait for good.
    bool attended = true;

    // The whole sequence on the bytes of one reading of the file, which name it in messages; uploadOK
    // receives the result (left unchanged after an unexpected failure).
    bool PerformDownload(Kpf::FileReading file, bool& uploadOK);
    // The same for a file not read yet: it is read once (a file that cannot be read is an unexpected
    // failure), then as above.
    bool PerformDownload(const QString& strFilename, bool& uploadOK);

    bool SetZubInDownloadMode();
    bool WaitForErase();
    bool SendStartDownloadCNE(const KpfHeader& header);
    bool SendStartDownload(const KpfHeader& header);
    // Sends one block of the file's contents (as the transfer read and checked them) in data frames,
    // then the end-download request.
    bool SendImage(const KpfEntry& entry, std::span<const uint8_t> file);
    // True when the device answered; downloadFailed tells whether its answer reported a failure.
    bool SendEndDownload(bool& downloadFailed);
    bool SendStartImage();

    // The two start records, byte for byte as the loader reads them.
    static std::vector<uint8_t> StartRecord(const KpfHeader& header, bool cne);
    // Nothing to send: no main image, and no configuration block that is to be sent.
    static bool NothingToSend(const KpfHeader& header, bool imageOnly);
    // The overall bar's maximum for a file (a real number: blocks counted in FRAMEBODYSIZE).
    static double BarMaximum(const KpfHeader& header, bool imageOnly);
    // The configuration block goes data first, then its start record and a start-image command.
    static bool LoaderOrder(int32_t bootloaderId, int32_t bootloaderVersion);

    // The state the transfer reached: true once the device answered in download mode.
    bool ReachedDownloadMode() const { return inDownloadMode_; }
    // Why the last upload did not count, as the user is told: the device was not seen running what
    // was sent. "" when it counted, and after a failure before that check (its own box said why).
    const QString& Failure() const { return failure_; }

private:
    // Waits for the device's restart: true once it answers in normal mode and, when a main image was
    // sent, reports that image's firmware identifier and version; else one ERROR line saying what was
    // not seen.
    bool StartedWhatWasSent(const KpfHeader& header);
    // Logs what was not seen (after `where`, the wait that did not see it) and keeps it as the failure;
    // false.
    bool NotSeen(const QString& where, const QString& reason);
    bool SendStartRecord(const KpfHeader& header, bool cne);
    void BarStep();
    void SetBarValue(double value);
    // The box of a failure of the transfer: its text, critical, titled with the program's title.
    static void ShowFailure(const QString& text);
    void ShowRunTimeError(const QString& procedure);
    // After an unexpected failure of the sequence: logged, said in a box, Next left disabled.
    bool EndAfterUnexpectedFailure();
    QString ExpectedLabel() const;

    std::shared_ptr<clsZub> zub_;
    int32_t& hPakwire_;
    IProgressBar& bar_;
    IProgressBar& eraseBar_;
    const StatusDisplayer& StatusDisplay;
    double barMax_ = 2;
    bool inDownloadMode_ = false;
    QString failure_;
};
