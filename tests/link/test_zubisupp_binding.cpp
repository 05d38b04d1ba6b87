// The production binding of libzubisupp.so: its export list, and how a missing library surfaces.
#include "ExportedNames.h"
#include "IAdapterAccess.h"
#include "LinkContext.h"
#include "LogCapture.h"
#include "OwnNetNamespace.h"
#include "ProgramFolder.h"
#include "VirtualClock.h"
#include "basDebug.h"
#include "clsNICpool.h"
#include "modNdis.h"
#include "zubisupp.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {
// Exercises the real libzubisupp.so through ZubisuppLibrary: its exported names, its answers to
// bad indexes, the log when it cannot be loaded, and the adapter list it makes from real
// interfaces. The set comparison here fails for an extra export as well as for a missing one. The
// interface tests run in a network namespace of their own, where shell helpers create and delete
// veth pairs. After a change, Listed scans again and returns the names in index order, and IndexOf
// finds an interface's index in that result.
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

// The library's functions return 0 for failure and another value for success, so the checks
// compare with 0 and not with a particular result.
TEST(ZubisuppBinding, AnswersFromTheProgramFolder) {
    ZubisuppLibrary library;
    EXPECT_NE(library.GetVersion(), 0);
    int32_t count = -1;
    EXPECT_NE(library.ScanForEthernetAdapters(&count, 0), 0);
    // The machine running this may have no adapter at all, so 0 is a valid count; the starting
    // value of -1 shows that the scan wrote one.
    EXPECT_GE(count, 0);
    // An index the list never handed out fails without touching anything.
    std::array<char, 1025> buffer{};
    // Counted from the end of the list, so the index is out of range however many adapters the
    // machine has.
    EXPECT_EQ(library.GetAdapterDesc(count + 5, buffer.data(), 1024), 0);
    EXPECT_EQ(library.OpenAdapter(-1), 0);
    EXPECT_EQ(library.SendRawPacket(count + 5, 14, reinterpret_cast<const uint8_t*>(buffer.data())), 0);
}

TEST(ZubisuppBinding, MissingLibraryFailsTheCallAndTheCallerLogsIt) {
    // A program folder with the utility library (the log routine needs it) but no libzubisupp.so.
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(ProgramFolder::File(QStringLiteral("libzubi_utils.so")),
                            folder.filePath(QStringLiteral("libzubi_utils.so"))));
    // Has to be set before the library is first used below, so that the lookup goes to the folder
    // without it.
    ProgramFolder::OverrideForTesting(folder.path());
    LogCapture log;
    auto clock = std::make_shared<VirtualClock>();
    // The virtual clock is passed both for telling the time and for pausing, so a retry would not
    // hold up the test.
    LinkContext context(std::make_shared<ZubisuppLibrary>(), clock, clock,
                        std::make_shared<CountingEventPump>());
    ScopedLinkContext scope(context);
    // The load failure does not escape to the caller: it is logged with the routine's name, and
    // the build reports an empty pool.
    EXPECT_EQ(context.gNicPool().BuildNicPool(), 0);
    // The folder is a setting of the whole process, so it is put back at once, before any check
    // and before the temporary folder goes away.
    ProgramFolder::OverrideForTesting(QString());
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("Error #53: ")), 1) << log.Dump().toStdString();
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral(" in GetNumAdapters")), 1);
    int32_t h = 0;
    // The failed scan counted no adapters, so there is nothing to find, and the handle is set to
    // -1 as after any failed open.
    EXPECT_FALSE(modNdis::OpenNdisDeviceByDesc(h, QStringLiteral("eth0")));
    EXPECT_EQ(h, -1);
}
} // namespace

namespace {
// Runs a shell script in this process's namespace; its output when it fails.
std::optional<QString> Shell(const QString& script) {
    // An empty result means success, so callers compare with nullopt, and a failed comparison
    // prints the script and its output.
    QProcess shell;
    // Error output is merged in, because ip reports there why a command was refused.
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    // The exit code has a meaning only after a normal exit, so a crashed shell is tested for
    // first. The wait ends after 60 seconds.
    if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit ||
        shell.exitCode() != 0) {
        return script + QStringLiteral(": ") + QString::fromLocal8Bit(shell.readAll());
    }
    return std::nullopt;
}

// Makes veth pairs <prefix>a<i> and <prefix>b<i> for i from 0 to pairs-1.
std::optional<QString> MakePairs(const QString& prefix, int pairs) {
    QString commands;
    for (int i = 0; i < pairs; ++i) {
        // The first arg fills both places marked %1 and the second those marked %2: prefix "x"
        // with i = 3 gives xa3 with the peer xb3.
        commands += QStringLiteral("link add %1a%2 type veth peer name %1b%2\n").arg(prefix).arg(i);
    }
    // One ip process handles the whole batch. The commands stand in single quotes as printf's
    // format, so a prefix must contain no quote, percent sign or backslash.
    return Shell(QStringLiteral("printf '%1' | ip -batch -").arg(commands));
}

std::optional<QString> DeletePairs(const QString& prefix, int pairs) {
    QString commands;
    for (int i = 0; i < pairs; ++i) {
        // Naming one end is enough: the kernel removes a veth interface together with its peer.
        commands += QStringLiteral("link del %1a%2\n").arg(prefix).arg(i);
    }
    return Shell(QStringLiteral("printf '%1' | ip -batch -").arg(commands));
}

