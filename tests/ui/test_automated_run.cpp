// The automated run of a command-line start, from the parsed command line through the main window's
// discovery (real dialog, simulated devices) and its scheduler to the program's end: what the status
// file and the status log record, what the firmware wizard was asked to do, and the exit code.
// The wizard is a fake that follows the real one's rules for its confirmation step; the end of the
// program is injected, so the "process" ends inside the test.
#include "../firmware/KpfBuilder.h"
#include "CommandLine.h"
#include "CoreTestSupport.h"
#include "FirmwareWizardDriver.h"
#include "MessageBoxPrompts.h"
#include "ProgramEnd.h"
#include "RidList.h"
#include "ServeEvents.h"
#include "SimLoader.h"
#include "SimulatedSegment.h"
#include "TerminationSignal.h"
#include "UserPrompt.h"
#include "basAutomation.h"
#include "basAutomationRun.h"
#include "basUtils.h"
#include "clsZub.h"
#include "frmDiscover.h"
#include "frmFirmwareWizard.h"
#include "frmZubi.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

const QString kStars(67, QLatin1Char('*'));

// What the fake wizard does where the real one depends on the user or the device.
struct WizardScript {
    bool initOK = true;
    bool uploadOK = true; // the transfer's outcome (attended: the user uploaded, not cancelled)
    QString errorLine{};  // logged at ERROR during the transfer, whatever its outcome
    std::function<void()> whileShownModally{};
};

// Follows the real wizard's confirmation step: a file that does not fit the device's hardware sends
// it back to step 1; otherwise the configuration block is left out exactly when the file's firmware
// identifier equals the device's and is not -1.
class FakeWizard : public AutomationWizard {
public:
    FakeWizard(const WizardScript& script, QStringList& calls) : script_(script), calls_(calls) {}

    bool Init(std::shared_ptr<clsZub> zub) override {
        calls_ << QStringLiteral("Init %1").arg(zub->MAC);
        zub_ = std::move(zub);
        return script_.initOK;
    }
    void SetFile(Kpf::FileReading file) override {
        calls_ << QStringLiteral("File %1").arg(QFileInfo(file.path).fileName());
        file_ = std::move(file);
    }
    void GotoStep(int16_t step) override {
        calls_ << QStringLiteral("GotoStep %1").arg(step);
        const KpfHeader header = file_.Header();
        if (!Kpf::HardwareFits(header, zub_->HardwareID, zub_->HardwareVersion)) {
            step_ = 1;
            return;
        }
        step_ = step;
        imageOnly_ = header.SWID == zub_->FirmwareID && header.SWID != -1;
    }
    int16_t Step() const override { return step_; }
    bool UploadImageOnly() const override { return imageOnly_; }
    void SetUploadImageOnly(bool imageOnly) override {
        calls_ << QStringLiteral("ImageOnly %1").arg(imageOnly ? 1 : 0);
        imageOnly_ = imageOnly;
    }
    void Advance() override {
        calls_ << QStringLiteral("Advance imageOnly=%1").arg(imageOnly_ ? 1 : 0);
        if (!script_.errorLine.isEmpty()) {
            basDebug::DebugMessage(script_.errorLine, basDebug::ERROR, QStringLiteral("frmFirmwareWizard"));
        }
        uploadOK_ = script_.uploadOK;
    }
    void SetUnattended() override { calls_ << QStringLiteral("Unattended"); }
    void ShowModeless() override { calls_ << QStringLiteral("ShowModeless"); }
    void ShowModal() override {
        calls_ << QStringLiteral("ShowModal step=%1").arg(step_);
        if (script_.whileShownModally) {
            script_.whileShownModally();
        }
        uploadOK_ = script_.uploadOK;
    }
    bool UploadOK() const override { return uploadOK_; }

private:
    const WizardScript& script_;
    QStringList& calls_;
    std::shared_ptr<clsZub> zub_;
    Kpf::FileReading file_;
    int16_t step_ = 1;
    bool imageOnly_ = false;
    bool uploadOK_ = false;
};

struct LogLine {
    int32_t level;
    QString text;
};

struct Case {
    const char* name = "";
    QString commandLine{};
    int devices = 1;     // simulated devices 02AA00000001, 02AA00000002, ...
    bool adapter = true; // false: the adapter scan finds no usable adapter
    WizardScript wizard{};
    // Lines after the banner that the status file holds, in this order (time stamps dropped);
    // lines may come between them.
    QStringList fileLines{};
    // Status-log lines that must be there and must not reach the status file (below ERROR).
    std::vector<LogLine> logOnly{};
    QStringList wizardCalls{};
    int32_t result = 0;
    std::optional<int> exitCode = 0; // nullopt: the program keeps running
    QStringList boxes{};             // titles of the message boxes shown
    QString chooseThen{};            // after a prompt result: the row to pick before pressing Firmware
    int32_t resultAfterChoice = 0;
};

