// The IP configuration wizard: its page rules and write payloads as tables, and the window offscreen
// against a simulated device on a virtual segment (read into the page, the write with its
// Retry/Cancel box, the verification and its results).
#include "IPSettings.h"
#include "LinkContext.h"
#include "LogCapture.h"
#include "ProductionServices.h"
#include "ProgramEnd.h"
#include "RidList.h"
#include "SimAddress.h"
#include "SimulatedSegment.h"
#include "TerminationSignal.h"
#include "UserPrompt.h"
#include "WizardControls.h"
#include "basUtils.h"
#include "clsZub.h"
#include "clsZubPool.h"
#include "frmHelp.h"
#include "frmIPWizard.h"
#include "frmZubi.h"
#include "modZubi.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {
using IPSettings::Settings;

// The spaces group the digits for the reader and are removed first: "12000500 2000" gives the six
// bytes 12 00 05 00 20 00.
std::vector<uint8_t> Hex(const char* text) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return {bytes.begin(), bytes.end()};
}

// A valid starting point that the table rows change in one or two places. The proxy fields keep
// their defaults, and the expected results rest on these: proxy off, a usable server name and port
// 80.
Settings Static() {
    Settings s;
    s.manual = true;
    s.dhcp = false;
    s.ip = QStringLiteral("192.168.1.20");
    s.netmask = QStringLiteral("255.255.255.0");
    s.gateway = QStringLiteral("192.168.1.1");
    s.dns1 = QStringLiteral("192.168.1.1");
    s.dns2 = QStringLiteral("8.8.8.8");
    return s;
}

TEST(IPSettingsTest, ValidationTestsOnlyTheBoxesInUse) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        // The expected verdicts on the address, the secondary DNS, the proxy server and the proxy
        // port, then on the page as a whole. In each row next is true exactly when the four before
        // it are.
        bool ip, dns2, server, port, next;
    };
    const Case cases[] = {
        {"static, all valid", [](Settings&) {}, true, true, true, true, true},
        {"empty secondary DNS", [](Settings& s) { s.dns2.clear(); }, true, false, true, true, false},
        {"five parts", [](Settings& s) { s.ip = QStringLiteral("1.2.3.4.5"); }, false, true, true, true,
         false},
        {"part above 255", [](Settings& s) { s.ip = QStringLiteral("1.2.3.256"); }, false, true, true, true,
         false},
        {"three parts", [](Settings& s) { s.ip = QStringLiteral("1.2.3"); }, false, true, true, true, false},
        {"loopback address", [](Settings& s) { s.ip = QStringLiteral("127.0.0.1"); }, false, true, true, true,
         false},
        {"another loopback address", [](Settings& s) { s.ip = QStringLiteral("127.200.1.2"); }, false, true,
         true, true, false},
        {"DHCP leaves the boxes untested",
         [](Settings& s) {
             // With DHCP the address boxes are out of use, so neither the empty address nor the
             // "x" counts against the page.
             s.dhcp = true;
             s.ip.clear();
             s.dns2 = QStringLiteral("x");
         },
         true, true, true, true, true},
        {"Automatic leaves the boxes untested",
         [](Settings& s) {
             // Static() has dhcp false, so here it is manual alone that takes the boxes out of
             // use.
             s.manual = false;
             s.ip.clear();
         },
         true, true, true, true, true},
        {"proxy off leaves server and port untested",
         [](Settings& s) {
             s.proxyServer.clear();
             // The same port is refused in the row "port 0" below; it passes here because the
             // proxy is off.
             s.proxyPort = QStringLiteral("0");
         },
         true, true, true, true, true},
        {"proxy with empty server",
         [](Settings& s) {
             s.useProxy = true;
             s.proxyServer.clear();
         },
         true, true, false, true, false},
        {"server outside Latin-1",
         [](Settings& s) {
             s.useProxy = true;
             // The euro sign, U+20AC, has no Latin-1 code, so this name cannot be sent with one
             // byte per character as the record needs.
             s.proxyServer = QString::fromUtf8("pr\u20acxy");
         },
         true, true, false, true, false},
        {"port 65535",
         [](Settings& s) {
             s.useProxy = true;
             // The port travels as two bytes, so 65535 is the largest that fits; the row with
             // 65536 tests the first value beyond it.
             s.proxyPort = QStringLiteral("65535");
         },
         true, true, true, true, true},
        {"port 80.4",
         [](Settings& s) {
             s.useProxy = true;
             // A fraction does not make the port invalid. It is dropped when the payload is built,
             // as the payload table below shows.
             s.proxyPort = QStringLiteral("80.4");
         },
         true, true, true, true, true},
        {"port 0",
         [](Settings& s) {
             s.useProxy = true;
             s.proxyPort = QStringLiteral("0");
         },
         true, true, true, false, false},
        {"port 65536",
         [](Settings& s) {
             s.useProxy = true;
             s.proxyPort = QStringLiteral("65536");
         },
         true, true, true, false, false},
        {"port not a number",
         [](Settings& s) {
             s.useProxy = true;
             s.proxyPort = QStringLiteral("http");
         },
         true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so that the changes of one row do not carry over into the
        // next.
        Settings s = Static();
        c.change(s);
        const IPSettings::Validation v = IPSettings::Validate(s);
        EXPECT_EQ(v.ip, c.ip);
        EXPECT_EQ(v.dns2, c.dns2);
        EXPECT_EQ(v.proxyServer, c.server);
        EXPECT_EQ(v.proxyPort, c.port);
        EXPECT_EQ(v.AllValid(), c.next);
    }
}

