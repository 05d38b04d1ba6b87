// End to end: a scripted firmware upgrade. The real zubi program runs offscreen in its own network
// namespace on one end of a veth pair, with zubisim's devices on the other, from a command line such
// as `zubi /D fw.kpf /U /X /M <mac>`: it discovers, picks the device, uploads without asking, records
// the run in history.log and ends by itself with an exit code that tells the script the outcome.
// Runs that must end before any adapter is used start in a network namespace without adapters.
#include "../firmware/KpfBuilder.h"
#include "ProgramCopy.h"
#include "VethSegment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr char kMac[] = "02AA00000031";

struct Finished {
    int exitCode = -1;
    QStringList statusFile; // history.log's lines
    QString output;
};

// Runs zubi to its own end (a minute at most) and reads what it left.
Finished RunToEnd(const ProgramCopy& program, const QString& netNamespace, const QStringList& arguments,
                  int limitMs = 60000) {
    Finished finished;
    const std::unique_ptr<QProcess> zubi = program.Start(netNamespace, arguments);
    if (!zubi) {
        ADD_FAILURE() << "zubi did not start";
        return finished;
    }
    if (!zubi->waitForFinished(limitMs)) {
        ADD_FAILURE() << "zubi did not end by itself";
        zubi->kill();
        zubi->waitForFinished(5000);
    }
    finished.output = QString::fromLocal8Bit(zubi->readAll()) + program.ErrorOutput();
    finished.exitCode = zubi->exitStatus() == QProcess::NormalExit ? zubi->exitCode() : -1;
    EXPECT_EQ(VethSegment::HelperRefusals(finished.output), QString());
    QFile status(program.File(QStringLiteral("history.log")));
    if (status.open(QIODevice::ReadOnly)) {
        finished.statusFile = QString::fromUtf8(status.readAll()).split(QStringLiteral("\r\n"));
    }
    return finished;
}

// Whether a network namespace of the program's own can be made here.
bool CanIsolate() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