// One command-line start: a folder of its own (status file and firmware files), simulated devices,
// the real run behind the main window, and the seams that record what the run did.
class RunHarness {
public:
    RunHarness() {
        EXPECT_TRUE(dir.isValid());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
        modZubi::gStartDir = dir.path();
        modZubi::gLanguage = QStringLiteral("English");
        modZubi::gFirmwareDownloadActive = false;
        UserPrompt::ResetForTesting();
        modZubi::StartupServices services;
        services.text = [](int id) { return basUtils::LoadResStringWrapper(id); };
        services.showMessage = [](int) {};
        modZubi::SetServicesForTesting(services);

        Write("fw.kpf", KpfBuilder::Firmware(3000, 200, 0x1234, 2, 0x77));    // the devices' firmware
        Write("new.kpf", KpfBuilder::Firmware(3000, 200, 0x1234, 2, 0x78));   // another firmware
        Write("other.kpf", KpfBuilder::Firmware(3000, 200, 0x4321, 2, 0x77)); // other hardware
        KpfBuilder corrupt = KpfBuilder::Firmware(2000, 0, 0x1234, 2, 0x77);
        corrupt.Entry(KpfBuilder::Image1).CRC ^= 1;
        Write("bad.kpf", corrupt);
        KpfBuilder noMagic = KpfBuilder::Firmware(3, 0, 0x1234, 2, 0x77);
        noMagic.Header().Magic[0] = 'X';
        Write("nomagic.kpf", noMagic);
        // A configuration block and no main image: the devices' firmware, and another.
        for (const auto& [name, swid] :
             {std::pair{"noimage.kpf", 0x77}, std::pair{"noimage-new.kpf", 0x78}}) {
            KpfBuilder blockOnly = KpfBuilder::Firmware(3000, 200, 0x1234, 2, swid);
            blockOnly.Entry(KpfBuilder::Image1) = KpfEntry{};
            Write(name, blockOnly);
        }
        // One byte more than the program reads (sparse: no disk space for the hole).
        Write("large.kpf", KpfBuilder::Firmware(3000, 200, 0x1234, 2, 0x77));
        QFile large(dir.filePath(QStringLiteral("large.kpf")));
        EXPECT_TRUE(large.resize(Kpf::kMaxFileSize + 1));

        basAutomation::RunServices run;
        run.newWizard = [this]() -> std::unique_ptr<AutomationWizard> {
            if (realWizard) {
                return std::make_unique<FirmwareWizardDriver>(window.data());
            }
            return std::make_unique<FakeWizard>(script, calls);
        };
        run.showStatusFile = [this](const QString& path) {
            shown << path;
            EXPECT_FALSE(basAutomation::StatusFileIsOpen()) << "the viewer gets a closed file";
            return true;
        };
        run.sleep = [this](int ms) { calls << QStringLiteral("Sleep %1").arg(ms); };
        run.endProgram = [this](int code) {
            EXPECT_FALSE(ended.has_value()) << "the program ended twice";
            EXPECT_FALSE(basAutomation::StatusFileIsOpen()) << "the status file must be closed first";
            ended = code;
        };
        basAutomation::SetRunServices(std::move(run));
    }
    ~RunHarness() {
        if (window) {
            window->Form_Unload();
            delete window;
        }
        basAutomation::SetRunServices({});
        basAutomation::CloseStatusFile();
        basAutomation::gSettings = {};
        basAutomation::gAutomationMode = false;
        basAutomation::gEndBeforeWindows = false;
        modZubi::SetServicesForTesting({});
        UserPrompt::ResetForTesting();
        QDir::setCurrent(previousFolder);
    }
    RunHarness(const RunHarness&) = delete;
    RunHarness& operator=(const RunHarness&) = delete;

    void Write(const char* name, const KpfBuilder& file) {
        ASSERT_TRUE(file.WriteFile(dir.filePath(QLatin1String(name)).toStdString()));
    }

    // Start-up's part for a command line, the devices, the main window with its first discovery.
    void Start(const QString& commandLine, int devices, bool adapter = true) {
        ASSERT_EQ(basAutomation::Initialize(commandLine), 0);
        QString text = commandLine;
        QStringList args;
        QStringList errs;
        ASSERT_EQ(basAutomation::ProcessCommandLine(text, args, errs), 0);
        for (int i = 1; i <= devices; ++i) {
            sim.AddZub(static_cast<uint8_t>(i), "Zub " + std::to_string(i));
        }
        sim.segment.adapters->scanReportsNone = !adapter;
        sim.BuildNicPool();
        window = new frmZubi();
        window->deviceWindows.PerformAutomatedOperations = [this] {
            results.push_back(basAutomation::PerformAutomatedOperations());
            return results.back();
        };
        window->Form_Load();
    }

    void ClickRow(const QString& mac) {
        const auto rows = window->lvZub()->findItems(mac, Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1);
        QTreeWidget* list = window->lvZub();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
    }

    QStringList StatusFileLines() const {
        QFile f(dir.filePath(QStringLiteral("history.log")));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        lines.removeLast();
        static const QRegularExpression stamp(QStringLiteral("^\\d+:\\d\\d:\\d\\d\\.\\d\\d\\d \\| "));
        QStringList out;
        for (qsizetype i = 5; i < lines.size(); ++i) { // after the banner
            out << QString(lines[i]).remove(stamp);
        }
        return out;
    }
    bool InStatusLog(const LogLine& line) const {
        for (const RecordingStore::Line& logged : log.store.lines) {
            if (logged.level == line.level && logged.message == line.text) {
                return true;
            }
        }
        return false;
    }
    static QStringList BoxTitles() {
        QStringList titles;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            if (asked.kind == UserPrompt::Kind::Box) {
                titles << asked.request.title;
            }
        }
        return titles;
    }

    QTemporaryDir dir;
    QString previousFolder;
    LogCapture log; // before the segment: the segment's recorder takes the status-window slot
    SimulatedSegment sim;
    QPointer<frmZubi> window;
    WizardScript script;
    bool realWizard = false;
    QStringList calls;
    QStringList shown;
    std::vector<int32_t> results;
    std::optional<int> ended;
};

// A file of the start folder as the run names it; the folder is each case's own.
QString File(const char* name) {
    return QStringLiteral("<dir>/") + QLatin1String(name);
}

const QString kNone = QStringLiteral("There are no Wireless Audio Adapters that are compatible with firmware "
                                     "downloading from this application.");
const QString kNoZub =
    QStringLiteral("DownloadImage PROGRAM ERROR: no ZUB object in DownloadImage.  Can't perform operation!");
const QString kFailedWarning =
    QStringLiteral("DownloadImage failed, code -1(0xFFFFFFFF) in basAutomation.PerformAutomatedOperations");
const QString kCne = QStringLiteral("ERROR: Cannot upgrade a CNE in unattended mode!");
const QString kNoImage =
    QStringLiteral("the file holds no main image, and an unattended upload sends nothing else");
const QString kBootloader = QStringLiteral(
    "ERROR: DownloadBootloader failed, code -1(0xFFFFFFFF) in basAutomation.PerformAutomatedOperations");
const QString kBootloaderBox = QStringLiteral("Veltrona Zorvo audio Manager Automation Error");
const QStringList kAttended = {"Init 02AA00000001", "File fw.kpf", "GotoStep 2", "ShowModal step=2"};
const QStringList kUnattended = {"Init 02AA00000001", "File fw.kpf",         "GotoStep 2", "Unattended",
                                 "ShowModeless",      "Advance imageOnly=1", "Sleep 300"};

