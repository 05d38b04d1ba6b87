// End to end over a real veth pair: the main window, offscreen, discovers a zubisim device through the
// real adapter library; its Firmware button opens the firmware wizard, which uploads a generated file
// (configuration block and main image) on the real clock. The simulator writes every block it
// received; they must equal the file's blocks byte for byte.
#include "FirmwareWizardDriver.h"
#include "KpfBuilder.h"
#include "ProductionServices.h"
#include "RealLink.h"
#include "RidList.h"
#include "UserPrompt.h"
#include "VethSegment.h"
#include "basAutomation.h"
#include "basAutomationRun.h"
#include "clsNICpool.h"
#include "frmDiscover.h"
#include "frmFirmwareWizard.h"
#include "frmIPWizard.h"
#include "frmProfiles.h"
#include "frmZubi.h"
#include "modZubi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
const QString kDevice = QStringLiteral("02AA00000031");
const char kTest[] = "FirmwareUploadOverVeth.WizardUploadsWhatTheDeviceStores";
const char kClicksTest[] = "FirmwareUploadOverVeth.ClicksDuringAnUnattendedUpgradeStartNothing";
const char kUnconfirmedTest[] =
    "FirmwareUploadOverVeth.AnUploadTheDeviceDoesNotConfirmIsSaidInABoxAndOnThePage";

