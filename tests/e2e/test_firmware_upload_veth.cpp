// End to end over a real veth pair: the main window, offscreen, discovers a zubisim device through the
// real adapter library; its Firmware button opens the firmware wizard, which uploads a generated file
// (configuration block and main image) on the real clock. The simulator writes every block it
// received; they must equal the file's blocks byte for byte.
#include "KpfBuilder.h"
#include "LinkContext.h"
#include "LogCapture.h"
#include "ProductionServices.h"
#include "RidList.h"
#include "UserPrompt.h"
#include "VethSegment.h"
#include "clsNICpool.h"
#include "frmFirmwareWizard.h"
#include "frmZubi.h"
#include "modZubi.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
const QString kDevice = QStringLiteral("02AA00000031");
const char kTest[] = "FirmwareUploadOverVeth.WizardUploadsWhatTheDeviceStores";

// The file the test uploads: a configuration block and a main image of a few hundred frames.
KpfBuilder File() {
    return KpfBuilder::Firmware(300 * 1450 + 17, 4000, 0x1234, 2, 0x78, 5);
}

TEST(FirmwareUploadOverVeth, WizardUploadsWhatTheDeviceStores) {
    static QTemporaryDir store; // shared by the parent and its re-run through the file system
    const QString storeDir = qEnvironmentVariable("ZUBI_E2E_STORE", store.path());
    if (!VethSegment::InPcNamespace()) {
        ASSERT_TRUE(store.isValid());
        // The re-run reads what the simulator stored, also as an unprivileged user.
        QFile::setPermissions(store.path(),
                              QFile::permissions(store.path()) | QFile::ReadOther | QFile::ExeOther);
        VethSegment segment(QStringLiteral("zubif%1").arg(getpid()));
        if (auto reason = segment.Up()) {
            GTEST_SKIP() << reason->toStdString();
        }
        auto failed = segment.StartSimulator({kDevice + QStringLiteral(",name=Kitchen")},
                                             {QStringLiteral("--store"), store.path()});
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
        qputenv("ZUBI_E2E_STORE", store.path().toUtf8());
        QString output;
        EXPECT_EQ(segment.RunInPcNamespace(QString::fromLatin1(kTest), output), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    LogCapture log;
    LinkContext context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                        std::make_shared<ThreadSleeper>(), std::make_shared<QtEventPump>());
    ScopedLinkContext scope(context);
    UserPrompt::ResetForTesting();
    ASSERT_EQ(context.gNicPool().BuildNicPool(), 1) << log.Dump().toStdString();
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
} // namespace
