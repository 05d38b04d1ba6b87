// End to end over a real veth pair, on the real clock: the IP configuration wizard writes static
// settings into a zubisim device and verifies them with a ping that a host beside the PC answers,
// never pinging the PC's own address; the add-device wizard finds a device that joins the segment after the
// device pool was filled, writes its settings and finds it again.
#include "RealLink.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "UserPrompt.h"
#include "VethSegment.h"
#include "basUtils.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsZub.h"
#include "frmAddByInfrastructureWizard.h"
#include "frmIPWizard.h"
#include "modSNAP.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
// Runs the named test inside the PC namespace of a fresh segment with these simulated devices, and
// with an echo host beside the PC when asked; inside is true when the caller is that re-run and must
// do the work.
void RunOverVeth(const char* prefix, const char* testName, const QStringList& devices, bool& inside,
                 bool withEchoHost = false) {
    inside = VethSegment::InPcNamespace();
    if (inside) {
        return;
    }
    VethSegment segment(QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(getpid()));
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    auto failed = segment.StartSimulator(devices);
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    EchoHost echoHost;
    if (withEchoHost) {
        const std::optional<QString> noHost = echoHost.Up(segment.PcNamespace());
        ASSERT_FALSE(noHost.has_value()) << noHost->toStdString();
    }
    QString output;
    EXPECT_EQ(segment.RunInPcNamespace(QString::fromLatin1(testName), output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

QString Text(int id) {
    return basUtils::LoadResStringWrapper(id);
}

// The simulated device with this address at the far end of the segment, as discovery would list it.
clsZub DeviceOnTheSegment(const QString& mac) {
    clsZub zub;
    zub.MAC = mac;
    zub.NICName = QStringLiteral("veth-pc");
    zub.ProtocolVersion = PROTOCOL_V8;
    return zub;
}

TEST(WizardsOverVeth, IPWizardWritesStaticSettingsAndPingsTheAddress) {
    bool inside = false;
    RunOverVeth("zubiw", "WizardsOverVeth.IPWizardWritesStaticSettingsAndPingsTheAddress",
                {QStringLiteral("02AA00000031,autoip=2")}, inside, true);
    if (!inside) {
        return;
    }
    RealLink link;
    // The segment's end and the echo host's.
    ASSERT_EQ(link.context.gNicPool().BuildNicPool(), 2) << link.log.Dump().toStdString();
    clsZub zub = DeviceOnTheSegment(QStringLiteral("02AA00000031"));

    frmIPWizard wizard(zub);
    QStringList pinged;
    wizard.pingDevice = [&pinged](const QString& address) {
        pinged << address;
        return modSNAP::PingDevice(address);
    };
    wizard.Form_Load();
    ASSERT_TRUE(wizard.cbDHCP()->isChecked()) << "read from the device: " << link.log.Dump().toStdString();
    const auto sendStatic = [&wizard](const QString& address) {
        wizard.btManual()->setChecked(true);
        wizard.cbDHCP()->setChecked(false);
        wizard.ebIPAddress()->setText(address);
        wizard.ebNetmask()->setText(QStringLiteral("255.255.255.0"));
        wizard.ebGateway()->setText(QStringLiteral("10.77.0.254"));
        wizard.ebDNS1()->setText(QStringLiteral("10.77.0.254"));
        wizard.ebDNS2()->setText(QStringLiteral("10.77.0.253"));
        ASSERT_TRUE(wizard.cmdNext()->isEnabled());
        wizard.cmdNext()->click();
    };
    struct Case {
        const char* address;
        int result;
        bool pinged;
    };
    const Case cases[] = {
        // The PC side's own address: the PC would answer the echo itself.
        {"10.77.0.1", 3321, false},
        // A host beside the PC answers.
        {EchoHost::kAddress, 3322, true},
        // The simulator's side ignores echo requests: its address is set, but cannot be pinged.
        {"10.77.0.2", 3323, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        pinged.clear();
        sendStatic(QString::fromLatin1(c.address));
        EXPECT_EQ(wizard.lbResult()->text(), Text(c.result)) << link.log.Dump().toStdString();
        EXPECT_EQ(pinged, c.pinged ? QStringList{QString::fromLatin1(c.address)} : QStringList());
        EXPECT_TRUE(UserPrompt::History().empty());

        // Previous reads the device again: it keeps the static settings.
        wizard.cmdPrevious()->click();
        EXPECT_FALSE(wizard.cbDHCP()->isChecked());
        EXPECT_EQ(wizard.ebIPAddress()->text(), QString::fromLatin1(c.address));
        EXPECT_EQ(wizard.ebDNS2()->text(), QStringLiteral("10.77.0.253"));
    }
}

// A device that keeps answering "busy" after the write: the verification polls it at most five times a
// second, whatever its answers, and logs the run of identical answers once instead of a poll's lines
// every time, so the status log keeps what it held before.
TEST(WizardsOverVeth, IPWizardVerificationPacesItsPollsAndLogsRepeatedAnswersOnce) {
    constexpr int kBusyPolls = 25;
    bool inside = false;
    RunOverVeth("zubiy", "WizardsOverVeth.IPWizardVerificationPacesItsPollsAndLogsRepeatedAnswersOnce",
                {QStringLiteral("02AA00000033,autoip=%1").arg(kBusyPolls)}, inside);
    if (!inside) {
        return;
    }
    RealLink link;
    ASSERT_EQ(link.context.gNicPool().BuildNicPool(), 1) << link.log.Dump().toStdString();
    clsZub zub = DeviceOnTheSegment(QStringLiteral("02AA00000033"));
    frmIPWizard wizard(zub);
    QStringList pinged;
    wizard.pingDevice = [&pinged](const QString& address) {
        pinged << address;
        return false;
    };
    wizard.Form_Load();
    ASSERT_TRUE(wizard.cmdNext()->isEnabled());
    // The lines the status log takes (TRACE and above) from the write on.
    const auto statusLogLines = [&link] {
        return std::count_if(link.log.lines.begin(), link.log.lines.end(),
                             [](const LogRecorder::Line& line) { return line.level >= basDebug::TRACE; });
    };
    const auto before = statusLogLines();
    QElapsedTimer verifying;
    verifying.start();
    wizard.cmdNext()->click(); // Automatic: DHCP
    const qint64 elapsedMs = verifying.elapsed();
    const auto logged = statusLogLines() - before;
    std::printf(
        "verification of a device busy for %d polls: %lld ms, %lld status-log lines (%.0f a minute)\n",
        kBusyPolls, static_cast<long long>(elapsedMs), static_cast<long long>(logged),
        logged * 60000.0 / std::max<qint64>(elapsedMs, 1));
    EXPECT_EQ(wizard.lbResult()->text(), Text(3323)) << link.log.Dump().toStdString();
    EXPECT_EQ(pinged, QStringList{QStringLiteral("10.0.0.99")});
    EXPECT_GE(elapsedMs, kBusyPolls * 200) << "the busy answers came back to back";
    // The write's lines, the restart's unanswered sends, and one answer of each kind.
    EXPECT_LE(logged, 30) << link.log.Dump().toStdString();
}

TEST(WizardsOverVeth, AddDeviceWizardFindsTheNewDeviceAndWritesItsSettings) {
    bool inside = false;
    RunOverVeth("zubia", "WizardsOverVeth.AddDeviceWizardFindsTheNewDeviceAndWritesItsSettings",
                {QStringLiteral("02AA00000041,name=Kitchen"), QStringLiteral("02AA00000042,appear=9000")},
                inside);
    if (!inside) {
        return;
    }
    RealLink link;
    ASSERT_EQ(link.context.gNicPool().BuildNicPool(), 1) << link.log.Dump().toStdString();
    // The pool as the main window's discovery leaves it, before the new device is on the segment.
    clsDiscover discover;
    auto found = std::make_shared<clsZubPool>();
    MemoryProgressBar bar;
    MemoryLabelCaption label;
    ASSERT_TRUE(discover.DiscoverAllZubs(PROTOCOL_V8, found, &bar, &label, 2));
    ASSERT_EQ(found->colZub.size(), 1u) << link.log.Dump().toStdString();
    for (const auto& zub : found->colZub) {
        link.context.gZubPool().Add(zub);
    }

    // However long this side took to start, the search may be asked to run again until the device
    // has joined.
    UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
    UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
    frmAddByInfrastructureWizard wizard;
    ASSERT_TRUE(wizard.OpenLink(QStringLiteral("veth-pc"), PROTOCOL_V8));
    wizard.Form_Load();
    wizard.cmdNext()->click();
    wizard.ebSSID()->setText(QStringLiteral("HomeNet"));
    wizard.btWEPenabled()->setChecked(true);
    wizard.ebWEPKey()->setText(QStringLiteral("abcde"));
    while (wizard.CurrentStep() < 8 && wizard.cmdNext()->isEnabled()) {
        wizard.cmdNext()->click();
    }
    ASSERT_EQ(wizard.CurrentStep(), 8)
        << wizard.lbResult()->text().toStdString() << link.log.Dump().toStdString();
    EXPECT_EQ(wizard.lbResult()->text(), Text(3164)) << link.log.Dump().toStdString();
    ASSERT_NE(wizard.AddedZub(), nullptr);
    EXPECT_EQ(wizard.AddedZub()->MAC, QStringLiteral("02AA00000042"));
    for (const UserPrompt::Asked& asked : UserPrompt::History()) {
        EXPECT_EQ(asked.request.text, Text(3148)) << "only the question to search again";
    }
    wizard.cmdNext()->click();
    wizard.cmdFinish()->click();
    EXPECT_EQ(wizard.LinkHandle(), -1);

    // The device holds the settings in profile 1.
    clsZub& added = *wizard.AddedZub();
    clsPayload read;
    read.mProtocolVersion = PROTOCOL_V8;
    read.AddWord(RID_PROFILE_SELECT, 1);
    read.AddRID(RID_SSID);
    read.AddRID(RID_WEP_ENABLED);
    clsSnapCommand command;
    command.ProtocolVersion = PROTOCOL_V8;
    clsSnapResponse answer;
    ASSERT_TRUE(command.SendEx2(added, read, FRAME_READ, answer, nullptr)) << link.log.Dump().toStdString();
    QString ssid;
    EXPECT_TRUE(answer.GetRIDFieldAsString(RID_SSID, ssid));
    EXPECT_EQ(ssid, QStringLiteral("HomeNet"));
    bool wep = false;
    EXPECT_TRUE(answer.GetRIDFieldAsBool(RID_WEP_ENABLED, wep));
    EXPECT_TRUE(wep);
    // No key bytes in any log line.
    EXPECT_FALSE(link.log.Dump().contains(QStringLiteral("abcde")));
}
} // namespace