TEST(AutomatedRun, CommandLinesEndWithTheirRecordAndExitCode) {
    const QString twoDevices = QStringLiteral("There are 2 Wireless Audio Adapters that are compatible with "
                                              "firmware downloading from this application.");
    const Case cases[] = {
        {.name = "one device, attended: the wizard at its confirmation step, the end when it closes",
         .commandLine = "/D fw.kpf",
         .wizardCalls = kAttended},
        {.name = "attended, the user cancels: the run's result stays 0, the exit code says it failed",
         .commandLine = "/D fw.kpf",
         .wizard = {.uploadOK = false},
         .wizardCalls = kAttended,
         .exitCode = 1},
        {.name = "no device",
         .commandLine = "/D fw.kpf",
         .devices = 0,
         .fileLines = {kNone, kNoZub},
         .logOnly = {{basDebug::WARNING, kFailedWarning}},
         .result = -1,
         .exitCode = 1},
        {.name = "no usable adapter: the run goes on with no device instead of waiting for the user",
         .commandLine = "/D fw.kpf /U /X",
         .devices = 1,
         .adapter = false,
         .fileLines = {"Discover: we have no valid NICs to perform our discovery through.", kNone, kNoZub},
         .logOnly = {{basDebug::WARNING, kFailedWarning}},
         .result = -1,
         .exitCode = 1},
        {.name = "two devices without /P",
         .commandLine = "/D fw.kpf",
         .devices = 2,
         .fileLines = {twoDevices + "  Cannot proceed.", kNoZub},
         .result = -1,
         .exitCode = 1},
        {.name = "two devices with /P: the user's choice, then the run for it",
         .commandLine = "/D fw.kpf /P",
         .devices = 2,
         .logOnly = {{basDebug::WATCH, twoDevices + "  Prompting for device."}},
         .wizardCalls = {"Init 02AA00000002", "File fw.kpf", "GotoStep 2", "ShowModal step=2"},
         .result = 3,
         .chooseThen = "02:AA:00:00:00:02"},
        {.name = "/M in lower case finds the device",
         .commandLine = "/D fw.kpf /M 02:aa:00:00:00:02",
         .devices = 2,
         .wizardCalls = {"Init 02AA00000002", "File fw.kpf", "GotoStep 2", "ShowModal step=2"}},
        {.name = "/M that no device has",
         .commandLine = "/D fw.kpf /M 02AA000000FF",
         .devices = 2,
         .fileLines =
             {"GetTargetDevice: failed to find a match for device '02AA000000FF' on the bus.  Exiting "
              "without performing operations!",
              kNoZub},
         .result = -1,
         .exitCode = 1},
        {.name = "/M that no device has, in lower case with colons: the line names it as typed",
         .commandLine = "/D fw.kpf /M 02:aa:00:00:00:ff",
         .devices = 2,
         .fileLines =
             {"GetTargetDevice: failed to find a match for device '02aa000000ff' on the bus.  Exiting "
              "without performing operations!",
              kNoZub},
         .result = -1,
         .exitCode = 1},
        {.name = "/M with a wildcard",
         .commandLine = "/D fw.kpf /M 02AA*",
         .fileLines =
             {"GetTargetDevice: wildcard characters (*) are not yet supported: '02AA*'.  Exiting without "
              "performing operations!",
              kNoZub},
         .result = -1,
         .exitCode = 1},
        {.name = "unattended, equal firmware identifiers: image only, the end after the pause",
         .commandLine = "/D fw.kpf /U",
         .wizardCalls = kUnattended},
        {.name = "unattended transfer that fails: result 0 as ever, exit code 1",
         .commandLine = "/D fw.kpf /U",
         .wizard = {.uploadOK = false},
         .wizardCalls = kUnattended,
         .exitCode = 1},
        {.name = "unattended with /C",
         .commandLine = "/D fw.kpf /U /C",
         .fileLines = {kCne},
         .logOnly = {{basDebug::WARNING, kFailedWarning}},
         .wizardCalls = {"Init 02AA00000001", "File fw.kpf", "GotoStep 2", "ImageOnly 0"},
         .result = -1,
         .exitCode = 1},
        {.name = "unattended, another firmware identifier, without /X",
         .commandLine = "/D new.kpf /U",
         .fileLines = {kCne},
         .logOnly = {{basDebug::WARNING, kFailedWarning}},
         .wizardCalls = {"Init 02AA00000001", "File new.kpf", "GotoStep 2"},
         .result = -1,
         .exitCode = 1},
        {.name = "unattended, another firmware identifier, /C and /X: /X wins",
         .commandLine = "/D new.kpf /U /C /X",
         .wizardCalls = {"Init 02AA00000001", "File new.kpf", "GotoStep 2", "ImageOnly 0", "ImageOnly 1",
                         "Unattended", "ShowModeless", "Advance imageOnly=1", "Sleep 300"}},
        {.name = "unattended, a file for other hardware: the wizard refuses it and nothing asks for another",
         .commandLine = "/D other.kpf /U /X",
         .fileLines = {"DownloadImage ERROR: the firmware wizard did not accept '" + File("other.kpf") +
                       "'.  Can't perform operation!"},
         .wizardCalls = {"Init 02AA00000001", "File other.kpf", "GotoStep 2"},
         .result = -1,
         .exitCode = 1},
        {.name = "the wizard cannot open the adapter",
         .commandLine = "/D fw.kpf /U",
         .wizard = {.initOK = false},
         .fileLines = {"DownloadImage ERROR: frmFirmwareWizard.Init failed.  Can't perform operation!"},
         .wizardCalls = {"Init 02AA00000001"},
         .result = -1,
         .exitCode = 1},
        {.name = "/D naming a missing file",
         .commandLine = "/D missing.kpf /U",
         .fileLines = {"ERROR: \"" + File("missing.kpf") + "\" does not exist.  Can't perform operation!"},
         .result = -1,
         .exitCode = 1},
        {.name = "/D alone names the start folder, which is no file",
         .commandLine = "/D",
         .fileLines = {"ERROR: \"" + File("") + "\" does not exist.  Can't perform operation!"},
         .logOnly = {{basDebug::WARNING, kFailedWarning}},
         .result = -1,
         .exitCode = 1},
        {.name = "/D naming a file with a broken CRC: checked before the wizard sees it",
         .commandLine = "/D bad.kpf /U /X",
         .fileLines = {"DownloadImage ERROR: '" + File("bad.kpf") +
                       "': The KPF file does not contain a valid firmware image!"},
         .result = -1,
         .exitCode = 1},
        {.name = "unattended with /X, a file without a main image: nothing to send, refused before the "
                 "wizard sees it",
         .commandLine = "/D noimage-new.kpf /U /X",
         .fileLines = {"DownloadImage ERROR: '" + File("noimage-new.kpf") + "': " + kNoImage},
         .result = -1,
         .exitCode = 1},
        {.name = "unattended, equal firmware identifiers, a file without a main image: refused too",
         .commandLine = "/D noimage.kpf /U",
         .fileLines = {"DownloadImage ERROR: '" + File("noimage.kpf") + "': " + kNoImage},
         .result = -1,
         .exitCode = 1},
        {.name = "attended, another firmware identifier, a file without a main image: the wizard opens "
                 "to send the configuration block",
         .commandLine = "/D noimage-new.kpf",
         .wizardCalls = {"Init 02AA00000001", "File noimage-new.kpf", "GotoStep 2", "ShowModal step=2"}},
        {.name = "/D naming a file larger than the program reads: refused with its size, unread",
         .commandLine = "/D large.kpf /U",
         .fileLines = {QStringLiteral("DownloadImage ERROR: '%1': '%1' holds %2 bytes: a firmware file may "
                                      "hold at most %3 bytes")
                           .arg(File("large.kpf"))
                           .arg(Kpf::kMaxFileSize + 1)
                           .arg(Kpf::kMaxFileSize)},
         .result = -1,
         .exitCode = 1},
        {.name = "/D naming a file without the magic",
         .commandLine = "/D nomagic.kpf",
         .fileLines = {"DownloadImage ERROR: '" + File("nomagic.kpf") + "': Invalid firmware file"},
         .result = -1,
         .exitCode = 1},
        {.name = "/I alone: the target is chosen and logged, nothing else",
         .commandLine = "/I",
         .fileLines = {"Target device: 02AA00000001"}},
        {.name = "/I alone without a device: no information shown, exit code 1",
         .commandLine = "/I",
         .devices = 0,
         .fileLines = {kNone},
         .exitCode = 1},
        {.name = "/I alone with two devices and without /P",
         .commandLine = "/I",
         .devices = 2,
         .fileLines = {twoDevices + "  Cannot proceed."},
         .exitCode = 1},
        {.name = "/C alone: the target is chosen and logged, nothing else",
         .commandLine = "/C",
         .fileLines = {"Target device: 02AA00000001"}},
        {.name = "/C alone without a device, exit code 1",
         .commandLine = "/C",
         .devices = 0,
         .fileLines = {kNone},
         .exitCode = 1},
        {.name = "/C alone with two devices and without /P",
         .commandLine = "/C",
         .devices = 2,
         .fileLines = {twoDevices + "  Cannot proceed."},
         .exitCode = 1},
        {.name = "an upgrade that succeeded after an ERROR line about a step that worked on its retry: "
                 "the line stays in the file and decides nothing",
         .commandLine = "/D fw.kpf /U",
         .wizard = {.errorLine = "SendImage: the target did not answer; the retry worked."},
         .fileLines = {"SendImage: the target did not answer; the retry worked."},
         .wizardCalls = kUnattended},
        // The program refuses it before (see ExitCodeOfALineWithARefusedArgument); the grammar alone:
        {.name = "/d in lower case requests the mode and sets nothing", .commandLine = "/d fw.kpf"},
        {.name = "/B: the box, then the error",
         .commandLine = "/B boot.bin",
         .fileLines = {kBootloader},
         .result = -1,
         .exitCode = 1,
         .boxes = {kBootloaderBox}},
        {.name = "/D then /B",
         .commandLine = "/D fw.kpf /U /B boot.bin",
         .fileLines = {kBootloader},
         .wizardCalls = kUnattended,
         .result = -1,
         .exitCode = 1,
         .boxes = {kBootloaderBox}},
        {.name = "/B does not run after a failed /D",
         .commandLine = "/D missing.kpf /B boot.bin",
         .logOnly = {{basDebug::WARNING, kFailedWarning}},
         .result = -1,
         .exitCode = 1},
        {.name = "/S: the file with its trailer goes to the viewer after the run",
         .commandLine = "/D fw.kpf /U /S",
         .fileLines = {kStars},
         .wizardCalls = kUnattended},
        {.name = "/S with a prompt: the viewer only after the run that follows the choice",
         .commandLine = "/D fw.kpf /P /S",
         .devices = 2,
         .fileLines = {kStars},
         .wizardCalls = {"Init 02AA00000001", "File fw.kpf", "GotoStep 2", "ShowModal step=2"},
         .result = 3,
         .chooseThen = "02:AA:00:00:00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.script = c.wizard;
        run.Start(c.commandLine, c.devices, c.adapter);
        frmZubi& window = *run.window;
        // The discovery dialog (without an adapter: Discover itself) switched the scheduler on; its
        // tick runs the operations.
        ASSERT_TRUE(window.tmrAutomationScheduler()->isActive());
        window.tmrAutomationScheduler_Timer();
        ASSERT_EQ(run.results.size(), 1u);
        EXPECT_EQ(run.results[0], c.result);
        EXPECT_FALSE(window.tmrAutomationScheduler()->isActive());
        if (!c.chooseThen.isEmpty()) {
            // The program waits for the user, who picks a row and presses Firmware.
            EXPECT_FALSE(run.ended.has_value());
            EXPECT_EQ(basAutomation::ExitCodeWithoutRun({.text = c.commandLine, .refused = {}}), 1)
                << "closing the window now leaves the upload undone";
            EXPECT_TRUE(run.shown.isEmpty());
            EXPECT_TRUE(run.calls.isEmpty());
            run.ClickRow(c.chooseThen);
            QTest::mouseClick(window.cmdFirmware(), Qt::LeftButton);
            ASSERT_EQ(run.results.size(), 2u);
            EXPECT_EQ(run.results[1], c.resultAfterChoice);
            EXPECT_FALSE(window.tmrAutomationScheduler()->isActive());
        }
        EXPECT_EQ(run.ended, c.exitCode);
        EXPECT_EQ(run.calls.join(QStringLiteral("; ")), c.wizardCalls.join(QStringLiteral("; ")));
        EXPECT_EQ(RunHarness::BoxTitles().join(QStringLiteral("; ")), c.boxes.join(QStringLiteral("; ")));
        const QStringList file = run.StatusFileLines();
        qsizetype from = 0;
        for (QString expected : c.fileLines) {
            expected.replace(QStringLiteral("<dir>"), run.dir.path());
            const qsizetype at = file.indexOf(expected, from);
            EXPECT_GE(at, from) << "not in the status file (in order): " << expected.toStdString() << "\n"
                                << file.join('\n').toStdString();
            from = at < 0 ? from : at + 1;
            if (expected != kStars) {
                EXPECT_TRUE(run.InStatusLog({basDebug::ERROR, expected}) ||
                            run.InStatusLog({basDebug::USER, expected}))
                    << "in the status log too";
            }
        }
        for (const LogLine& line : c.logOnly) {
            EXPECT_TRUE(run.InStatusLog(line)) << line.text.toStdString();
            EXPECT_FALSE(file.contains(line.text)) << line.text.toStdString();
        }
        if (c.commandLine.contains(QStringLiteral("/S"))) {
            EXPECT_EQ(run.shown.join(QStringLiteral("; ")), run.dir.filePath(QStringLiteral("history.log")));
            EXPECT_EQ(file.value(file.size() - 1), kStars) << "the trailer ends the file";
        } else {
            EXPECT_TRUE(run.shown.isEmpty());
        }
    }
}

TEST(AutomatedRun, FirmwareButtonDuringARunStartsNoSecondRun) {
    RunHarness run;
    run.Start(QStringLiteral("/D fw.kpf /P"), 2);
    run.window->tmrAutomationScheduler_Timer();
    ASSERT_EQ(run.results, std::vector<int32_t>{basAutomation::kWaitForChoice});
    // While the wizard for the chosen device is open, the user reaches the main window again.
    run.script.whileShownModally = [&] {
        run.ClickRow(QStringLiteral("02:AA:00:00:00:02"));
        QTest::mouseClick(run.window->cmdFirmware(), Qt::LeftButton);
        EXPECT_EQ(basAutomation::gTargetMac, "02AA00000001");
    };
    run.ClickRow(QStringLiteral("02:AA:00:00:00:01"));
    QTest::mouseClick(run.window->cmdFirmware(), Qt::LeftButton);
    EXPECT_EQ(run.results, (std::vector<int32_t>{basAutomation::kWaitForChoice, 0}));
    EXPECT_EQ(run.calls.filter(QStringLiteral("Init")), QStringList{"Init 02AA00000001"});
    EXPECT_EQ(run.ended, 0);
}

// The real wizard and transfer against the simulator's loader: the device stores the file's image.
TEST(AutomatedRun, UnattendedUpgradeThroughTheRealWizard) {
    struct Case {
        const char* name;
        int16_t hardware;        // the file's hardware identifier (the device's is 0x1234)
        uint32_t downloadResult; // the loader's answer to the end of the download
        int exitCode;
        bool stored;
        bool answerEndDownload = true;
        SimLoader::AfterImage after = SimLoader::AfterImage::NewFirmware;
        QString statusError{}; // a line of the status file that says what was not seen
    };
    const Case cases[] = {
        {"the image arrives whole", 0x1234, 0, 0, true},
        {"the device reports a failed download", 0x1234, 1, 1, true},
        {"the wizard refuses a file for other hardware: nothing is sent", 0x4321, 0, 1, false},
        {"end-download unanswered, the device back with the new firmware", 0x1234, 0, 0, true, false},
        {"end-download unanswered, the device never back", 0x1234, 0, 1, true, false,
         SimLoader::AfterImage::Loader,
         "PerformDownload Error: failed to find ZUB in SelectedZub.WaitForStartup: the device was not seen "
         "back "
         "in normal mode after the upload."},
        {"the device back with its old firmware", 0x1234, 0, 1, true, true,
         SimLoader::AfterImage::OldFirmware,
         "PerformDownload Error: the device came back with firmware 119.298; the uploaded firmware 120.300 "
         "was "
         "not "
         "seen."},
        {"the device back without its version", 0x1234, 0, 1, true, true, SimLoader::AfterImage::Unversioned,
         "PerformDownload Error: the device came back without reporting its firmware version; the uploaded "
         "firmware 120.300 was not seen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.realWizard = true;
        const KpfBuilder file = KpfBuilder::Firmware(5000, 300, c.hardware, 2, 0x78);
        run.Write("fw.kpf", file);
        run.Start(QStringLiteral("/D fw.kpf /U /X"), 1);
        SimLoader loader(run.sim.zubs.front());
        loader.downloadResult = c.downloadResult;
        loader.answerEndDownload = c.answerEndDownload;
        loader.afterImage = c.after;
        run.window->tmrAutomationScheduler_Timer();
        EXPECT_EQ(run.results, std::vector<int32_t>{c.stored ? 0 : -1});
        EXPECT_EQ(run.ended, c.exitCode);
        const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
        if (c.stored) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->data, file.BlockOf(KpfBuilder::Image1));
        } else {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(loader.dataFrames, 0);
        }
        EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD_CNE), nullptr) << "/X leaves the configuration out";
        const QStringList lines = run.StatusFileLines();
        EXPECT_TRUE(lines.contains("File to be uploaded: '" + run.dir.filePath("fw.kpf") + "'"))
            << lines.join('\n').toStdString();
        if (!c.statusError.isEmpty()) {
            EXPECT_EQ(lines.count(c.statusError), 1) << lines.join('\n').toStdString();
            // No one would answer a box that only tells it: it would keep the run waiting for good.
            EXPECT_TRUE(UserPrompt::History().empty())
                << UserPrompt::History().front().request.text.toStdString();
        }
    }
}