// Runs the named test inside the PC namespace of a segment with simulated devices (by default one,
// Kitchen) whose loaders store what they receive in a folder the re-run finds in ZUBI_E2E_STORE; inside
// is true when the caller is that re-run and must do the work, storeDir then the folder.
void RunOverVeth(const char* prefix, const char* testName, bool& inside, QString& storeDir,
                 const QStringList& devices = {kDevice + QStringLiteral(",name=Kitchen")}) {
    static QTemporaryDir store; // shared by the parent and its re-run through the file system
    storeDir = qEnvironmentVariable("ZUBI_E2E_STORE", store.path());
    inside = VethSegment::InPcNamespace();
    if (inside) {
        return;
    }
    ASSERT_TRUE(store.isValid());
    // The re-run reads what the simulator stored, also as an unprivileged user.
    QFile::setPermissions(store.path(),
                          QFile::permissions(store.path()) | QFile::ReadOther | QFile::ExeOther);
    VethSegment segment(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(getpid()));
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    auto failed = segment.StartSimulator(devices, {QStringLiteral("--store"), store.path()});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    qputenv("ZUBI_E2E_STORE", store.path().toUtf8());
    QString output;
    EXPECT_EQ(segment.RunInPcNamespace(QString::fromLatin1(testName), output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The file the test uploads: a configuration block and a main image of a few hundred frames.
KpfBuilder File() {
    return KpfBuilder::Firmware(300 * 1450 + 17, 4000, 0x1234, 2, 0x78, 5);
}

TEST(FirmwareUploadOverVeth, WizardUploadsWhatTheDeviceStores) {
    bool inside = false;
    QString storeDir;
    RunOverVeth("zubif", kTest, inside, storeDir);
    if (!inside) {
        return;
    }
    RealLink link;
    LogCapture& log = link.log;
    ASSERT_EQ(link.context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();
    const KpfBuilder file = File();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("upload.kpf"));
    ASSERT_TRUE(file.WriteFile(path.toStdString()));

    frmZubi window;
    ProductionServices::ConnectDeviceWindows(window);
    window.Form_Load();
    ASSERT_TRUE(window.cmdFirmware()->isEnabled()) << log.Dump().toStdString();

    // The user's part, while the wizard runs modally: choose the file, confirm, finish.
    UserPrompt::SetNextFileName(path);
    int wizards = 0;
    bool busy = false;
    bool uploaded = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* wizard = window.findChild<frmFirmwareWizard*>();
        if (busy || wizard == nullptr || !wizard->isVisible()) {
            return;
        }
        busy = true;
        ++wizards;
        wizard->Advance(); // the file
        EXPECT_EQ(wizard->Step(), 2);
        EXPECT_FALSE(wizard->UploadImageOnly()) << "another firmware: the configuration block goes too";
        wizard->Advance(); // the transfer
        uploaded = wizard->m_boUploadOK;
        EXPECT_EQ(wizard->Step(), 4) << log.Dump().toStdString();
        wizard->cmdFinish()->click();
        busy = false;
    });
    user.start(50);
    window.cmdFirmware()->click();
    user.stop();
    EXPECT_EQ(wizards, 1);
    EXPECT_TRUE(uploaded) << log.Dump().toStdString();

    const QString base = QDir(storeDir).filePath(kDevice);
    EXPECT_EQ(ReadAll(base + QStringLiteral("-1.cne")), file.BlockOf(KpfBuilder::CNE));
    EXPECT_EQ(ReadAll(base + QStringLiteral("-2.image")), file.BlockOf(KpfBuilder::Image1));
    EXPECT_EQ(ReadAll(base + QStringLiteral("-2.image.record")).size(), 44u);
    EXPECT_TRUE(UserPrompt::History().size() == 1) << "only the file dialog was asked";
    window.Form_Unload();
}

// Attended, through the main window's Firmware button on the real clock: devices that take the whole
// image and then come back with their old firmware, not at all, or without their version. The wizard
// stays on its upload page, which says why instead of telling the user not to interrupt the upload,
// and a box says it too.
TEST(FirmwareUploadOverVeth, AnUploadTheDeviceDoesNotConfirmIsSaidInABoxAndOnThePage) {
    const struct {
        const char* mac;
        const char* after; // zubisim's afterimage= value
        QString reason;
    } cases[] = {
        {"02:AA:00:00:00:41", "old",
         QStringLiteral(
             "the device came back with firmware 119.298; the uploaded firmware 120.5 was not seen.")},
        {"02:AA:00:00:00:42", "loader",
         QStringLiteral("the device was not seen back in normal mode after the upload.")},
        {"02:AA:00:00:00:43", "noversion",
         QStringLiteral("the device came back without reporting its firmware version; the uploaded firmware "
                        "120.5 was not seen.")},
    };
    QStringList devices;
    for (const auto& c : cases) {
        devices << QString::fromLatin1(c.mac).remove(QLatin1Char(':')) + QStringLiteral(",afterimage=") +
                       QLatin1String(c.after);
    }
    bool inside = false;
    QString storeDir;
    RunOverVeth("zubic", kUnconfirmedTest, inside, storeDir, devices);
    if (!inside) {
        return;
    }
    RealLink link;
    LogCapture& log = link.log;
    ASSERT_EQ(link.context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("upload.kpf"));
    ASSERT_TRUE(KpfBuilder::Firmware(20 * 1450, 0, 0x1234, 2, 0x78, 5).WriteFile(path.toStdString()));

    frmZubi window;
    ProductionServices::ConnectDeviceWindows(window);
    window.Form_Load();
    ASSERT_EQ(window.lvZub()->topLevelItemCount(), 3) << log.Dump().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        UserPrompt::ResetForTesting();
        const QList<QTreeWidgetItem*> rows =
            window.lvZub()->findItems(QLatin1String(c.mac), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        window.lvZub()->setCurrentItem(rows.front());

        // The user's part: choose the file, confirm, note what the failed upload shows, cancel.
        UserPrompt::SetNextFileName(path);
        bool busy = false;
        QStringList boxes;
        QString page;
        QString warning;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* wizard = window.findChild<frmFirmwareWizard*>();
            if (busy || wizard == nullptr || !wizard->isVisible()) {
                return;
            }
            busy = true;
            wizard->Advance(); // the file
            wizard->Advance(); // the transfer
            EXPECT_FALSE(wizard->m_boUploadOK);
            page = wizard->PageInFront();
            warning = wizard->Label("Label15")->text();
            for (const UserPrompt::Asked& asked : UserPrompt::History()) {
                if (asked.kind == UserPrompt::Kind::Box) {
                    boxes << asked.request.text;
                }
            }
            UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
            wizard->cmdCancel()->click();
            busy = false;
        });
        user.start(50);
        window.cmdFirmware()->click();
        user.stop();

        const QString told = QStringLiteral("The firmware upload failed: ") + c.reason;
        EXPECT_EQ(page, QStringLiteral("fraUpload"));
        EXPECT_EQ(warning.toStdString(), told.toStdString());
        EXPECT_EQ(boxes.join(QLatin1Char('\n')).toStdString(), told.toStdString())
            << log.Dump().toStdString();
        EXPECT_EQ(ReadAll(QDir(storeDir).filePath(QString::fromLatin1(c.mac).remove(QLatin1Char(':'))) +
                          QStringLiteral("-1.image"))
                      .size(),
                  20u * 1450u)
            << "the device took the whole image";
    }
    window.Form_Unload();
}

