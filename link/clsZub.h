#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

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
};