TEST(AutomatedRun, TickDuringTheRepeatedDiscoveryWaitsForItsDevices) {
    RunHarness run;
    // The first discovery finds nothing and switches the scheduler on; its tick falls due while the
    // discovery runs a second time.
    int ticks = 0;
    run.sim.pump->onPoll = [&](int) {
        frmZubi* window = run.window.data();
        if (window != nullptr && window->tmrAutomationScheduler()->isActive() &&
            window->DiscoveryDialog() != nullptr && window->DiscoveryDialog()->isVisible() && ticks == 0) {
            ++ticks;
            window->tmrAutomationScheduler_Timer();
        }
    };
    run.Start(QStringLiteral("/D fw.kpf /U"), 0);
    run.sim.pump->onPoll = nullptr;
    ASSERT_EQ(ticks, 1);
    EXPECT_TRUE(run.results.empty()) << "no run while the discovery fills the pool";
    EXPECT_TRUE(run.window->tmrAutomationScheduler()->isActive());
    run.window->tmrAutomationScheduler_Timer();
    EXPECT_EQ(run.results, std::vector<int32_t>{-1});
    EXPECT_EQ(run.ended, 1);
}

// Attended: the real wizard opens modally at its confirmation step, and the program ends when the
// user has closed it, with the outcome of what the user did.
TEST(AutomatedRun, AttendedUpgradeThroughTheRealWizard) {
    struct Case {
        const char* name;
        bool upload; // the user presses Next (the transfer) and then Finish; else Cancel and Yes
        int exitCode;
    };
    const Case cases[] = {{"the user uploads", true, 0}, {"the user cancels", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.realWizard = true;
        const KpfBuilder file = KpfBuilder::Firmware(5000, 300, 0x1234, 2, 0x78);
        run.Write("fw.kpf", file);
        run.Start(QStringLiteral("/D fw.kpf"), 1);
        SimLoader loader(run.sim.zubs.front());
        int shown = 0;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* wizard = run.window->findChild<frmFirmwareWizard*>();
            if (wizard == nullptr || !wizard->isVisible() || shown > 0) {
                return;
            }
            ++shown;
            EXPECT_TRUE(wizard->isModal());
            EXPECT_EQ(wizard->Step(), 2);
            if (c.upload) {
                wizard->cmdNext()->click();
                EXPECT_EQ(wizard->Step(), 4);
                wizard->cmdFinish()->click();
            } else {
                UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
                wizard->cmdCancel()->click();
            }
        });
        user.start(10);
        run.window->tmrAutomationScheduler_Timer();
        user.stop();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(run.results, std::vector<int32_t>{0});
        EXPECT_EQ(run.ended, c.exitCode);
        const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
        EXPECT_EQ(image != nullptr && image->data == file.BlockOf(KpfBuilder::Image1), c.upload);
    }
}