TEST(IPSettingsTest, WritePayloadsAsBytes) {
    const QString server32(32, QLatin1Char('p'));
    const QString server33(33, QLatin1Char('q'));
    // Four bytes open the record, then comes the length of the name as two bytes, low byte first:
    // 32 is 20 00. A name of 32 characters fills the fixed field exactly, so no padding follows.
    std::vector<uint8_t> fixed32 = Hex("12000500 2000");
    fixed32.insert(fixed32.end(), 32, 'p');
    // One character more no longer fits the fixed field and calls for the other record. It has the
    // length 33 as 21 00, the name without padding, and one closing zero byte that the length does
    // not count.
    std::vector<uint8_t> var33 = Hex("13000900 2100");
    var33.insert(var33.end(), 33, 'q');
    var33.push_back(0);
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        std::vector<uint8_t> expected;
    };
    // These two records recur in several rows. The DHCP record opens each payload, and the proxy
    // switch comes after the addresses, if there are any.
    const std::vector<uint8_t> dhcpOn = Hex("020000000100");
    const std::vector<uint8_t> proxyOff = Hex("020004000000");
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const Case cases[] = {
        {"Automatic with DHCP cleared", [](Settings& s) { s.manual = false; }, join({dhcpOn, proxyOff})},
        {"Manual with DHCP", [](Settings& s) { s.dhcp = true; }, join({dhcpOn, proxyOff})},
        {"Manual static", [](Settings&) {},
         join({Hex("020000000000 03000100C0A80114 03000200FFFFFF00 03000300C0A80101 03000700C0A80101 "
                   "0300080008080808"),
               proxyOff})},
        {"proxy on, port 65535",
         [](Settings& s) {
             s.manual = false;
             s.useProxy = true;
             // Five characters: the length is 05 00, and 27 zero bytes fill the field up to 32.
             s.proxyServer = QStringLiteral("proxy");
             s.proxyPort = QStringLiteral("65535");
         },
         join({dhcpOn,
               Hex("020004000100 12000500 0500 70726F7879 000000000000000000000000000000000000000000000000000"
                   "000 02000600FFFF")})},
        {"port 80.4 is sent as 80",
         [](Settings& s) {
             s.manual = false;
             s.useProxy = true;
             s.proxyServer = QStringLiteral("proxy");
             s.proxyPort = QStringLiteral("80.4");
         },
         join({dhcpOn,
               Hex("020004000100 12000500 0500 70726F7879 000000000000000000000000000000000000000000000000000"
                   "000 020006005000")})},
        {"32 characters: fixed record",
         [&](Settings& s) {
             s.manual = false;
             s.useProxy = true;
             // The port is left at its default here, which is why the payload ends with 50 00,
             // that is 80.
             s.proxyServer = server32;
         },
         join({dhcpOn, Hex("020004000100"), fixed32, Hex("020006005000")})},
        {"33 characters: variable record",
         [&](Settings& s) {
             s.manual = false;
             s.useProxy = true;
             s.proxyServer = server33;
         },
         join({dhcpOn, Hex("020004000100"), var33, Hex("020006005000")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = Static();
        c.change(s);
        clsPayload payload;
        ASSERT_TRUE(IPSettings::BuildWrite(s, PROTOCOL_V8, payload));
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(payload.Bytes().data()), payload.GetLength()).toHex(),
            QByteArray(reinterpret_cast<const char*>(c.expected.data()), static_cast<int>(c.expected.size()))
                .toHex());
    }
    // BuildWrite has to refuse a malformed address itself, without relying on the page having kept
    // Next disabled.
    Settings bad = Static();
    bad.ip = QStringLiteral("1.2.3.4.5");
    clsPayload payload;
    EXPECT_FALSE(IPSettings::BuildWrite(bad, PROTOCOL_V8, payload)) << "never written as 0.0.0.0";
}

// Runs the wizard against one simulated device. zub is the program's record of that device, simZub
// the device on the segment, and address sets the network settings it reports. Tests arrange the
// device, call Open, work the controls and then look at the page, the pings and what the device
// received.
class IPWizardTest : public ::testing::Test {
protected:
    IPWizardTest() : simZub(sim.AddZub(1, "Kitchen")), address(simZub) {
        // Queued answers and the history of questions are global, so they are cleared before the
        // test as well as after it.
        UserPrompt::ResetForTesting();
        simZub.rebootMs = 1000;
        sim.BuildNicPool();
        zub.MAC = QStringLiteral("02AA00000001");
        // The adapter through which the wizard reaches the device. A test that changes this name
        // cuts the wizard off from it.
        zub.NICName = QStringLiteral("eth-sim");
        zub.ProtocolVersion = PROTOCOL_V8;
    }
    ~IPWizardTest() override { UserPrompt::ResetForTesting(); }

    // Builds and loads a new wizard that takes the place of the last one. The old wizard is
    // destroyed, so a reference from an earlier call must not be used after the next. The two
    // hooks replace the real ping and the PC's real addresses, which makes the verification depend
    // on the test alone.
    frmIPWizard& Open() {
        wizard = std::make_unique<frmIPWizard>(zub);
        wizard->pingDevice = [this](const QString& target) {
            // Recording the target lets a test tell a ping without an answer from one that was
            // never sent.
            pinged << target;
            return pingAnswers;
        };
        wizard->pcAddresses = [] {
            return std::vector<int32_t>{SimAddress::Address("127.0.0.1"), SimAddress::Address(kPcAddress)};
        };
        wizard->Form_Load();
        return *wizard;
    }

    // The page set to a valid static configuration, five different addresses.
    static void FillStatic(frmIPWizard& w) {
        // Both settings are needed: under Automatic or with DHCP on, the addresses below would be
        // neither tested nor sent.
        w.btManual()->setChecked(true);
        w.cbDHCP()->setChecked(false);
        w.ebIPAddress()->setText(QStringLiteral("10.1.2.3"));
        w.ebNetmask()->setText(QStringLiteral("255.255.0.0"));
        w.ebGateway()->setText(QStringLiteral("10.1.0.1"));
        w.ebDNS1()->setText(QStringLiteral("10.1.0.53"));
        w.ebDNS2()->setText(QStringLiteral("10.1.0.54"));
    }