// An unattended command-line upgrade on the real clock, as the program runs it: while the transfer
// runs, the user presses Configure, the IP wizard's button, Discover and Firmware in the main window.
// None of them opens a window on the device in its loader or runs a discovery; the transfer goes on
// and the device stores the whole image.
TEST(FirmwareUploadOverVeth, ClicksDuringAnUnattendedUpgradeStartNothing) {
    bool inside = false;
    QString storeDir;
    RunOverVeth("zubik", kClicksTest, inside, storeDir);
    if (!inside) {
        return;
    }
    RealLink link;
    LogCapture& log = link.log;
    ASSERT_EQ(link.context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();
    QTemporaryDir folder;
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(folder.path());
    modZubi::gStartDir = folder.path();
    const KpfBuilder file = KpfBuilder::Firmware(150 * 1450 + 3, 0, 0x1234, 2, 0x78);
    const QString path = folder.filePath(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(file.WriteFile(path.toStdString()));
    // The file as a name in the start folder: a path's leading "/" would read as an option.
    const QString commandLine = QStringLiteral("/D fw.kpf /U /X");
    ASSERT_EQ(basAutomation::Initialize(commandLine), 0);
    QString text = commandLine;
    QStringList args;
    QStringList errs;
    ASSERT_EQ(basAutomation::ProcessCommandLine(text, args, errs), 0);
    std::optional<int> ended;
    basAutomation::RunServices run;
    run.newWizard = [] {
        return std::unique_ptr<AutomationWizard>(
            std::make_unique<FirmwareWizardDriver>(modZubi::gMainWindow));
    };
    run.showStatusFile = [](const QString&) { return true; };
    run.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    run.endProgram = [&ended](int code) { ended = code; };
    basAutomation::SetRunServices(std::move(run));

    // The program's main window with its own editor and wizards.
    frmZubi window;
    modZubi::gMainWindow = &window;
    window.deviceWindows.ShowProfileEditor = [&window](clsZub& zub) {
        frmProfiles editor(&window);
        editor.Init(zub);
    };
    window.deviceWindows.PerformAutomatedOperations = [] {
        return basAutomation::PerformAutomatedOperations();
    };
    ProductionServices::ConnectDeviceWindows(window);
    window.Form_Load();
    ASSERT_EQ(window.lvZub()->topLevelItemCount(), 1) << log.Dump().toStdString();
    ASSERT_TRUE(window.cmdProfiles()->isEnabled()) << log.Dump().toStdString();

    // The user's clicks, from the transfer's own event handling; a window they open is noted and
    // closed again after a while, as a user would.
    bool clicked = false;
    QStringList opened;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        for (const char* name : {"frmProfiles", "frmIPWizard", "frmDiscover"}) {
            if (modal != nullptr && modal->inherits(name) && !opened.contains(QLatin1String(name))) {
                opened << QLatin1String(name);
                QTimer::singleShot(2000, modal, [modal] { modal->close(); });
            }
        }
        if (clicked || !modZubi::gFirmwareDownloadActive) {
            return;
        }
        clicked = true;
        window.cmdProfiles()->click();
        window.IPW_Click();
        window.cmdDiscover()->click();
        window.cmdFirmware()->click();
    });
    user.start(20);
    window.tmrAutomationScheduler_Timer();
    user.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(opened.join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(ended, 0) << log.Dump().toStdString();
    EXPECT_EQ(ReadAll(QDir(storeDir).filePath(kDevice) + QStringLiteral("-1.image")),
              file.BlockOf(KpfBuilder::Image1));
    window.Form_Unload();
    modZubi::gMainWindow = nullptr;
    basAutomation::SetRunServices({});
    basAutomation::CloseStatusFile();
    basAutomation::gAutomationMode = false;
    QDir::setCurrent(previousFolder);
}
} // namespace