// The program's own reaction to SIGTERM and SIGINT, installed once for this test program.
void InstallTerminationSignal() {
    static const bool installed = TerminationSignal::Install(ProgramEnd::OnTerminationSignal);
    ASSERT_TRUE(installed);
}

// Lets every event loop run again after a termination ended them all.
void ResetProgramEnd() {
    modZubi::gMainWindow = nullptr;
    ProgramEnd::ResetForTesting();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// An upgrade through the real wizard, on a file of 60 data frames, for the one device; the main
// window is the program's.
KpfBuilder StartUpgrade(RunHarness& run, const QString& commandLine) {
    run.realWizard = true;
    const KpfBuilder file = KpfBuilder::Firmware(60 * 1450, 0, 0x1234, 2, 0x78);
    run.Write("fw.kpf", file);
    run.Start(commandLine, 1);
    modZubi::gMainWindow = run.window.data();
    return file;
}

// Runs `act` once, from the transfer's own event pumping, when the loader has taken ten data frames.
void DuringTheTransfer(RunHarness& run, const SimLoader& loader, std::function<void()> act) {
    run.sim.pump->onPoll = [&loader, act = std::move(act), done = false](int) mutable {
        if (!done && loader.dataFrames == 10) {
            done = true;
            act();
        }
    };
}

// While an unattended upgrade's transfer runs, the main window's close and the termination signals
// take nothing from under it: the transfer ends on the same wizard, adapter and device, the run then
// ends the program with its exit code, and the status file repeats no line.
TEST(AutomatedRun, NeitherCloseNorSignalCutsARunningTransfer) {
    InstallTerminationSignal();
    struct Case {
        const char* name;
        std::function<void(frmZubi&)> act;
        bool signal;
    };
    const Case cases[] = {
        {"the Close button",
         [](frmZubi& w) { w.findChild<QPushButton*>(QStringLiteral("cmdClose"))->click(); }, false},
        {"Esc", [](frmZubi& w) { QTest::keyClick(&w, Qt::Key_Escape); }, false},
        {"the window manager's close", [](frmZubi& w) { w.close(); }, false},
        {"SIGTERM", [](frmZubi&) { std::raise(SIGTERM); }, true},
        {"SIGHUP (the terminal closed)", [](frmZubi&) { std::raise(SIGHUP); }, true},
        {"SIGINT, twice",
         [](frmZubi&) {
             std::raise(SIGINT);
             std::raise(SIGINT);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RunHarness run;
            const KpfBuilder file = StartUpgrade(run, QStringLiteral("/D fw.kpf /U /X"));
            SimLoader loader(run.sim.zubs.front());
            bool acted = false;
            DuringTheTransfer(run, loader, [&] {
                acted = true;
                c.act(*run.window);
            });
            run.window->tmrAutomationScheduler_Timer();
            run.sim.pump->onPoll = nullptr;
            EXPECT_TRUE(acted);
            ASSERT_FALSE(run.window.isNull());
            EXPECT_TRUE(run.window->isVisible());
            const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->data, file.BlockOf(KpfBuilder::Image1));
            EXPECT_EQ(run.results, std::vector<int32_t>{0});
            EXPECT_EQ(run.ended, 0);
            QStringList lines = run.StatusFileLines();
            lines.removeAll(kStars);
            EXPECT_EQ(lines.count(QStringLiteral("Ending after the firmware transfer.")), c.signal ? 1 : 0)
                << lines.join('\n').toStdString();
            EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size())
                << lines.join('\n').toStdString();
        }
        ResetProgramEnd();
    }
}

