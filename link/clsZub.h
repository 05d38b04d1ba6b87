#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class IProgressBar;
class clsSnapResponse;

// One device found on the local segment, as its discovery answer (and the read of its profile names)
// described it.
class clsZub {
public:
    QString Name;
    // 12 upper-case hex digits, no separators: the key in every pool and every command's destination.
    QString MAC = QStringLiteral("      ");
    int16_t ActiveProfile = 0;
    QString ActiveProfileName;
    int16_t Rssi = 0;
    QString IpAddr;
    bool IsInDownloadMode = false;
    // Description of the PC adapter the device answered through; senders open that adapter by it.
    QString NICName;
    bool AutoIPBusy = false;
    // Highest profile number (0..8): the device has profiles 0..NumProfiles.
    int32_t NumProfiles = 0;
    // Item i names profile i.
    QStringList ProfileName;
    int16_t ProtocolVersion = 0;
    int32_t BootloaderID = 0;
    int32_t BootloaderVersion = 0;
    int32_t HardwareID = 0;
    int32_t HardwareVersion = 0;
    bool IsFirmwareIdValid = false;
    bool IsBootloaderIdValid = false;
    int32_t FirmwareID = 0;
    int32_t FirmwareVersion = 0;
    QString FirmwareDate;
    QString FirmwareTime;
    // Set by a dialog to end a running wait early; the waits never clear it.
    bool CancelWait = false;

    // Text of the device list's address column.
    QString GetIPStatus() const;
    QString GetDownloadMode() const;
    // Signal-quality word for Rssi.
    QString GetRSSI() const;

    // Waits until the device answers a search in download mode (its loader runs) or in normal mode,
    // through hNIC, or through the device's own adapter when hNIC is -1 (opened and closed here, and
    // the caller's variable set back to -1). Polls every 500 ms until TimeoutMs, CancelWait or the
    // program's end. WaitForStartup hands the answer that found the device to `seen` (when given), so
    // that the caller can read what the device reports about itself after its restart.
    bool WaitForDownloadMode(int32_t& hNIC, int32_t TimeoutMs);
    bool WaitForStartup(int32_t& hNIC, int32_t TimeoutMs, clsSnapResponse* seen = nullptr);
    // Sweeps every adapter of the adapter pool until the device answers in normal mode: 0, with
    // NICName set to the adapter it answered on; -1 after lngTimeoutMs, on CancelWait or at the
    // program's end.
    int32_t WaitForZubReboot(int32_t lngTimeoutMs, IProgressBar* bar);

private:
    bool WaitForBoot(int32_t& hNIC, int32_t TimeoutMs, bool wantDownload, bool wantNormal,
                     clsSnapResponse* seen);
};