    // The page set to a valid static configuration, then sent.
    void SendStatic(frmIPWizard& w) {
        FillStatic(w);
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // without a send.
        ASSERT_TRUE(w.cmdNext()->isEnabled());
        w.cmdNext()->click();
    }

    // The payloads of the writes the device received, as hex.
    QList<QByteArray> WritesReceived() const {
        QList<QByteArray> out;
        for (const SimRequest& request : simZub.device.received) {
            // The type shares its field with other bits, so it is masked out before the
            // comparison.
            if ((request.header.frameType & FRAME_TYPE_MASK) == FRAME_WRITE) {
                out << QByteArray(reinterpret_cast<const char*>(request.payload.data()),
                                  static_cast<qsizetype>(request.payload.size()))
                           .toHex();
            }
        }
        return out;
    }

    // Reported by pcAddresses as the PC's own, next to the loopback address. A device that comes
    // up with it must fail the verification.
    static constexpr char kPcAddress[] = "10.0.0.5";

    QString Text(int id) const { return basUtils::LoadResStringWrapper(id); }
    // Gives the recorded lines as one text, each as "[level] module: message", to be appended to
    // failure messages.
    std::string Log() const {
        QStringList all;
        for (const LogRecorder::Line& line : sim.log.lines) {
            all << QStringLiteral("[%1] %2: %3").arg(line.level).arg(line.module, line.message);
        }
        return all.join(QLatin1Char('\n')).toStdString();
    }

public:
    // The order of these three matters, because members are constructed as they are declared:
    // simZub refers to a device that sim creates, and address is built on simZub.
    SimulatedSegment sim;
    SimZub& simZub;
    SimAddress address;
    clsZub zub;
    std::unique_ptr<frmIPWizard> wizard;
    QStringList pinged;
    // Looked up at each ping and not when the wizard opens, so a test can still change it after
    // Open.
    bool pingAnswers = true;
};

