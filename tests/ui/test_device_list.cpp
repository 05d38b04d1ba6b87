// What the device list shows for a device, the status line and the buttons a selection enables.
#include "DeviceList.h"
#include "clsZub.h"

#include <gtest/gtest.h>

namespace {
// Builds a device with text for each column of the list. The default hardware, 0x1234 version 2,
// fits the firmware limits used in the automated cases, so a test passes only the arguments it is
// about.
clsZub Device(bool download = false, int32_t hardwareId = 0x1234, int32_t hardwareVersion = 2) {
    clsZub zub;
    zub.MAC = QStringLiteral("02AA00000001");
    zub.Name = QStringLiteral("Kitchen");
    zub.IpAddr = QStringLiteral("10.0.0.42");
    zub.Rssi = 20;
    zub.ActiveProfile = 1;
    zub.ActiveProfileName = QStringLiteral("Home");
    zub.IsInDownloadMode = download;
    zub.HardwareID = hardwareId;
    zub.HardwareVersion = hardwareVersion;
    return zub;
}

// Fit for the cases outside automated mode. Rows made with it keep their profile text, and even
// hardware 0x4321 is not marked as incompatible.
const DeviceList::FirmwareFit kInteractive{};
} // namespace

TEST(DeviceList, ProfileCellShowsTheDefaultNameAloneAndOtherNamesWithTheNumber) {
    struct Case {
        int16_t profile;
        const char* name;
        const char* cell;
    };
    // The name stands alone when it is just the word Profile and the same number, ignoring case
    // and spaces, and it is then shown exactly as received: " PROFILE  3 " keeps its spaces.
    // "Profile 3" on profile 2 is not that default, so it becomes "Profile 2: Profile 3", and a
    // trailing x also makes a name count as custom. Profile -1 empties the cell even when a name
    // is present, while 0 is an ordinary number whose empty name still leaves the colon and space.
    for (const Case c :
         {Case{-1, "Home", ""}, Case{3, "Profile 3", "Profile 3"}, Case{3, "profile3", "profile3"},
          Case{3, " PROFILE  3 ", " PROFILE  3 "}, Case{3, "Kitchen", "Profile 3: Kitchen"},
          Case{2, "Profile 3", "Profile 2: Profile 3"}, Case{0, "", "Profile 0: "},
          Case{1, "Profile 1x", "Profile 1: Profile 1x"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceList::ProfileCell(c.profile, QString::fromUtf8(c.name)), QString::fromUtf8(c.cell));
    }
}

TEST(DeviceList, RowsForNormalDownloadModeAndMissingFields) {
    const DeviceList::Row normal = DeviceList::RowFor(Device(), kInteractive);
    // The order of the cells matters, because other checks pick them by index. The MAC gains its
    // colons here, and an Rssi of 20 reads as "Good".
    EXPECT_EQ(normal.cells,
              QStringList({"02:AA:00:00:00:01", "Kitchen", "10.0.0.42", "Good", "Profile 1: Home"}));
    EXPECT_EQ(normal.icon, DeviceList::kIconNormal);
    EXPECT_FALSE(normal.incompatible);

    const DeviceList::Row loader = DeviceList::RowFor(Device(true), kInteractive);
    // Download mode takes over the address cell, although the device still carries 10.0.0.42.
    EXPECT_EQ(loader.cells[2], "DOWNLOAD MODE!");
    EXPECT_EQ(loader.icon, DeviceList::kIconDownload);

    // What discovery leaves when a device sends none of its optional fields.
    clsZub bare;
    bare.MAC = QStringLiteral("02AA00000009");
    bare.Name = QString();
    bare.ActiveProfile = -1;
    bare.Rssi = -1;
    bare.IpAddr = QStringLiteral("0.0.0.0");
    const DeviceList::Row missing = DeviceList::RowFor(bare, kInteractive);
    EXPECT_EQ(missing.cells,
              QStringList({"02:AA:00:00:00:09", "", "Invalid IP address", "Not applicable", ""}));
}

TEST(DeviceList, DeviceNamesStayAsTheDeviceSentThem) {
    clsZub zub = Device();
    // The cell carries the characters unchanged, neither escaped nor stripped, so showing them as
    // plain text is up to whatever displays the cell.
    zub.Name = QStringLiteral("<b>Den</b>");
    EXPECT_EQ(DeviceList::RowFor(zub, kInteractive).cells[1], "<b>Den</b>");
}

TEST(DeviceList, StatusLineIsSingularForExactlyOneDevice) {
    // Zero takes the plural as well, so the singular depends on equality with 1.
    EXPECT_EQ(DeviceList::StatusLine(0), "0 Wireless Audio Adapters found");
    EXPECT_EQ(DeviceList::StatusLine(1), "1 Wireless Audio Adapter found");
    EXPECT_EQ(DeviceList::StatusLine(2), "2 Wireless Audio Adapters found");
}

TEST(DeviceList, AutomatedModeMarksDevicesWhoseHardwareDoesNotFit) {
    const DeviceList::FirmwareFit fit{true, 0x1234, 3};
    struct Case {
        int32_t hardwareId;
        int32_t hardwareVersion;
        bool fits;
    };
    // The identifier must be equal and the version may not exceed the one in the fit: with a limit
    // of 3, versions 3 and 2 pass and 4 fails. Version 1 does not help 0x4321, and -1 fails on its
    // identifier although it is below the limit.
    for (const Case c : {Case{0x1234, 3, true}, Case{0x1234, 2, true}, Case{0x1234, 4, false},
                         Case{0x4321, 1, false}, Case{-1, -1, false}}) {
        SCOPED_TRACE(testing::Message() << c.hardwareId << " v" << c.hardwareVersion);
        const DeviceList::Row row = DeviceList::RowFor(Device(false, c.hardwareId, c.hardwareVersion), fit);
        EXPECT_EQ(row.incompatible, !c.fits);
        // The warning replaces the profile text in the same column, so an incompatible row does
        // not show its profile.
        EXPECT_EQ(row.cells[DeviceList::kProfileColumn],
                  c.fits ? "Profile 1: Home" : "incompatible with firmware");
    }
    // Without a firmware file read from the command line nothing with a hardware identifier fits.
    EXPECT_TRUE(DeviceList::RowFor(Device(), DeviceList::FirmwareFit{true, 0, 0}).incompatible);
    EXPECT_FALSE(DeviceList::RowFor(Device(false, 0x4321), kInteractive).incompatible);
}

TEST(DeviceList, ButtonsFollowTheSelectedDevice) {
    const clsZub normal = Device();
    const clsZub loader = Device(true);
    const clsZub other = Device(false, 0x4321);
    const DeviceList::FirmwareFit automated{true, 0x1234, 2};
    struct Case {
        const char* what;
        // Points at the local devices above, which must outlive the table; null stands for no
        // selection.
        const clsZub* selected;
        DeviceList::FirmwareFit fit;
        bool configure;
        bool firmware;
    };
    // Configuring needs a device in normal mode, while firmware loading is also open to one in
    // download mode. A device that does not fit loses both buttons in automated mode. The limit
    // here is version 2, equal to the device's own, so the fitting cases also cover the inclusive
    // boundary.
    for (const Case& c : {Case{"nothing selected", nullptr, kInteractive, false, false},
                          Case{"normal mode", &normal, kInteractive, true, true},
                          Case{"download mode", &loader, kInteractive, false, true},
                          Case{"automated, fits", &normal, automated, true, true},
                          Case{"automated, fits, download mode", &loader, automated, false, true},
                          Case{"automated, does not fit", &other, automated, false, false}}) {
        SCOPED_TRACE(c.what);
        const DeviceList::Buttons buttons = DeviceList::ButtonsFor(c.selected, c.fit);
        EXPECT_EQ(buttons.configure, c.configure);
        EXPECT_EQ(buttons.firmware, c.firmware);
    }
}
