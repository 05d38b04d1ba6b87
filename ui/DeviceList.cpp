/*
 * Works out a device's row text, icon and buttons from its fields and a FirmwareFit copy of the
 * automation settings. RowFor and ButtonsFor apply the same fit, so a device marked incompatible
 * also gets no buttons. No widget is touched here.
 */
#include "DeviceList.h"

#include "KpfHeader.h"
#include "basAutomation.h"
#include "basUtils.h"
#include "clsZub.h"

namespace DeviceList {

FirmwareFit FirmwareFit::FromAutomationSettings() {
    return {basAutomation::gAutomationMode, basAutomation::gImageHardwareID,
            basAutomation::gImageHardwareVersion};
}

bool FirmwareFit::Fits(const clsZub& zub) const {
    return Kpf::HardwareFits(imageHardwareId, imageHardwareVersion, zub.HardwareID, zub.HardwareVersion);
}

QString ProfileCell(int16_t activeProfile, const QString& profileName) {
    if (activeProfile < 0) {
        return {};
    }
    // With active profile 2, "profile 2" compacts to "profile2" and is shown alone, while "Office"
    // becomes "Profile 2: Office".
    QString compact = profileName;
    compact.remove(QLatin1Char(' '));
    if (compact.compare(QStringLiteral("Profile%1").arg(activeProfile), Qt::CaseInsensitive) == 0) {
        return profileName;
    }
    return QStringLiteral("Profile %1: %2").arg(activeProfile).arg(profileName);
}

Row RowFor(const clsZub& zub, const FirmwareFit& fit) {
    Row row;
    row.cells = {basUtils::FormatMac(zub.MAC), zub.Name, zub.GetIPStatus(), zub.GetRSSI(),
                 ProfileCell(zub.ActiveProfile, zub.ActiveProfileName)};
    row.icon = zub.IsInDownloadMode ? kIconDownload : kIconNormal;
    // This overwrites the profile cell, so the cells must be filled first.
    if (fit.automationMode && !fit.Fits(zub)) {
        row.incompatible = true;
        row.cells[kProfileColumn] = kIncompatibleCell;
    }
    return row;
}

QString StatusLine(qsizetype deviceCount) {
    QString line = QString::number(deviceCount) + QLatin1Char(' ') +
                   basUtils::LoadResStringWrapper(1018, QStringLiteral("Wireless Audio Adapters found"));
    const QString plural = basUtils::LoadResStringWrapper(1020, QStringLiteral("Adapters"));
    // Replacing an empty text would insert the singular around every character, hence the check on
    // the plural.
    if (deviceCount == 1 && !plural.isEmpty()) {
        line.replace(plural, basUtils::LoadResStringWrapper(1019, QStringLiteral("Adapter")),
                     Qt::CaseSensitive);
    }
    return line;
}

Buttons ButtonsFor(const clsZub* selected, const FirmwareFit& fit) {
    if (selected == nullptr || !fit.Usable(*selected)) {
        return {};
    }
    // Configuring needs normal mode; the firmware button stays enabled in download mode.
    return {!selected->IsInDownloadMode, true};
}

} // namespace DeviceList