TEST_F(IPWizardTest, OpeningReadsTheDeviceIntoThePage) {
    struct Case {
        const char* name;
        bool dhcp;
        bool proxy;
        std::string server;
        int port;
    };
    // The name of 40 characters is too long for the fixed field of 32 and has to be read from the
    // variable record. Port 40000 is above 32767 and would come out as -25536 if its two bytes
    // were taken as a signed number.
    const Case cases[] = {
        {"DHCP, no proxy", true, false, "0.0.0.0", 80},
        {"static, short proxy", false, true, "proxy.example", 40000},
        {"static, long proxy", false, true, std::string(40, 'x'), 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        address.SetDhcp(c.dhcp);
        address.SetAddresses("192.168.5.7", "255.255.255.0", "192.168.5.1", "1.1.1.1", "9.9.9.9");
        address.SetProxy(c.proxy, c.server, c.port);
        frmIPWizard& w = Open();
        EXPECT_TRUE(w.btAuto()->isChecked()) << "Automatic is the choice at every opening" << Log();
        EXPECT_EQ(w.cbDHCP()->isChecked(), c.dhcp);
        EXPECT_EQ(w.cbUseProxy()->isChecked(), c.proxy);
        EXPECT_EQ(w.ebIPAddress()->text(), QStringLiteral("192.168.5.7")) << Log();
        EXPECT_EQ(w.ebNetmask()->text(), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(w.ebGateway()->text(), QStringLiteral("192.168.5.1"));
        EXPECT_EQ(w.ebDNS1()->text(), QStringLiteral("1.1.1.1"));
        EXPECT_EQ(w.ebDNS2()->text(), QStringLiteral("9.9.9.9"));
        EXPECT_EQ(w.ebProxyServer()->text(), QString::fromStdString(c.server));
        EXPECT_EQ(w.ebProxyPort()->text(), QString::number(c.port));
        // The address group stays hidden even for a static device, because Automatic is chosen; it
        // needs Manual with DHCP off.
        EXPECT_FALSE(w.frmNoDHCP()->isVisibleTo(&w));
        EXPECT_TRUE(w.cmdNext()->isEnabled());
        EXPECT_FALSE(w.cmdPrevious()->isEnabled());
        EXPECT_FALSE(w.cmdFinish()->isEnabled());
    }
}

TEST_F(IPWizardTest, TheLongServerNameIsSentBackInTheVariableRecord) {
    address.SetProxy(true, std::string(40, 'x'), 40000);
    frmIPWizard& w = Open();
    pingAnswers = true;
    w.cmdNext()->click();
    bool sawLong = false;
    for (const SimZub::Write& write : simZub.writes) {
        sawLong |= write.rid == RID_PROXY_SERVER_LONG;
        // The short record has room for 32 of the 40 characters, so using it would cut the name
        // the device already has.
        EXPECT_NE(write.rid, RID_PROXY_SERVER);
        if (write.rid == RID_PROXY_PORT) {
            // The cast turns 40000 into -25536, which has the same sixteen bits, 9C40 in hex.
            EXPECT_EQ(write.value, SimZub::Word(static_cast<int16_t>(40000)));
        }
    }
    // The loop above would also pass if nothing had been written, so this asks for the long record
    // itself.
    EXPECT_TRUE(sawLong);
}

TEST_F(IPWizardTest, InvalidBoxesTurnRedAndKeepNextDisabled) {
    frmIPWizard& w = Open();
    w.btManual()->setChecked(true);
    w.cbDHCP()->setChecked(false);
    EXPECT_TRUE(w.frmNoDHCP()->isVisibleTo(&w));
    // An empty secondary DNS is invalid and not optional. Its neighbour must stay unmarked.
    w.ebDNS2()->clear();
    EXPECT_TRUE(WizardControls::IsMarkedInvalid(w.ebDNS2()));
    EXPECT_FALSE(WizardControls::IsMarkedInvalid(w.ebDNS1()));
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    // DHCP takes the box out of use: the mark goes and Next comes back, although the box is still
    // empty.
    w.cbDHCP()->setChecked(true);
    EXPECT_FALSE(WizardControls::IsMarkedInvalid(w.ebDNS2()));
    EXPECT_FALSE(w.ebDNS2()->isEnabled());
    EXPECT_TRUE(w.cmdNext()->isEnabled());
    w.cbUseProxy()->setChecked(true);
    // The addresses are out of use at this point, so it is the port alone that disables Next.
    w.ebProxyPort()->setText(QStringLiteral("0"));
    EXPECT_TRUE(WizardControls::IsMarkedInvalid(w.ebProxyPort()));
    EXPECT_FALSE(w.cmdNext()->isEnabled());
}

TEST_F(IPWizardTest, StaticSettingsAreWrittenAndVerifiedByPing) {
    // The address is still being assigned during the first three polls, so the wizard needs at
    // least a fourth, which is what the count of busyPolls below asks for.
    address.pollsUntilAssigned = 3;
    frmIPWizard& w = Open();
    SendStatic(w);
    // Exactly one ping is expected, to the address just written.
    EXPECT_EQ(pinged, QStringList{QStringLiteral("10.1.2.3")});
    EXPECT_EQ(w.lbResult()->text(), Text(3322));
    EXPECT_TRUE(w.lbResult()->isVisibleTo(&w));
    EXPECT_GE(address.busyPolls, 4);
    EXPECT_TRUE(w.cmdFinish()->isEnabled());
    EXPECT_TRUE(w.cmdPrevious()->isEnabled());
    // With the result shown there is no send left to give up, so Cancel is off and the ways on are
    // Finish and Previous.
    EXPECT_FALSE(w.cmdCancel()->isEnabled());
    EXPECT_FALSE(w.cmdNext()->isEnabled());
    EXPECT_EQ(w.ProgressBar()->value(), 60);
    EXPECT_TRUE(UserPrompt::History().empty());

    // Previous reads the device again: it now has the static settings.
    w.cmdPrevious()->click();
    EXPECT_TRUE(w.fraStep1()->isVisibleTo(&w));
    EXPECT_FALSE(w.cbDHCP()->isChecked());
    EXPECT_EQ(w.ebIPAddress()->text(), QStringLiteral("10.1.2.3"));
    EXPECT_TRUE(w.btManual()->isChecked()) << "the choice stays as the user left it";
}

// After a write the wizard waits until the device has an address, judges that address and pings it
// if it is usable. The rows cover each way this can end. An address the device cannot sensibly own
// must be turned down before a ping, since the PC itself would answer for loopback or its own
// address.
TEST_F(IPWizardTest, VerificationResults) {
    struct Case {
        const char* name;
        std::function<void(IPWizardTest&)> arrange;
        // The number of the expected result text: 3322 if the ping is answered, 3323 if a usable
        // address stays silent, and 3321 if there is no usable address, in which case no ping is
        // sent.
        int text;
        bool pinged;
    };
    const Case cases[] = {
        {"assigned, echo answered", [](IPWizardTest&) {}, 3322, true},
        {"assigned, no echo", [](IPWizardTest& t) { t.pingAnswers = false; }, 3323, true},
        {"address 0.0.0.0", [](IPWizardTest& t) { t.address.dhcpAddress = "0.0.0.0"; }, 3321, false},
        {"address missing", [](IPWizardTest& t) { t.simZub.missingFields = {RID_IP_ADDRESS}; }, 3321, false},
        {"busy for ever", [](IPWizardTest& t) { t.address.pollsUntilAssigned = -1; }, 3321, false},
        {"busy flag missing", [](IPWizardTest& t) { t.simZub.missingFields = {RID_AUTOIP_BUSY}; }, 3321,
         false},
        {"broadcast address", [](IPWizardTest& t) { t.address.dhcpAddress = "255.255.255.255"; }, 3321,
         false},
        {"loopback address", [](IPWizardTest& t) { t.address.dhcpAddress = "127.0.0.1"; }, 3321, false},
        {"another loopback address", [](IPWizardTest& t) { t.address.dhcpAddress = "127.9.8.7"; }, 3321,
         false},
        {"the PC's own address", [](IPWizardTest& t) { t.address.dhcpAddress = kPcAddress; }, 3321, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        address.pollsUntilAssigned = 1;
        address.dhcpAddress = "10.0.0.99";
        simZub.missingFields.clear();
        pingAnswers = true;
        pinged.clear();
        // This comes before Open, so a missing field is missing from the opening read too. The
        // send must still go through, as Automatic does not depend on the boxes.
        c.arrange(*this);
        frmIPWizard& w = Open();
        const int64_t start = sim.segment.clock->NowMs();
        w.cmdNext()->click(); // Automatic: DHCP
        EXPECT_EQ(w.lbResult()->text(), Text(c.text));
        EXPECT_EQ(!pinged.isEmpty(), c.pinged);
        if (c.pinged) {
            EXPECT_EQ(pinged.first(), QStringLiteral("10.0.0.99"));
        }
        // In these two rows the device never reports that it is done, so it is the limit of sixty
        // seconds that ends the wait. The time is simulated and includes the write before the
        // polls, hence the range of 59 to 70 seconds.
        if (std::string(c.name) == "busy for ever" || std::string(c.name) == "busy flag missing") {
            EXPECT_GE(sim.segment.clock->NowMs() - start, 59000);
            EXPECT_LE(sim.segment.clock->NowMs() - start, 70000);
        }
    }
}

TEST_F(IPWizardTest, AFailureInsideAHandlerIsLoggedAndLeavesTheWizardUsable) {
    LogCapture log;
    frmIPWizard& w = Open();
    // The exception starts inside a click handler. Qt does not support exceptions passing through
    // its signal and slot calls, so the wizard has to catch it before it gets there.
    w.pingDevice = [](const QString&) -> bool { throw std::runtime_error("no echo facility"); };
    w.cmdNext()->click();
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("Error #51: no echo facility in VerifyIPSettings")),
              1)
        << log.Dump().toStdString();
    // A page left with its busy state's buttons would trap the user, so the ways out must be
    // enabled again after the failure.
    EXPECT_TRUE(w.cmdCancel()->isEnabled());
    EXPECT_TRUE(w.cmdPrevious()->isEnabled());
    EXPECT_TRUE(w.cmdHelp()->isEnabled());
}

TEST_F(IPWizardTest, AnAdapterLostAfterTheWriteEndsTheWaitAfterSixtySeconds) {
    frmIPWizard& w = Open();
    // The adapter's name changes while the device is handling the write, and returning nothing
    // leaves the reply as usual. The write therefore succeeds, and the polls after it are the
    // first to look for an adapter that is not there.
    simZub.intercept = [this](const SimRequest&, bool write) -> std::optional<SimReply> {
        if (write) {
            zub.NICName = QStringLiteral("gone");
        }
        return std::nullopt;
    };
    // Every poll fails at once; time passes only between them.
    sim.pump->onPoll = [this](int) { sim.segment.clock->Advance(50); };
    const int64_t start = sim.segment.clock->NowMs();
    w.cmdNext()->click();
    sim.pump->onPoll = nullptr;
    EXPECT_EQ(w.lbResult()->text(), Text(3321));
    // No address was ever read back, so there is nothing to ping.
    EXPECT_TRUE(pinged.isEmpty());
    EXPECT_GE(sim.segment.clock->NowMs() - start, 59000);
    EXPECT_TRUE(w.cmdFinish()->isEnabled());
}

// A failed write leaves the choice to the user. The first half of each row answers Retry and then
// Cancel and looks at the page this leaves; the second half goes back and sends again, with a
// Retry that succeeds.
TEST_F(IPWizardTest, RefusedAndUnansweredWritesAskRetryOrCancel) {
    struct Case {
        const char* name;
        uint8_t responseCode; // the failed writes' answer; 0: none at all
        int text;
    };
    // Both error answers lead to text 3325, whatever their code; silence has its own text, 3326.
    const Case cases[] = {
        {"refused", 0x20, 3325}, {"answered with another error", 0x01, 3325}, {"unanswered", 0, 3326}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        // The device fails `failures` writes, then accepts them.
        simZub.intercept = [&](const SimRequest&, bool write) -> std::optional<SimReply> {
            // Reads pass untouched, so the wizard can open and fill its page while writes fail.
            if (!write || failures <= 0) {
                return std::nullopt;
            }
            --failures;
            SimReply reply;
            reply.respond = c.responseCode != 0;
            reply.responseCode = c.responseCode;
            return reply;
        };
        UserPrompt::ResetForTesting();
        frmIPWizard& w = Open();
        // More than the two sends below can use up, so the send after Retry fails as well and a
        // second question follows.
        failures = 100;
        // The answers are queued: Retry goes to the first question and Cancel to the second, which
        // makes two sends and two equal questions.
        UserPrompt::SetNextAnswer(UserPrompt::Answer::Retry);
        UserPrompt::SetNextAnswer(UserPrompt::Answer::Cancel);
        w.cmdNext()->click();
        ASSERT_EQ(UserPrompt::History().size(), 2u);
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            EXPECT_EQ(asked.request.text, Text(c.text));
            EXPECT_EQ(asked.request.title, Text(3300));
            EXPECT_EQ(asked.request.buttons, UserPrompt::Buttons::RetryCancel);
            EXPECT_EQ(asked.request.icon, UserPrompt::Icon::Exclamation);
        }
        // Cancel gave the send up: busy page with 3324; Help, Previous and Cancel enabled.
        EXPECT_TRUE(w.fraBusy()->isVisibleTo(&w));
        EXPECT_EQ(w.lbBusy()->text(), Text(3324));
        EXPECT_TRUE(w.cmdHelp()->isEnabled());
        EXPECT_TRUE(w.cmdPrevious()->isEnabled());
        EXPECT_TRUE(w.cmdCancel()->isEnabled());
        EXPECT_FALSE(w.cmdNext()->isEnabled());
        EXPECT_FALSE(w.cmdFinish()->isEnabled());
        EXPECT_FALSE(w.lbResult()->isVisibleTo(&w));
        // The device must not have taken over anything from a write it failed.
        EXPECT_TRUE(simZub.writes.empty());

        // Back to the page; this time the first write fails and Retry sends it again.
        w.cmdPrevious()->click();
        // Drops the two earlier questions, so that the count below covers the second half alone.
        UserPrompt::ResetForTesting();
        UserPrompt::SetNextAnswer(UserPrompt::Answer::Retry);
        // Replaces what is left of the hundred: the first send fails, and the one after Retry is
        // accepted.
        failures = 1;
        w.cmdNext()->click();
        EXPECT_EQ(UserPrompt::History().size(), 1u);
        EXPECT_EQ(w.lbResult()->text(), Text(3322));
        // The list lives as long as the fixture, and the next row expects it to be empty after its
        // Cancel.
        simZub.writes.clear();
    }
}
// The wizard shows a wait cursor while it sends. It must take it away before it asks, or the user
// would face the question with an hourglass, and it must leave none behind at the end.
TEST_F(IPWizardTest, TheRetryQuestionGetsTheNormalPointer) {
    int failures = 1;
    simZub.intercept = [&](const SimRequest&, bool write) -> std::optional<SimReply> {
        if (!write || failures <= 0) {
            return std::nullopt;
        }
        --failures;
        SimReply unanswered;
        unanswered.respond = false;
        return unanswered;
    };
    std::vector<bool> hourglassAtQuestions;
    const UserPrompt::Handler previous = UserPrompt::SetHandler([&](const UserPrompt::Request&) {
        // Sampled while the question is open; a look after the click could not tell what the user
        // saw.
        hourglassAtQuestions.push_back(QApplication::overrideCursor() != nullptr);
        return UserPrompt::Answer::Retry;
    });
    // The handler is global and refers to locals of this test, so the previous one has to be back
    // before they are gone.
    const auto restore = qScopeGuard([&previous] { UserPrompt::SetHandler(previous); });
    frmIPWizard& w = Open();
    w.cmdNext()->click();
    // One entry, false: a single question was asked, and no override cursor was set at that
    // moment.
    EXPECT_EQ(hourglassAtQuestions, std::vector<bool>{false});
    EXPECT_EQ(w.lbResult()->text(), Text(3322)) << "the write sent again after Retry";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(IPWizardTest, TheHiddenIPWButtonOpensTheWizardForTheSelectedDeviceThenDiscovers) {
    auto found = std::make_shared<clsZubPool>();
    // A copy with the same MAC and adapter name, so the wizard opened from the main window talks
    // to the simulated device.
    found->Add(std::make_shared<clsZub>(zub));
    int discoveries = 0;
    QPointer<frmZubi> main = new frmZubi([&](frmZubi&) {
        ++discoveries;
        return found;
    });
    ProductionServices::ConnectDeviceWindows(*main);
    main->Form_Load();
    // Loading accounts for the first discovery; the second one counted below then belongs to the
    // wizard's end.
    ASSERT_EQ(discoveries, 1);
    bool sawSettingsPage = false;
    // IPW_Click does not return while the modal wizard is open, so Cancel has to be pressed from
    // within its event loop. The timer repeats because an early tick may find the command dialog
    // in front, or a Cancel button that is still disabled and ignores the click.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* wizard = qobject_cast<frmIPWizard*>(QApplication::activeModalWidget())) {
            sawSettingsPage = wizard->fraStep1()->isVisible() && wizard->cmdCancel()->isEnabled();
            wizard->cmdCancel()->click();
        }
    });
    closer.start(5);
    main->IPW_Click();
    closer.stop();
    EXPECT_TRUE(sawSettingsPage);
    EXPECT_EQ(discoveries, 2) << "the main window discovers again after the wizard";
    bool readAddressSettings = false;
    for (const SimRequest& request : simZub.device.received) {
        // Reads sent to a group do not count; this asks for one addressed to the device itself.
        readAddressSettings |= (request.header.frameType & FRAME_TYPE_MASK) == FRAME_READ && !request.toGroup;
    }
    EXPECT_TRUE(readAddressSettings);
    delete main.data();
}
// A session that ends (SIGTERM) while the wizard, opened from the main window, waits — for its read
// through the command dialog, or between its verification polls — ends the program in order: every
// wait returns, the handler that opened the wizard returns with the main window and the wizard still
// there, no request reaches the device after the signal, and only then does the main window's close
// shut the program down.
TEST_F(IPWizardTest, SignalInTheWizardsWaitsEndsTheProgramInOrder) {
    // Static, so that repeating the test in one process does not install the handler a second
    // time.
    static const bool installed = TerminationSignal::Install(ProgramEnd::OnTerminationSignal);
    ASSERT_TRUE(installed);
    struct Case {
        const char* name;
        bool write;  // the signal comes in the verification polls after a write; else in the first read
        int request; // with the device's request of this number (from 1) of that part
    };
    const Case cases[] = {
        {"the read through the command dialog", false, 1},
        {"the verification polls", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten polls keep the device busy well past the second one, so the signal arrives in the
        // middle of the wait.
        address.pollsUntilAssigned = 10;
        // The adapters, as the last case's end left none.
        sim.BuildNicPool();
        auto found = std::make_shared<clsZubPool>();
        found->Add(std::make_shared<clsZub>(zub));
        QPointer<frmZubi> main = new frmZubi([&](frmZubi&) { return found; });
        ProductionServices::ConnectDeviceWindows(*main);
        modZubi::gMainWindow = main.data();
        main->Form_Load();

        // The requests the device received; the acknowledges of its answers are none.
        const auto requestsReceived = [this] {
            const std::vector<SimRequest>& received = simZub.device.received;
            return std::count_if(received.begin(), received.end(), [](const SimRequest& request) {
                const uint8_t type = request.header.frameType & FRAME_TYPE_MASK;
                return type == FRAME_READ || type == FRAME_WRITE;
            });
        };
        // Set by the first write and not cleared within the row; it separates the opening read
        // from the verification polls.
        bool written = false;
        int requests = 0;
        std::optional<std::ptrdiff_t> atSignal;
        const auto addressing = simZub.intercept;
        simZub.intercept = [&](const SimRequest& request, bool write) -> std::optional<SimReply> {
            written |= write;
            // The order of the conditions matters: the counter advances only for reads to this
            // device in the part the row asks for. With write true and request 2 the signal comes
            // with the second read after the write.
            if (!request.toGroup && !write && written == c.write && ++requests == c.request && !atSignal) {
                // Counted before the signal is raised, so a request sent after it makes the later
                // count larger.
                atSignal = requestsReceived();
                // raise returns after the signal handler has run, so the signal falls inside the
                // wizard's wait and not before or after it.
                std::raise(SIGTERM);
            }
            // The request still gets its normal reply, so the wait has to end because of the
            // signal and not because of a lost answer.
            return addressing(request, write);
        };
        // The user sends static settings from the wizard's page.
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* shown = qobject_cast<frmIPWizard*>(QApplication::activeModalWidget());
            // The test of written keeps later ticks from sending again. In the row without a write
            // the timer does nothing, as the signal comes before the page is ready.
            if (c.write && !written && shown != nullptr && shown->fraStep1()->isVisible() &&
                shown->cmdNext()->isEnabled()) {
                FillStatic(*shown);
                shown->cmdNext()->click();
            }
        });
        user.start(5);
        // The main window, and with it the wizard and its command dialog, the adapters and the database,
        // outlives the handler that opened them, whatever runs the event queue in the waits after the
        // signal: it is not even closed before the handler has returned.
        ASSERT_TRUE(main->isVisible());
        // True exactly while IPW_Click runs. The window's destroyed signal copies it, which tells
        // a window deleted during the click from one deleted later by the orderly close.
        bool inHandler = false;
        bool destroyedUnderItsCode = false;
        bool openAfterTheHandler = false;
        QObject::connect(main, &QObject::destroyed, [&] { destroyedUnderItsCode = inHandler; });
        // The button's click, from the program's event loop, which the signal's end makes return.
        QTimer::singleShot(0, main, [&] {
            inHandler = true;
            main->IPW_Click();
            inHandler = false;
            // Taken before control goes back to the event loop, where a queued close could already
            // run.
            openAfterTheHandler = !main.isNull() && main->isVisible() && !Link().gNicPool().colNIC.empty();
        });
        // A signal that never came fails below instead of leaving the loop running.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);
        QCoreApplication::exec();
        watchdog.stop();
        user.stop();
        // The replacement refers to locals of this pass, so it must not stay in place for the
        // next.
        simZub.intercept = addressing;

        ASSERT_TRUE(atSignal.has_value()) << Log();
        EXPECT_FALSE(destroyedUnderItsCode) << "the main window was destroyed under the code using it";
        EXPECT_TRUE(openAfterTheHandler) << "the program was shut down under the code using it";
        ASSERT_FALSE(main.isNull());
        EXPECT_EQ(requestsReceived(), *atSignal) << "a request was sent after the signal";
        // Back where the event loop was started, the main window's close ends the program.
        ProgramEnd::CloseMainWindow();
        EXPECT_TRUE(main.isNull());

        // The next row ends the program once more, so what this end left in global state is
        // cleared first.
        modZubi::gMainWindow = nullptr;
        ProgramEnd::ResetForTesting();
        UserPrompt::ResetForTesting();
    }
}

