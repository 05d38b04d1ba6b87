#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class clsZub;

// What the main window's device list shows for a device and which buttons a selection enables, as
// pure functions of the device and the automation settings.
namespace DeviceList {

// Column heading that replaces the profile heading once a device is marked incompatible (spelled so).
inline const QString kCompatibilityHeading = QStringLiteral("Compatiblity Status");
inline const QString kIncompatibleCell = QStringLiteral("incompatible with firmware");

constexpr int kColumnCount = 5;
constexpr int kProfileColumn = 4;
// Small icons of the list: 1 a device in normal mode, 2 one in download mode.
constexpr int kIconNormal = 1;
constexpr int kIconDownload = 2;

// In automated mode only devices whose hardware fits the command line's firmware file are usable.
struct FirmwareFit {
    bool automationMode = false;
    int32_t imageHardwareId = 0;
    int32_t imageHardwareVersion = 0;

    // The automation settings as the command line left them.
    static FirmwareFit FromAutomationSettings();
    bool Fits(const clsZub& zub) const;
    // Outside automated mode every device is usable.
    bool Usable(const clsZub& zub) const { return !automationMode || Fits(zub); }
};

struct Row {
    QStringList cells; // MAC, name, IP status, quality, profile
    int icon = kIconNormal;
    // Drawn greyed and marked incompatible (automated mode, hardware does not fit).
    bool incompatible = false;
};

// "Profile <n>: <name>", the bare name when it is still the profile's default name (blanks and
// letter case aside), empty when the device reports no active profile.
QString ProfileCell(int16_t activeProfile, const QString& profileName);
Row RowFor(const clsZub& zub, const FirmwareFit& fit);

// "<n> Wireless Audio Adapters found", singular for exactly one device.
QString StatusLine(qsizetype deviceCount);

struct Buttons {
    bool configure = false;
    bool firmware = false;
};
// Buttons for the selected device; none selected (or not in the pool) enables neither.
Buttons ButtonsFor(const clsZub* selected, const FirmwareFit& fit);

} // namespace DeviceList
