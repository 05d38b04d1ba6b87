// The production binding of libzubisupp.so: its export list, and how a missing library surfaces.
#include "ExportedNames.h"
#include "IAdapterAccess.h"
#include "LinkContext.h"
#include "LogCapture.h"
#include "ProgramFolder.h"
#include "VirtualClock.h"
#include "basDebug.h"
#include "clsNICpool.h"
#include "modNdis.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
TEST(ZubisuppExports, AreExactlyTheAdapterAccessFunctions) {
    const auto names = ExportedNames(ZubisuppLibrary::LibraryPath().toStdString());
    ASSERT_TRUE(names.has_value());
    const std::set<std::string> expected = {
        "ZUBISUPP_GetVersion", "ZUBISUPP_ScanForEthernetAdapters", "ZUBISUPP_GetAdapterDesc",
        "ZUBISUPP_GetAdapterName", "ZUBISUPP_GetAdapterMacAddress", "ZUBISUPP_IsAdapterConnected",
        "ZUBISUPP_HasAdapterIP", "ZUBISUPP_IsWlanAdapter", "ZUBISUPP_GetSSID", "ZUBISUPP_OpenAdapter",
        "ZUBISUPP_CloseAdapter", "ZUBISUPP_SendRawPacket", "ZUBISUPP_ReceiveRawPacket", "ZUBISUPP_IsOpen",
        "ZUBISUPP_SetOid", "ZUBISUPP_GetOid", "ZUBISUPP_GetEncryptionStatus", "ZUBISUPP_SetEncryptionStatus",
        "ZUBISUPP_GetInfrastructureMode", "ZUBISUPP_GetAuthenticationMode", "ZUBISUPP_SetAuthenticationMode",
        "ZUBISUPP_SetWEP", "ZUBISUPP_SetSSID", "ZUBISUPP_IsWindowsXP",
        // Our own: the read loop sleeps in it instead of spinning.
        "ZUBISUPP_WaitForFrame"};
    EXPECT_EQ(*names, expected);
}

TEST(ZubisuppBinding, AnswersFromTheProgramFolder) {
    ZubisuppLibrary library;
    EXPECT_NE(library.GetVersion(), 0);
    int32_t count = -1;
    EXPECT_NE(library.ScanForEthernetAdapters(&count, 0), 0);
    EXPECT_GE(count, 0);
    // An index the list never handed out fails without touching anything.
    std::array<char, 1025> buffer{};
    EXPECT_EQ(library.GetAdapterDesc(count + 5, buffer.data(), 1024), 0);
    EXPECT_EQ(library.OpenAdapter(-1), 0);
    EXPECT_EQ(library.SendRawPacket(count + 5, 14, reinterpret_cast<const uint8_t*>(buffer.data())), 0);
}

TEST(ZubisuppBinding, MissingLibraryFailsTheCallAndTheCallerLogsIt) {
    // A program folder with the utility library (the log routine needs it) but no libzubisupp.so.
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(ProgramFolder::File(QStringLiteral("libzubi_utils.so")),
                            folder.filePath(QStringLiteral("libzubi_utils.so"))));
    ProgramFolder::OverrideForTesting(folder.path());
    LogCapture log;
    auto clock = std::make_shared<VirtualClock>();
    LinkContext context(std::make_shared<ZubisuppLibrary>(), clock, clock,
                        std::make_shared<CountingEventPump>());
    ScopedLinkContext scope(context);
    EXPECT_EQ(context.gNicPool().BuildNicPool(), 0);
    ProgramFolder::OverrideForTesting(QString());
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("Error #53: ")), 1) << log.Dump().toStdString();
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral(" in GetNumAdapters")), 1);
    int32_t h = 0;
    EXPECT_FALSE(modNdis::OpenNdisDeviceByDesc(h, QStringLiteral("eth0")));
    EXPECT_EQ(h, -1);
}
} // namespace