// The adapter list as the library numbers it.
std::vector<std::string> Listed(ZubisuppLibrary& library) {
    int32_t count = 0;
    EXPECT_NE(library.ScanForEthernetAdapters(&count, 1), 0);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        // Linux interface names have at most 15 characters, so 64 bytes leave ample space.
        std::array<char, 64> buffer{};
        EXPECT_NE(library.GetAdapterDesc(i, buffer.data(), static_cast<int32_t>(buffer.size())), 0);
        names.emplace_back(buffer.data());
    }
    return names;
}

int32_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int32_t>(at - names.begin());
}

TEST(ZubisuppAdapters, ComeFromTheProcesssOwnNetworkNamespace) {
    bool inside = false;
    // The full name is passed so that this same test can be run again inside the namespace; the
    // outer run leaves the flag false and returns.
    OwnNetNamespace::RunTestInside("ZubisuppAdapters.ComeFromTheProcesssOwnNetworkNamespace", inside);
    if (!inside) {
        return;
    }
    ZubisuppLibrary library;
    // Loopback only here, whatever /sys/class/net (the mount's namespace) shows.
    EXPECT_EQ(Listed(library), std::vector<std::string>{});

    // The address is set by hand so that the MAC read below has a known value to be compared with.
    ASSERT_EQ(Shell(QStringLiteral("ip link add zns1 type veth peer name zns0 && "
                                   "ip link set zns0 address 02:00:00:00:00:10")),
              std::nullopt);
    const std::vector<std::string> names = Listed(library);
    ASSERT_EQ(names, (std::vector<std::string>{"zns0", "zns1"}));
    std::array<uint8_t, 6> mac{};
    ASSERT_NE(library.GetAdapterMacAddress(0, mac.data()), 0);
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x02, 0, 0, 0, 0, 0x10}));
    int32_t flag = -1;
    ASSERT_NE(library.IsWlanAdapter(0, &flag), 0);
    EXPECT_EQ(flag, 0);
    int32_t status = 0;
    ASSERT_NE(library.IsAdapterConnected(0, &status), 0);
    // New links start out down, so no carrier is expected yet.
    EXPECT_EQ(status, ZUBISUPP_DISCONNECTED);
    // Both ends up: a carrier, once the kernel has noted the new state.
    ASSERT_EQ(Shell(QStringLiteral("ip link set zns0 up && ip link set zns1 up")), std::nullopt);
    // The kernel reports the carrier with some delay, so this waits in real time, up to 50 times
    // 100 ms, and stops as soon as the state is reached.
    for (int i = 0; i < 50 && status != ZUBISUPP_CONNECTED; ++i) {
        QThread::msleep(100);
        ASSERT_NE(library.IsAdapterConnected(0, &status), 0);
    }
    EXPECT_EQ(status, ZUBISUPP_CONNECTED);
}

TEST(ZubisuppAdapters, ListHasNoCapAndAReturningInterfaceKeepsItsIndex) {
    bool inside = false;
    OwnNetNamespace::RunTestInside("ZubisuppAdapters.ListHasNoCapAndAReturningInterfaceKeepsItsIndex",
                                   inside);
    if (!inside) {
        return;
    }
    ZubisuppLibrary library;
    // Interfaces that come and go, as containers and virtual machines make them: 120 names in all.
    ASSERT_EQ(MakePairs(QStringLiteral("x"), 20), std::nullopt);
    // The scan matters as much as the result: it is what makes the library note the x interfaces
    // before they are deleted.
    const std::vector<std::string> first = Listed(library);
    ASSERT_EQ(first.size(), 40u);
    const int32_t x5 = IndexOf(first, "xa5");
    ASSERT_GE(x5, 0);
    // The first round replaces x by y and the second y by z, with a scan after each, so that each
    // set is seen while it exists.
    for (const QString& prefix : {QStringLiteral("x"), QStringLiteral("y")}) {
        ASSERT_EQ(DeletePairs(prefix, 20), std::nullopt);
        const QString next = prefix == QLatin1String("x") ? QStringLiteral("y") : QStringLiteral("z");
        ASSERT_EQ(MakePairs(next, 20), std::nullopt);
        Listed(library);
    }
    const std::vector<std::string> all = Listed(library);
    // Three sets of 20 pairs make 120 names, although 40 interfaces exist at this moment: those
    // that went away keep their entries, and with them their indexes.
    EXPECT_EQ(all.size(), 120u);
    for (const char* name : {"ya0", "yb19", "za0", "zb19"}) {
        EXPECT_GE(IndexOf(all, name), 0) << name;
    }
    ASSERT_EQ(DeletePairs(QStringLiteral("z"), 20), std::nullopt);
    ASSERT_EQ(Shell(QStringLiteral("ip link add xa5 type veth peer name xb5 && "
                                   "ip link set xa5 address 02:00:00:00:00:05")),
              std::nullopt);
    const std::vector<std::string> after = Listed(library);
    // Both returning names were already listed, so the list does not grow.
    EXPECT_EQ(after.size(), 120u);
    EXPECT_EQ(IndexOf(after, "xa5"), x5);
    std::array<uint8_t, 6> mac{};
    // The new address under the old index shows that the entry now stands for the interface just
    // created and does not repeat what was known of the deleted one.
    ASSERT_NE(library.GetAdapterMacAddress(x5, mac.data()), 0);
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x02, 0, 0, 0, 0, 0x05}));
}
} // namespace