TEST_F(IPWizardTest, F1ReleasedAnywhereOpensTheWizardsHelpPage) {
    frmIPWizard& w = Open();
    // The wizard opens its help when the key is released. A text box gets the key, to show that it
    // works wherever the focus is.
    QTest::keyRelease(w.ebIPAddress(), Qt::Key_F1);
    ASSERT_NE(frmHelp::Instance(), nullptr);
    EXPECT_TRUE(frmHelp::Instance()->CurrentPage().endsWith(QStringLiteral("help/3300.html")));
    // The help window is a global instance that this fixture does not delete, so the test does it.
    delete frmHelp::Instance();
}

TEST_F(IPWizardTest, EachAddressBoxIsTestedOnItsOwn) {
    frmIPWizard& w = Open();
    // The position in this array is the box number used in the table below.
    const QLineEdit* const boxes[] = {w.ebIPAddress(), w.ebNetmask(), w.ebGateway(), w.ebDNS1(), w.ebDNS2()};
    struct Case {
        const char* name;
        int box;
        const char* text;
    };
    // Loopback is well formed and is refused for its value, the other texts for their form. The
    // empty secondary DNS shows that this box has to be filled as well.
    const Case cases[] = {
        {"address", 0, "10.1.2"},     {"loopback address", 0, "127.0.0.1"}, {"netmask", 1, "255.255.0"},
        {"gateway", 2, "10.1.0.1.1"}, {"primary DNS", 3, "10.1.0.x"},       {"secondary DNS", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling the page again repairs the box that the last row spoiled, so each row has
        // exactly one bad box.
        FillStatic(w);
        ASSERT_TRUE(w.cmdNext()->isEnabled());
        const_cast<QLineEdit*>(boxes[c.box])->setText(QString::fromLatin1(c.text));
        // Looks at all five boxes, since a bad one must not mark its neighbours.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(WizardControls::IsMarkedInvalid(boxes[i]), i == c.box) << "box " << i;
        }
        EXPECT_FALSE(w.cmdNext()->isEnabled());
    }
}