// While an unattended upgrade's transfer runs, the main window starts nothing else: no editor or
// wizard opens on the device in its loader, no discovery interrupts the transfer and no second run
// starts; the transfer ends as it would have without the click.
TEST(AutomatedRun, ClicksDuringARunningTransferStartNothing) {
    struct Case {
        const char* name;
        std::function<void(RunHarness&)> act;
    };
    const Case cases[] = {
        {"Configure", [](RunHarness& run) { run.window->cmdProfiles()->click(); }},
        {"a double click on the device's row", [](RunHarness& run) { run.window->lvZub_DblClick(); }},
        {"Discover", [](RunHarness& run) { run.window->cmdDiscover()->click(); }},
        {"Firmware", [](RunHarness& run) { run.window->cmdFirmware()->click(); }},
        {"the IP wizard's button", [](RunHarness& run) { run.window->IPW_Click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        const KpfBuilder file = StartUpgrade(run, QStringLiteral("/D fw.kpf /U /X"));
        SimLoader loader(run.sim.zubs.front());
        QStringList opened;
        frmZubi::DeviceWindows& windows = run.window->deviceWindows;
        windows.ShowProfileEditor = [&opened](clsZub& zub) { opened << "editor " + zub.MAC; };
        windows.ShowFirmwareWizard = [&opened](clsZub& zub) { opened << "firmware wizard " + zub.MAC; };
        windows.ShowIPWizard = [&opened](clsZub& zub) { opened << "IP wizard " + zub.MAC; };
        ASSERT_TRUE(run.window->cmdProfiles()->isEnabled());
        ASSERT_TRUE(run.window->cmdFirmware()->isEnabled());
        const auto discoveries = [&run] {
            const std::vector<SimRequest>& received = run.sim.zubs.front().device.received;
            return std::count_if(received.begin(), received.end(),
                                 [](const SimRequest& request) { return request.toGroup; });
        };
        bool acted = false;
        DuringTheTransfer(run, loader, [&] {
            acted = true;
            EXPECT_TRUE(modZubi::gFirmwareDownloadActive);
            const auto before = discoveries();
            c.act(run);
            EXPECT_EQ(discoveries(), before) << "no discovery during the transfer";
        });
        run.window->tmrAutomationScheduler_Timer();
        run.sim.pump->onPoll = nullptr;
        EXPECT_TRUE(acted);
        EXPECT_EQ(opened.join(QStringLiteral("; ")).toStdString(), "");
        const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->data, file.BlockOf(KpfBuilder::Image1));
        EXPECT_EQ(run.results, std::vector<int32_t>{0});
        EXPECT_EQ(run.ended, 0);
        EXPECT_EQ(run.window->lvZub()->topLevelItemCount(), 1);
    }
}

// A window the user opened in the moment between the discovery and the run's first tick (the
// profile editor, the IP wizard): the scheduler's ticks that come while it is open start nothing, so
// no upload runs underneath it; the first tick after it has closed starts the run.
TEST(AutomatedRun, OperationWaitsForAWindowOpenedBeforeItsFirstTick) {
    struct Case {
        const char* name;
        std::function<void(frmZubi&)> open;
    };
    const Case cases[] = {
        {"the profile editor, from Configure", [](frmZubi& w) { w.cmdProfiles()->click(); }},
        {"the profile editor, from a double click on the row", [](frmZubi& w) { w.lvZub_DblClick(); }},
        {"the IP wizard", [](frmZubi& w) { w.IPW_Click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness run;
        run.Start(QStringLiteral("/D fw.kpf /U"), 1);
        frmZubi& window = *run.window;
        ASSERT_TRUE(window.tmrAutomationScheduler()->isActive());
        ASSERT_TRUE(window.cmdProfiles()->isEnabled());
        window.tmrAutomationScheduler()->setInterval(10);
        int opened = 0;
        std::optional<std::size_t> runsWhileOpen;
        const auto openWindow = [&](clsZub&) {
            ++opened;
            QDialog other(&window);
            // Twenty ticks of the scheduler fall due while it is open.
            QTimer::singleShot(200, &other, [&] {
                runsWhileOpen = run.results.size();
                other.accept();
            });
            other.exec();
        };
        window.deviceWindows.ShowProfileEditor = openWindow;
        window.deviceWindows.ShowIPWizard = openWindow;
        c.open(window);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(runsWhileOpen, std::optional<std::size_t>(0)) << "the run started under the window";
        EXPECT_TRUE(run.calls.isEmpty()) << run.calls.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(window.tmrAutomationScheduler()->isActive());
        EXPECT_TRUE(ServeEventsUntil([&] { return !run.results.empty(); }));
        EXPECT_EQ(run.results, std::vector<int32_t>{0});
        EXPECT_EQ(run.calls.join(QStringLiteral("; ")).toStdString(),
                  kUnattended.join(QStringLiteral("; ")).toStdString());
        EXPECT_EQ(run.ended, 0);
    }
}

// A termination during the transfer of an attended upgrade: nobody presses Finish, yet once the
// transfer is over the wizard closes and the program ends, with the exit code of the upgrade.
TEST(AutomatedRun, SignalDuringAnAttendedTransferEndsTheProgramAfterIt) {
    InstallTerminationSignal();
    {
        RunHarness run;
        const KpfBuilder file = StartUpgrade(run, QStringLiteral("/D fw.kpf"));
        SimLoader loader(run.sim.zubs.front());
        bool raised = false;
        DuringTheTransfer(run, loader, [&] {
            raised = true;
            std::raise(SIGTERM);
        });
        int confirmed = 0;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* wizard = run.window->findChild<frmFirmwareWizard*>();
            if (confirmed == 0 && wizard != nullptr && wizard->isVisible() && wizard->Step() == 2) {
                ++confirmed;
                wizard->cmdNext()->click();
            }
        });
        user.start(10);
        run.window->tmrAutomationScheduler_Timer();
        user.stop();
        run.sim.pump->onPoll = nullptr;
        EXPECT_EQ(confirmed, 1);
        EXPECT_TRUE(raised);
        const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->data, file.BlockOf(KpfBuilder::Image1));
        EXPECT_EQ(run.ended, 0);
    }
    ResetProgramEnd();
}