bool AnyEndsWith(const QStringList& lines, const QString& end) {
    for (const QString& line : lines) {
        if (line.endsWith(end)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(AutomatedRunOverVeth, CorruptFileEndsWithExitCodeOneBeforeTheWizardOpens) {
    const QString prefix = QStringLiteral("zubia%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const auto failed = segment.StartSimulator({QString::fromLatin1(kMac) + QStringLiteral(",name=Kitchen")});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    KpfBuilder kpf = KpfBuilder::Firmware(4096, 0, 0x1234, 2);
    kpf.Entry(KpfBuilder::Image1).CRC ^= 0x100;
    const QString file = program.File(QStringLiteral("bad fw.kpf"));
    ASSERT_TRUE(kpf.WriteFile(file.toStdString()));

    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                  {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(AnyEndsWith(
        run.statusFile, QStringLiteral("| DownloadImage ERROR: '%1': The KPF file does not contain a valid "
                                       "firmware image!")
                            .arg(file)))
        << run.statusFile.join('\n').toStdString();
    // The device was found, and then nothing went to it: the wizard never opened its adapter.
    const QStringList log = program.StatusLog();
    EXPECT_GE(IndexOf(log, QStringLiteral("frmDiscover_Activate: 1 ZUBs found.")), 0)
        << log.join('\n').toStdString();
    EXPECT_FALSE(program.StatusLogModules().contains(QStringLiteral("frmFirmwareWizard")));
}

TEST(AutomatedRunOverVeth, UnattendedUpgradeStoresTheImageAndExitsZero) {
    const QString prefix = QStringLiteral("zubiu%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const auto failed = segment.StartSimulator({QString::fromLatin1(kMac) + QStringLiteral(",name=Kitchen")},
                                               {QStringLiteral("--store"), store.path()});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    // Another firmware with a configuration block: /X sends the image alone.
    const KpfBuilder kpf = KpfBuilder::Firmware(200 * 1450 + 3, 4000, 0x1234, 2, 0x78);
    const QString file = program.File(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(kpf.WriteFile(file.toStdString()));

    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                  {"/D", file, "/U", "/X", "/M", QStringLiteral("02:aa:00:00:00:31")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.statusFile.join('\n').toStdString();
    const QString stored = QDir(store.path()).filePath(QString::fromLatin1(kMac));
    EXPECT_EQ(ReadAll(stored + QStringLiteral("-1.image")), kpf.BlockOf(KpfBuilder::Image1));
    EXPECT_FALSE(QFile::exists(stored + QStringLiteral("-1.cne")));
    EXPECT_TRUE(AnyEndsWith(run.statusFile, QStringLiteral("| File to be uploaded: '%1'").arg(file)))
        << run.statusFile.join('\n').toStdString();
}

TEST(AutomatedRunOverVeth, ClosingTheWindowInsteadOfChoosingExitsOne) {
    const QString prefix = QStringLiteral("zubip%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const auto failed =
        segment.StartSimulator({QStringLiteral("02AA00000032"), QStringLiteral("02AA00000033")});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    const QString file = program.File(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(KpfBuilder::Firmware(1450, 0, 0x1234, 2).WriteFile(file.toStdString()));
    const std::unique_ptr<QProcess> zubi = program.Start(prefix + QStringLiteral("-pc"), {"/D", file, "/P"});
    ASSERT_NE(zubi, nullptr);
    const QString prompting = QStringLiteral("There are 2 Wireless Audio Adapters");
    QStringList log;
    const QDeadlineTimer deadline(60000);
    while (IndexOf(log, prompting) < 0 && !deadline.hasExpired() && zubi->state() == QProcess::Running) {
        zubi->waitForFinished(200);
        log = program.StatusLog();
    }
    ASSERT_GE(IndexOf(log, prompting), 0) << log.join('\n').toStdString();
    // The user closes the main window (a terminated session does the same) instead of choosing.
    zubi->terminate();
    ASSERT_TRUE(zubi->waitForFinished(20000));
    EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zubi->exitCode(), 1);
    EXPECT_EQ(VethSegment::HelperRefusals(program.ErrorOutput()), QString());
}

// /I asks for no operation, but a run that could not pick its device wrote an ERROR line to
// history.log: the exit code must say so too.
TEST(AutomatedRunOverVeth, InformationWithTwoDevicesWithoutPromptExitsOne) {
    const QString prefix = QStringLiteral("zubii%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const auto failed =
        segment.StartSimulator({QStringLiteral("02AA00000034"), QStringLiteral("02AA00000035")});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());

    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"), {"/I"});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(AnyEndsWith(run.statusFile,
                            QStringLiteral("| There are 2 Wireless Audio Adapters that are compatible with "
                                           "firmware downloading from this application.  Cannot proceed.")))
        << run.statusFile.join('\n').toStdString();
}

// A double quote cannot be carried to the parser unchanged. When the line asks for an operation, a
// script must get its answer at once instead of a window that waits for a user.
TEST(AutomatedRunIsolated, RefusedDoubleQuoteInALineAskingForAnOperationEndsAtOnce) {
    if (VethSegment::ThroughHelper()) {
        GTEST_SKIP() << "a run without any adapter sends nothing through the helper";
    }
    if (!CanIsolate()) {
        GTEST_SKIP() << "cannot make a network namespace here";
    }
    const struct {
        QStringList arguments;
        QString refusal; // the start of the refusal's line in history.log
    } cases[] = {
        {{"/D", R"(my"fw.kpf)", "/U"},
         R"(Command Line Error: argument 2 'my"fw.kpf' contains a double quote)"},
        {{R"(x"y)", "--information"}, R"(Command Line Error: argument 1 'x"y' contains a double quote)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const Finished run = RunToEnd(program, QString(), c.arguments, 20000);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_GE(IndexOf(run.statusFile, c.refusal), 0) << run.statusFile.join('\n').toStdString();
        EXPECT_LT(IndexOf(program.StatusLog(), QStringLiteral("CheckOS")), 0) << "start-up went on";
    }
}

// A run that cannot create its record (here a folder of that name stands in the way) tells whoever
// started it on standard error and ends at once.
TEST(AutomatedRunIsolated, StatusFileThatCannotBeCreatedEndsTheRunOnStandardError) {
    if (VethSegment::ThroughHelper()) {
        GTEST_SKIP() << "a run without any adapter sends nothing through the helper";
    }
    if (!CanIsolate()) {
        GTEST_SKIP() << "cannot make a network namespace here";
    }
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    ASSERT_TRUE(QDir().mkpath(program.File(QStringLiteral("history.log/kept"))));
    const Finished run = RunToEnd(program, QString(), {"/E"}, 20000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("zubi: Error #75: ")) &&
                run.output.contains(QStringLiteral(" - the command line is not carried out.")))
        << run.output.toStdString();
    EXPECT_TRUE(QFileInfo(program.File(QStringLiteral("history.log/kept"))).isDir());
}