TEST_F(IPWizardTest, ThePageIsWrittenAsShown) {
    // A Latin-1 text in a fixed record of `room` characters, as hex.
    const auto field = [](const char* text, int room) {
        QByteArray bytes(text);
        bytes.append(QByteArray(room - bytes.size(), '\0'));
        return bytes.toHex();
    };
    struct Case {
        const char* name;
        std::function<void(frmIPWizard&)> fill;
        QByteArray expected;
    };
    // Five different addresses show up a box sent in another's record. The port 8080 is 1F90 in
    // hex and goes out low byte first, as 90 1f.
    const Case cases[] = {
        {"static addresses", &IPWizardTest::FillStatic,
         "020000000000"
         "030001000a010203"
         "03000200ffff0000"
         "030003000a010001"
         "030007000a010035"
         "030008000a010036"
         "020004000000"},
        {"Manual with DHCP",
         [](frmIPWizard& w) {
             FillStatic(w);
             // The address boxes are still filled at this point, but with DHCP on none of them may
             // be sent.
             w.cbDHCP()->setChecked(true);
         },
         "020000000100"
         "020004000000"},
        {"Automatic with a proxy",
         [](frmIPWizard& w) {
             w.cbUseProxy()->setChecked(true);
             w.ebProxyServer()->setText(QStringLiteral("proxy.lan"));
             w.ebProxyPort()->setText(QStringLiteral("8080"));
         },
         "020000000100"
         "020004000100"
         "120005000900" +
             field("proxy.lan", 32) + "02000600901f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device keeps what it received for the whole test, so the list is emptied to cover
        // this row alone.
        simZub.device.received.clear();
        frmIPWizard& w = Open();
        c.fill(w);
        ASSERT_TRUE(w.cmdNext()->isEnabled());
        w.cmdNext()->click();
        // A list of one: the whole page has to go out in a single write and not in several.
        EXPECT_EQ(WritesReceived(), QList<QByteArray>{c.expected});
    }
}

TEST_F(IPWizardTest, TheProxyBoxTakesAtMost32TypedCharactersAndKeepsALongerNameReadWhole) {
    const QString long40(40, QLatin1Char('x'));
    struct Case {
        const char* name;
        std::string read;
        std::function<void(QLineEdit*)> type;
        QString expected;
    };
    const Case cases[] = {
        {"typed at the end of a long name", std::string(40, 'x'),
         [](QLineEdit* box) {
             // The cursor goes to the end with nothing selected. The name is already past the
             // limit of 32, so the typed letters are dropped, and the name must not be cut for it.
             box->end(false);
             QTest::keyClicks(box, QStringLiteral("abc"));
         },
         long40},
        {"a long name shortened, then typed", std::string(40, 'x'),
         [](QLineEdit* box) {
             box->end(false);
             // Ten deletions leave 30 of the 40 characters, so two of the five letters typed next
             // still fit.
             for (int i = 0; i < 10; ++i) {
                 QTest::keyClick(box, Qt::Key_Backspace);
             }
             QTest::keyClicks(box, QStringLiteral("abcde"));
         },
         QString(30, QLatin1Char('x')) + QStringLiteral("ab")},
        {"a long name typed over", std::string(40, 'x'),
         [](QLineEdit* box) {
             box->selectAll();
             // The first key replaces the selection and the limit applies from there: 32 of the 40
             // characters stay.
             QTest::keyClicks(box, QString(40, QLatin1Char('y')));
         },
         QString(32, QLatin1Char('y'))},
        {"a short name typed over", "proxy",
         [](QLineEdit* box) {
             box->selectAll();
             QTest::keyClicks(box, QString(40, QLatin1Char('y')));
         },
         QString(32, QLatin1Char('y'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        address.SetProxy(true, c.read, 8080);
        frmIPWizard& w = Open();
        // setFocus takes effect only in the active window, so the wizard is shown and activated
        // first.
        w.show();
        QApplication::setActiveWindow(&w);
        // The limit is for typing. QLineEdit's own maximum length would also cut a text set by the
        // program, and the rest of the name would be lost at the next send.
        ASSERT_EQ(w.ebProxyServer()->text(), QString::fromStdString(c.read)) << "shown whole";
        w.ebProxyServer()->setFocus();
        c.type(w.ebProxyServer());
        EXPECT_EQ(w.ebProxyServer()->text(), c.expected);
    }
}

// The adapter is gone (it can be neither opened nor sent through) for the first ten seconds of the
// verification and for its last forty: each of those polls fails at once. They follow one another at most
// five times a second, and each of their lines is logged once per run of such failures, not once per poll.
TEST_F(IPWizardTest, PollsThatFailAtOnceArePacedAndLoggedOncePerRun) {
    LogCapture log;
    // The device stays busy for good, so the verification runs up to its limit of sixty seconds.
    address.pollsUntilAssigned = -1;
    frmIPWizard& w = Open();
    FakeAdapter& adapter = sim.segment.adapters->Adapter(0);
    adapter.openErrno = EIO;
    std::optional<int64_t> writtenAt;
    // inner is a copy of the intercept in place before this one. Captured by reference, it would
    // be this lambda itself, and the call would never end.
    simZub.intercept = [&, inner = simZub.intercept](const SimRequest& request,
                                                     bool write) -> std::optional<SimReply> {
        if (write && !writtenAt) {
            writtenAt = request.nowMs;
        }
        return inner(request, write);
    };
    // False until the write has arrived, so opening and sending work. Then the adapter fails from
    // 0 to 10 seconds and from 20 to 60, two runs with ten working seconds between them.
    const auto failing = [&](int64_t now) {
        return writtenAt && (now - *writtenAt < 10000 || now - *writtenAt >= 20000);
    };
    sim.pump->onPoll = [&](int) {
        // A poll that fails at once takes no time of its own.
        sim.segment.clock->Advance(1);
        adapter.failOpen = failing(sim.segment.clock->NowMs());
        adapter.failSend = adapter.failOpen;
        // Five polls a second make about 250 failed opens in fifty seconds, so 5000 is reached
        // only if nothing paces them.
        if (adapter.failedOpens > 5000) {
            sim.segment.clock->Advance(60000); // back to back: stop waiting for the limit
        }
    };
    // The hook refers to locals of this test and has to be gone before they are, also when the
    // ASSERT below returns early.
    const auto clearHook = qScopeGuard([this] { sim.pump->onPoll = nullptr; });
    w.cmdNext()->click();
    ASSERT_TRUE(writtenAt.has_value());
    EXPECT_EQ(w.lbResult()->text(), Text(3321));
    // Ten seconds of the first run and forty of the second.
    const double failingSeconds = 50.0;
    const double pollsPerSecond = adapter.failedOpens / failingSeconds;
    std::printf("verification polls while the adapter cannot be opened: %d in %.0f s (%.1f per second), "
                "%d ERROR lines\n",
                adapter.failedOpens, failingSeconds, pollsPerSecond, log.CountAtLevel(basDebug::ERROR));
    // Allows 255 failed opens, slightly more than five a second, as each run can begin with a poll
    // at once. The lower bound of 4.0 asks for at least 200, so that giving up early does not pass
    // for pacing.
    EXPECT_LE(pollsPerSecond, 5.1);
    EXPECT_GE(pollsPerSecond, 4.0) << "the limit is unchanged: the device is polled throughout";
    // The working seconds between the runs have to make the logging start afresh: a line written
    // once for the whole wait would count 1, and one for each poll would count hundreds.
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("SendEx2: OpenNdisDeviceByDesc failed")), 2)
        << "once for each of the two runs";
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("ZUBISUPP_OpenAdapter failed")), 2);
}
} // namespace