// SIGTERM while the attended wizard waits at its confirmation step, or while a question waits for
// its answer: the program ends at once, nothing is sent, and the exit code tells that the operation
// the command line asked for was not carried out.
TEST(AutomatedRun, TerminationWithoutATransferEndsAtOnce) {
    InstallTerminationSignal();
    const std::pair<const char*, QString> cases[] = {
        {"the wizard's confirmation step", QStringLiteral("/D fw.kpf")},
        {"the question of the bootloader upload", QStringLiteral("/B boot.bin")},
    };
    for (const auto& [name, commandLine] : cases) {
        SCOPED_TRACE(name);
        {
            RunHarness run;
            run.realWizard = true;
            run.Start(commandLine, 1);
            modZubi::gMainWindow = run.window.data();
            SimLoader loader(run.sim.zubs.front());
            // Real boxes from here on: a question waits until someone or something answers it.
            InstallMessageBoxPrompts();
            int ticks = 0;
            QTimer session;
            QObject::connect(&session, &QTimer::timeout, [&] {
                QWidget* waiting = QApplication::activeModalWidget();
                if (ticks == 0 && waiting != nullptr && waiting->isVisible()) {
                    ++ticks;
                    std::raise(SIGTERM);
                } else if (ticks > 0 && ++ticks > 200 && waiting != nullptr) {
                    ADD_FAILURE() << "still waiting 2 s after the signal: "
                                  << waiting->windowTitle().toStdString();
                    waiting->close();
                }
            });
            session.start(10);
            run.window->tmrAutomationScheduler_Timer();
            session.stop();
            UserPrompt::SetHandler({});
            UserPrompt::SetInputHandler({});
            UserPrompt::SetFileHandler({});
            UserPrompt::SetOpenQuestionsCloser({});
            UserPrompt::SetInteractive(false);
            EXPECT_GT(ticks, 0);
            EXPECT_EQ(run.ended, 1);
            EXPECT_TRUE(loader.blocks.empty());
            EXPECT_FALSE(run.sim.zubs.front().device.loaderMode) << "the device was left alone";
        }
        ResetProgramEnd();
    }
}

TEST(AutomatedRun, ViewerThatCannotOpenStillEndsTheRun) {
    RunHarness run;
    basAutomation::Services().showStatusFile = [](const QString&) { return false; };
    run.Start(QStringLiteral("/D fw.kpf /U /S"), 1);
    run.window->tmrAutomationScheduler_Timer();
    EXPECT_EQ(run.ended, 0) << "a script must not wait for a viewer that never came";
    const QString error = "Error #53: cannot show '" + run.dir.filePath("history.log") +
                          "' in a viewer in PerformAutomatedOperations";
    EXPECT_TRUE(run.InStatusLog({basDebug::ERROR, error}));
    EXPECT_EQ(run.StatusFileLines().value(run.StatusFileLines().size() - 1), kStars);
}

// A program that ends without its run (window closed, start-up stopped, a second instance) owes
// the script the truth too: an operation was asked for and not carried out (/I: no device's
// information was shown).
TEST(AutomatedRun, ExitCodeOfAProgramThatEndsWithoutItsRun) {
    const std::pair<QStringList, int> cases[] = {
        {{}, 0},
        {{"/I"}, 1},
        {{"--information"}, 1},
        {{"/C"}, 0},
        {{"/E", "/U"}, 0},
        {{"/d", "fw.kpf"}, 1},               // refused: nothing of it was carried out
        {{"/U", "--download", "fw.kpf"}, 1}, // the same
        {{"/E", "/u"}, 1},                   // the same, though it asked for no operation
        {{"/D", "fw.kpf"}, 1},
        {{"--download", "fw.kpf", "/U"}, 1},
        {{"/B", "boot.bin"}, 1},
        {{"foo", "/D", "/srv/fw/a.kpf", "/P"}, 1},
    };
    for (const auto& [arguments, code] : cases) {
        EXPECT_EQ(basAutomation::ExitCodeWithoutRun(CommandLine::RebuildCommandLine(arguments)), code)
            << arguments.join(' ').toStdString();
    }
}

// A refused argument leaves the line unapplied, so the exit code is 1 whatever the line asked for; a
// line that asked for an operation ends before any window.
TEST(AutomatedRun, ExitCodeOfALineWithARefusedArgument) {
    const std::pair<QStringList, bool> cases[] = {
        {{R"(my")", "/D", "fw.kpf"}, true},         // the operation beside the refused argument
        {{"/D", R"(my"fw.kpf)", "/U"}, true},       // the refused argument is its file
        {{R"(/Dmy"fw.kpf)"}, true},                 // the refused argument is the operation
        {{"--download", R"(a"b.kpf)", "/U"}, true}, // its file, after a long name
        {{R"(/Bboot"x.bin)"}, true},                // the boot loader's
        {{"/I", R"(x"y)"}, true},                   // information only
        {{"/E", R"(/S"x)"}, false},                 // no operation asked for: an interactive run
    };
    for (const auto& [arguments, endsAtOnce] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        RunHarness run;
        const CommandLine::RebuiltCommandLine rebuilt = CommandLine::RebuildCommandLine(arguments);
        ASSERT_EQ(rebuilt.refused.size(), 1);
        ASSERT_EQ(basAutomation::Initialize(rebuilt.text), 0);
        QString text = rebuilt.text;
        QStringList args;
        QStringList errs;
        ASSERT_EQ(
            basAutomation::ProcessCommandLine(text, args, errs, rebuilt.refused, rebuilt.asksForOperation),
            0);
        EXPECT_EQ(basAutomation::gEndBeforeWindows, endsAtOnce);
        EXPECT_EQ(basAutomation::ExitCodeWithoutRun(rebuilt), 1);
    }
}

} // namespace
