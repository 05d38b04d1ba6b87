// End to end: a scripted firmware upgrade. The real zubi program runs offscreen in its own network
// namespace on one end of a veth pair, with zubisim's devices on the other, from a command line such
// as `zubi /D fw.kpf /U /X /M <mac>`: it discovers, picks the device, uploads without asking, records
// the run in history.log and ends by itself with an exit code that tells the script the outcome.
// Runs that must end before any adapter is used start in a network namespace without adapters.
#include "../firmware/KpfBuilder.h"
#include "AppInfo.h"
#include "ProgramCopy.h"
#include "ProgramFolder.h"
#include "SocketName.h"
#include "VethSegment.h"
#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMac[] = "02AA00000031";

struct Finished {
    int exitCode = -1;
    QStringList statusFile; // history.log's lines
    QString output;
};

// Runs zubi to its own end (a minute at most) and reads what it left. A run that did not end normally
// (an abort) has the exit code -1.
Finished RunToEnd(const ProgramCopy& program, const QString& netNamespace, const QStringList& arguments,
                  int limitMs = 60000, const QStringList& launcher = {}) {
    Finished finished;
    const std::unique_ptr<QProcess> zubi = program.Start(netNamespace, arguments, launcher);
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

// Why a run of the program in a network namespace without any adapter cannot be made here; none when
// it can.
std::optional<std::string> WhyNoIsolatedRun() {
    if (VethSegment::ThroughHelper()) {
        return "a run without any adapter sends nothing through the helper";
    }
    if (!CanIsolate()) {
        return "cannot make a network namespace here";
    }
    return std::nullopt;
}

// Reads the status log until a line starts with `start` or zubi ends (a minute at most); the log
// as it was read last.
QStringList WaitForStatusLine(const ProgramCopy& program, QProcess& zubi, const QString& start, int pollMs) {
    QStringList log;
    const QDeadlineTimer deadline(60000);
    while (IndexOf(log, start) < 0 && !deadline.hasExpired() && zubi.state() == QProcess::Running) {
        zubi.waitForFinished(pollMs);
        log = program.StatusLog();
    }
    return log;
}

// A start as a script over ssh without X forwarding makes it: nothing in the environment names a
// display or a platform for the windows.
void WithoutDisplay(ProgramCopy& program) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        program.Environment().remove(QString::fromLatin1(variable));
    }
}

// What a script's environment or the program's own command line can hold where no display can be
// reached: nothing (ssh without X forwarding), a DISPLAY left from a session that ended, a Wayland
// socket with no platform here that can use it, a platform named that cannot start.
struct UnusableDisplay {
    const char* name;
    std::vector<std::pair<QString, QString>> variables;
    QStringList line = {}; // put in front of the program's arguments
};

// A display number no X server listens on.
QString FreeDisplay() {
    int free = 97;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free))) {
        ++free;
    }
    return QStringLiteral(":%1").arg(free);
}

std::vector<UnusableDisplay> UnusableDisplays() {
    const QString free = FreeDisplay();
    return {
        {"nothing named", {}},
        {"a DISPLAY without a server", {{"DISPLAY", free}}},
        {"WAYLAND_DISPLAY alone", {{"WAYLAND_DISPLAY", QStringLiteral("wayland-") + free.mid(1)}}},
        {"QT_QPA_PLATFORM=xcb alone", {{"QT_QPA_PLATFORM", "xcb"}}},
        {"-platform xcb on the line", {}, {"-platform", "xcb"}},
        {"--platform wayland on the line", {}, {"--platform", "wayland"}},
        {"-display on the line without a server", {}, {"-display", free}},
    };
}

void WithDisplay(ProgramCopy& program, const UnusableDisplay& display) {
    WithoutDisplay(program);
    for (const auto& [variable, value] : display.variables) {
        program.Environment().insert(variable, value);
    }
}

// Put in front of the program: a process that aborts leaves its core in the folder it started from.
const QStringList kKeepsCores = {"sh", "-c", "ulimit -c unlimited; exec \"$@\"", "sh"};

// A file of these bytes, made anew.
bool MakeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// db1.mdb in the program copy (or at `target`), made from the clean copy through SQLite, with `sql`
// applied.
bool MakeDatabase(const ProgramCopy& program, const char* sql, const QString& target = QString()) {
    sqlite3* clean = nullptr;
    sqlite3* db = nullptr;
    const QString path = target.isEmpty() ? program.File(QStringLiteral("db1.mdb")) : target;
    bool made = sqlite3_open_v2(QFile::encodeName(program.File(QStringLiteral("db1_clean.mdb"))).constData(),
                                &clean, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (made) {
        sqlite3_backup* copy = sqlite3_backup_init(db, "main", clean, "main");
        made = copy != nullptr && sqlite3_backup_step(copy, -1) == SQLITE_DONE;
        sqlite3_backup_finish(copy);
        made = made && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(clean);
    sqlite3_close(db);
    return made;
}

// db1.mdb in the program copy, made as MakeDatabase makes it, belonging to `user` and `group`, at `mode`.
bool MakeDatabaseOf(const ProgramCopy& program, uid_t user, gid_t group, mode_t mode) {
    const QByteArray database = QFile::encodeName(program.File(QStringLiteral("db1.mdb")));
    return MakeDatabase(program, "") && ::chown(database.constData(), user, group) == 0 &&
           ::chmod(database.constData(), mode) == 0;
}

// Every entry of a folder, hidden ones too.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The names of new lock files that a start made to replace the lock and left in the program copy's
// folder.
std::string NewLockFilesLeft(const ProgramCopy& program) {
    return Entries(QFileInfo(program.File(QStringLiteral("zubi.lock"))).absolutePath())
        .filter(QStringLiteral("zubi.lock."))
        .join(' ')
        .toStdString();
}

bool AnyEndsWith(const QStringList& lines, const QString& end) {
    for (const QString& line : lines) {
        if (line.endsWith(end)) {
            return true;
        }
    }
    return false;
}

// Renames `replacement` over `watched` in the moment after the program has read `watched` to its end
// (a shim preloaded into the program, see ReplaceAfterReading.cpp); false when it cannot be set up.
bool ReplaceAfterReading(ProgramCopy& program, const QString& watched, const QString& replacement) {
    const QString name = QStringLiteral("libreplace_after_reading.so");
    const QString shim = program.File(name);
    if (!QFile::copy(ProgramFolder::File(name), shim)) {
        return false;
    }
    QProcessEnvironment& environment = program.Environment();
    environment.insert(QStringLiteral("LD_PRELOAD"), shim);
    environment.insert(QStringLiteral("ZUBI_TEST_WATCHED"), watched);
    environment.insert(QStringLiteral("ZUBI_TEST_REPLACEMENT"), replacement);
    // In a sanitizer build the preloaded shim comes before the sanitizer's runtime, which is allowed.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                           QStringLiteral("verify_asan_link_order=0"));
    return true;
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
    const QStringList log = WaitForStatusLine(program, *zubi, prompting, 200);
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
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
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

// A start folder without a name (removed, or deeper than a path may be long) cannot complete a
// relative /D or /B name, which must not be looked up from "/" instead (where a file of that name
// would have been sent): the line is refused with the system's reason and ends at once.
TEST(AutomatedRunIsolated, RelativeNameWithoutAStartFolderIsRefusedWithItsReason) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    // Run by bash before the program, in the start folder the case wants (bash's `cd -P`, unlike
    // other shells', steps below the length a path may have).
    const QString removed = QStringLiteral(R"(mkdir gone && cd gone && rmdir ../gone && exec "$@")");
    const QString deep = QStringLiteral(R"(n=$(printf '%0200d' 0); i=0; while [ $i -lt 25 ]; do )"
                                        R"(mkdir $n && cd -P $n || exit 9; i=$((i+1)); done; exec "$@")");
    const QString refusal = QStringLiteral("Command Line Error: %1 names '%2' relative to the folder the "
                                           "program was started in, which cannot be known: %3");
    const struct {
        const char* name;
        QString script;
        QStringList arguments;
        QString refusal;
    } cases[] = {
        {"removed",
         removed,
         {"/D", "z.kpf", "/U", "/X"},
         refusal.arg("/D", "z.kpf", "No such file or directory")},
        {"deeper than a path may be long",
         deep,
         {"/D", "z.kpf", "/U", "/X"},
         refusal.arg("/D", "z.kpf", "File name too long")},
        {"removed, /B",
         removed,
         {"/B", "boot.bin"},
         refusal.arg("/B", "boot.bin", "No such file or directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        QTemporaryDir start;
        ASSERT_TRUE(start.isValid());
        program.SetStartFolder(start.path());
        const std::unique_ptr<QProcess> zubi =
            program.Start(QString(), c.arguments,
                          {QStringLiteral("bash"), QStringLiteral("-c"), c.script, QStringLiteral("bash")});
        ASSERT_NE(zubi, nullptr);
        ASSERT_TRUE(zubi->waitForFinished(20000));
        const QString output = QString::fromLocal8Bit(zubi->readAll());
        EXPECT_EQ(zubi->exitCode(), 1) << output.toStdString();
        QFile history(program.File(QStringLiteral("history.log")));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(history.readAll()).split(QStringLiteral("\r\n"));
        EXPECT_GE(IndexOf(lines, c.refusal), 0) << lines.join('\n').toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("zubi: ") + c.refusal)) << output.toStdString();
        EXPECT_LT(IndexOf(program.StatusLog(), QStringLiteral("CheckOS")), 0) << "start-up went on";
        // A tree deeper than a path may be long is more than QTemporaryDir can remove.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), start.path()});
    }
}

// A run that cannot create its record (here a folder of that name stands in the way) tells whoever
// started it on standard error and ends at once.
TEST(AutomatedRunIsolated, StatusFileThatCannotBeCreatedEndsTheRunOnStandardError) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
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

// One simulated device on a veth segment whose loader stores every block it completes.
class StoringDeviceOverVeth : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = segment.Up()) {
            GTEST_SKIP() << reason->toStdString();
        }
        ASSERT_TRUE(store.isValid());
        const auto failed =
            segment.StartSimulator({QString::fromLatin1(kMac)}, {QStringLiteral("--store"), store.path()});
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    }

    // Runs the scripted upgrade of the simulated device with `kpf`, which must land as the device's
    // `upload`th stored image; what the run left, for further checks.
    Finished ExpectUpgrade(const ProgramCopy& program, const KpfBuilder& kpf, int upload) {
        const QString fw = program.File(QStringLiteral("fw.kpf"));
        if (!kpf.WriteFile(fw.toStdString())) {
            ADD_FAILURE() << "cannot write " << fw.toStdString();
            return Finished();
        }
        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                      {"/D", fw, "/U", "/X", "/M", QString::fromLatin1(kMac)}, 30000);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_EQ(ReadAll(QDir(store.path()).filePath(QString::fromLatin1(kMac)) +
                          QStringLiteral("-%1.image").arg(upload)),
                  kpf.BlockOf(KpfBuilder::Image1));
        return run;
    }

    const QString prefix = QStringLiteral("zubiv%1").arg(getpid());
    VethSegment segment{prefix};
    QTemporaryDir store;
};

// A session that ends in the middle of a scripted 1 MiB upload (SIGTERM, or SIGHUP: the terminal
// closed, the ssh connection dropped): the transfer goes on to its end, the device keeps the whole
// image, and the program then ends by itself with the run's exit code; history.log records the
// request once and repeats no line.
TEST_F(StoringDeviceOverVeth, TerminationDuringTheUploadEndsAfterIt) {
    const std::pair<const char*, int> endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    int uploads = 0;
    for (const auto& [name, number] : endings) {
        SCOPED_TRACE(name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const KpfBuilder kpf = KpfBuilder::Firmware(1024 * 1024, 4000, 0x1234, 2, 0x78);
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(kpf.WriteFile(file.toStdString()));
        // The simulator numbers the blocks its device completed.
        const QString stored = QDir(store.path()).filePath(QString::fromLatin1(kMac)) +
                               QStringLiteral("-%1.image").arg(++uploads);
        const std::unique_ptr<QProcess> zubi =
            program.Start(prefix + QStringLiteral("-pc"), {"/D", file, "/U", "/X"});
        ASSERT_NE(zubi, nullptr);
        const QString sending = QStringLiteral("SendImage: about to send firmware image to target");
        const QStringList log = WaitForStatusLine(program, *zubi, sending, 50);
        ASSERT_GE(IndexOf(log, sending), 0) << log.join('\n').toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(zubi->processId()), number), 0);
        ASSERT_TRUE(zubi->waitForFinished(60000));
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi->exitCode(), 0) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
        EXPECT_EQ(ReadAll(stored), kpf.BlockOf(KpfBuilder::Image1));
        QFile status(program.File(QStringLiteral("history.log")));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(status.readAll()).split(QStringLiteral("\r\n"));
        for (QString& line : lines) {
            line.remove(QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d\\.\\d\\d\\d \\| ")));
        }
        lines.removeAll(QString(67, QLatin1Char('*')));
        lines.removeAll(QString());
        EXPECT_EQ(lines.size(), QSet<QString>(lines.begin(), lines.end()).size())
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.count(QStringLiteral("Ending after the firmware transfer.")), 1)
            << lines.join('\n').toStdString();
    }
}

// SIGTERM while the program waits for its user (the attended wizard's confirmation step, or a
// question): it ends at once, sends nothing, and tells the script that the operation it asked for was
// not carried out.
TEST_F(StoringDeviceOverVeth, TerminationWhileWaitingForTheUserEndsAtOnce) {
    struct Case {
        const char* name;
        const char* option;
        QString waitFor; // the status-log line after which the program waits for the user
        int thenMs;      // and how long the question takes to come after it
    };
    const Case cases[] = {
        {"the wizard's confirmation step", "/D", QStringLiteral("File to be uploaded: "), 300},
        // The bootloader's question comes with the first scheduler tick, a second after the discovery.
        {"an open question", "/B", QStringLiteral("frmDiscover_Activate: 1 ZUBs found."), 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(KpfBuilder::Firmware(20 * 1450, 0, 0x1234, 2, 0x78).WriteFile(file.toStdString()));
        const std::unique_ptr<QProcess> zubi =
            program.Start(prefix + QStringLiteral("-pc"), {QString::fromLatin1(c.option), file});
        ASSERT_NE(zubi, nullptr);
        const QStringList log = WaitForStatusLine(program, *zubi, c.waitFor, 100);
        ASSERT_GE(IndexOf(log, c.waitFor), 0) << log.join('\n').toStdString();
        zubi->waitForFinished(c.thenMs);
        ASSERT_EQ(zubi->state(), QProcess::Running) << "the program must be waiting for its user";
        QElapsedTimer ending;
        ending.start();
        zubi->terminate();
        ASSERT_TRUE(zubi->waitForFinished(20000));
        const qint64 endedMs = ending.elapsed();
        std::printf("%s: ended %lld ms after SIGTERM\n", c.name, static_cast<long long>(endedMs));
        EXPECT_LT(endedMs, 3000) << "the program went on waiting";
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi->exitCode(), 1);
    }
    EXPECT_TRUE(QDir(store.path()).isEmpty()) << "nothing was sent to the loader";
}

// A scripted upgrade succeeds only when the device is seen running the new image after it: devices
// whose loader loses its answer to the end of the download, or that come back with their old
// firmware, not at all or without their version, tell the script the truth; and no box waits on it.
TEST(AutomatedRunOverVeth, UpgradeCountsOnlyWhenTheDeviceRunsTheNewImage) {
    const QString prefix = QStringLiteral("zubin%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    struct Case {
        const char* name;
        QString device; // zubisim's --device value
        int exitCode;
        QString error;           // the status file's line that says what was not seen
        int32_t fileSwid = 0x78; // the device runs 119 (0x77), version 298, before the upload
        int32_t fileVersion = 7;
    };
    const Case cases[] = {
        {"end-download unanswered, the device never back",
         QStringLiteral("02AA00000041,noendanswer,afterimage=loader"), 1,
         QStringLiteral(
             "PerformDownload Error: failed to find ZUB in SelectedZub.WaitForStartup: the device was not "
             "seen back in normal mode after the upload.")},
        {"end-download unanswered, the device back with the new image",
         QStringLiteral("02AA00000042,noendanswer"), 0, QString()},
        {"the device back with its old firmware", QStringLiteral("02AA00000043,afterimage=old"), 1,
         QStringLiteral(
             "PerformDownload Error: the device came back with firmware 119.298; the uploaded firmware "
             "120.7 was not seen.")},
        // The usual upgrade: a newer version of the firmware line the device runs.
        {"the device back with the old version of the same firmware",
         QStringLiteral("02AA00000044,afterimage=old"), 1,
         QStringLiteral(
             "PerformDownload Error: the device came back with firmware 119.298; the uploaded firmware "
             "119.299 was not seen."),
         0x77, 299},
        {"the device back without its version", QStringLiteral("02AA00000045,afterimage=noversion"), 1,
         QStringLiteral("PerformDownload Error: the device came back without reporting its firmware version; "
                        "the uploaded firmware 120.7 was not seen.")},
    };
    QStringList devices;
    for (const Case& c : cases) {
        devices << c.device;
    }
    const auto failed = segment.StartSimulator(devices);
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(KpfBuilder::Firmware(20 * 1450, 0, 0x1234, 2, c.fileSwid, c.fileVersion)
                        .WriteFile(file.toStdString()));
        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                      {"/D", file, "/U", "/X", "/M", c.device.left(12)});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.statusFile.join('\n').toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(AnyEndsWith(run.statusFile, QStringLiteral("| ") + c.error))
                << run.statusFile.join('\n').toStdString();
        }
    }
}

// A firmware file whose main image has no bytes would put the device in its loader and then have
// nothing to send: the run refuses the file before the wizard opens and tells the script at once.
TEST_F(StoringDeviceOverVeth, EmptyImageIsRefusedBeforeTheDeviceIsTouched) {
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    KpfBuilder kpf = KpfBuilder::Firmware(0, 0, 0x1234, 2);
    kpf.Tail(16);
    const QString file = program.File(QStringLiteral("empty.kpf"));
    ASSERT_TRUE(kpf.WriteFile(file.toStdString()));

    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                  {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)}, 30000);
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(
        AnyEndsWith(run.statusFile, QStringLiteral("| VerifyKpfIntegrity: Image1 holds no bytes to send!")))
        << run.statusFile.join('\n').toStdString();
    EXPECT_FALSE(program.StatusLogModules().contains(QStringLiteral("frmFirmwareWizard")))
        << "the wizard opened the device's adapter";
    EXPECT_TRUE(QDir(store.path()).isEmpty());
}

// A file without a main image (its entry absent) but with a configuration block has nothing for an
// unattended upload to send, which leaves that block out: whether /X leaves it out or the file's
// firmware identifier equals the device's, the run refuses the file before the wizard opens, names
// the reason in history.log and ends, instead of waiting on the wizard's box for good.
TEST_F(StoringDeviceOverVeth, FileWithoutAMainImageIsRefusedBeforeTheDeviceIsTouched) {
    const struct {
        const char* name;
        int32_t swid; // the device runs 0x77
        QStringList options;
    } cases[] = {
        {"/X", 0x78, {"/U", "/X"}},
        {"the device's own firmware identifier", 0x77, {"/U"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        KpfBuilder kpf = KpfBuilder::Firmware(1450, 300, 0x1234, 2, c.swid);
        kpf.Entry(KpfBuilder::Image1) = KpfEntry{};
        const QString file = program.File(QStringLiteral("block only.kpf"));
        ASSERT_TRUE(kpf.WriteFile(file.toStdString()));

        const Finished run =
            RunToEnd(program, prefix + QStringLiteral("-pc"),
                     QStringList{"/D", file, "/M", QString::fromLatin1(kMac)} + c.options, 30000);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_TRUE(AnyEndsWith(
            run.statusFile, QStringLiteral("| DownloadImage ERROR: '%1': the file holds no main image, and "
                                           "an unattended upload sends nothing else")
                                .arg(file)))
            << run.statusFile.join('\n').toStdString();
        EXPECT_FALSE(program.StatusLogModules().contains(QStringLiteral("frmFirmwareWizard")))
            << "the wizard opened the device's adapter";
    }
    EXPECT_TRUE(QDir(store.path()).isEmpty());
}

// A /D file that exists but cannot be read, or cannot even be reached, is refused as a missing or
// corrupt one is: the run still comes after the discovery, its file check names the file and the
// system's reason in history.log (not that it does not exist), and the program ends with exit code 1
// without sending anything; nothing waits on a pipe or a device in the file's place. The program runs
// as another account, so that the first file and the locked folder are not its own.
TEST_F(StoringDeviceOverVeth, FileThatCannotBeReadEndsWithExitCodeOneAndItsReason) {
    const QString notRegular = QStringLiteral("not a regular file");
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        QString reason;
        const char* file = "x.kpf";
    } cases[] = {
        {"another account's file",
         [](const QString& path) {
             return KpfBuilder::Firmware(1450, 0, 0x1234, 2).WriteFile(path.toStdString()) &&
                    ::chown(QFile::encodeName(path).constData(), 0, 0) == 0 &&
                    ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
         },
         QStringLiteral("Permission denied")},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }, notRegular},
        {"a pipe",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
         notRegular},
        {"a link to a device",
         [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }, notRegular},
        {"a file in a folder the program may not enter",
         [](const QString& path) {
             const QString folder = QFileInfo(path).absolutePath();
             return QDir().mkdir(folder) &&
                    KpfBuilder::Firmware(1450, 0, 0x1234, 2).WriteFile(path.toStdString()) &&
                    ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
         },
         QStringLiteral("Permission denied"), "locked/x.kpf"},
        {"a loop of links",
         [](const QString& path) {
             const QString other = QFileInfo(path).absoluteDir().filePath(QStringLiteral("y.kpf"));
             return QFile::link(other, path) && QFile::link(path, other);
         },
         QStringLiteral("Too many levels of symbolic links")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program(true);
        ASSERT_TRUE(program.Valid());
        const QString file = program.File(QString::fromLatin1(c.file));
        ASSERT_TRUE(c.make(file));
        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                      {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)}, 30000);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_TRUE(AnyEndsWith(
            run.statusFile,
            QStringLiteral("| DownloadImage ERROR: '%1': cannot open '%1': %2").arg(file, c.reason)))
            << run.statusFile.join('\n').toStdString();
        EXPECT_FALSE(program.StatusLogModules().contains(QStringLiteral("frmFirmwareWizard")))
            << "the wizard opened the device's adapter";
    }
    EXPECT_TRUE(QDir(store.path()).isEmpty());
}

// An option the program would not apply refuses the whole line, which a script learns at once from
// its exit code, history.log and standard error; the device is not touched. Without that, a script
// looping over MAC addresses with `/m` or a late `--match-mac` would upgrade the one device it finds
// again and again, and `/d` would end with 0 having sent nothing.
TEST_F(StoringDeviceOverVeth, OptionTheProgramWouldNotApplyRefusesTheLine) {
    const QString other = QStringLiteral("00:0A:3D:00:00:99"); // no device has it
    const QString mac = QString::fromLatin1(kMac);
    const QString lower =
        QStringLiteral("Command Line Error: argument %1 '%2': option letters are upper case, "
                       "as in '%3'");
    const struct {
        QStringList arguments; // "fw.kpf" stands for the file's full name
        QString refusal;
    } cases[] = {
        {{"/D", "fw.kpf", "/U", "/X", "/m", other}, lower.arg(5).arg("/m", "/M")},
        {{"/D", "fw.kpf", "/U", "/X", "--match-mac", other},
         QStringLiteral("Command Line Error: argument 5 '--match-mac': a long name works only as the first "
                        "argument")},
        {{"/d", "fw.kpf", "/U", "/X", "/M", mac}, lower.arg(1).arg("/d", "/D")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(KpfBuilder::Firmware(1450, 0, 0x1234, 2, 0x78).WriteFile(file.toStdString()));
        QStringList arguments = c.arguments;
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^fw\\.kpf$")), file);
        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"), arguments, 30000);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_GE(IndexOf(run.statusFile, c.refusal), 0) << run.statusFile.join('\n').toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("zubi: ") + c.refusal)) << run.output.toStdString();
        EXPECT_LT(IndexOf(program.StatusLog(), QStringLiteral("CheckOS")), 0) << "start-up went on";
    }
    EXPECT_TRUE(QDir(store.path()).isEmpty()) << "something was sent";
}

// What goes to the device is what the transfer read and checked: the next release written over the
// file, or renamed over it, once the device is in its loader changes nothing that is sent.
TEST_F(StoringDeviceOverVeth, FileReplacedWhileTheDeviceIsInItsLoaderChangesNothingSent) {
    const std::size_t size = 100 * 1450 + 7;
    const KpfBuilder checked = KpfBuilder::Firmware(size, 0, 0x1234, 2, 0x78, 7);
    KpfBuilder next;
    next.Hardware(0x1234, 2).Block(KpfBuilder::Image1, KpfBuilder::Pattern(size, 0x99));
    next.Header().SWID = 0x78;
    next.Header().SoftwareVersion = 8;
    const struct {
        const char* name;
        bool rename;
    } cases[] = {{"written over", false}, {"renamed over", true}};
    int uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(checked.WriteFile(file.toStdString()));
        const QString stored = QDir(store.path()).filePath(QString::fromLatin1(kMac)) +
                               QStringLiteral("-%1.image").arg(++uploads);
        const std::unique_ptr<QProcess> zubi = program.Start(
            prefix + QStringLiteral("-pc"), {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)});
        ASSERT_NE(zubi, nullptr);
        // The loader comes up some seconds after this line; the file is read and checked before it.
        const QString loader = QStringLiteral("SetZubInDownloadMode succeeded.");
        const QStringList log = WaitForStatusLine(program, *zubi, loader, 50);
        ASSERT_GE(IndexOf(log, loader), 0) << log.join('\n').toStdString();
        if (c.rename) {
            const QString replacement = file + QStringLiteral(".new");
            ASSERT_TRUE(next.WriteFile(replacement.toStdString()));
            ASSERT_EQ(
                ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()), 0);
        } else {
            ASSERT_TRUE(next.WriteFile(file.toStdString()));
        }
        ASSERT_TRUE(zubi->waitForFinished(60000));
        EXPECT_EQ(zubi->exitCode(), 0) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
        EXPECT_EQ(ReadAll(stored), checked.BlockOf(KpfBuilder::Image1));
    }
}

// The run's file check reads the /D file once, and everything after works on those bytes: another file
// renamed over the checked one right after that reading changes neither the wizard's image-only decision
// nor what is sent, and opens no box that would wait for a user who is not there. The checked file
// carries the device's own firmware identifier, so its image goes alone.
TEST_F(StoringDeviceOverVeth, FileRenamedOverTheCheckedOneChangesNothingDecidedOrSent) {
    const std::size_t size = 20 * 1450 + 7;
    const KpfBuilder checked = KpfBuilder::Firmware(size, 300, 0x1234, 2, 0x77, 299);
    KpfBuilder noImage = KpfBuilder::Firmware(size, 300, 0x1234, 2, 0x77, 300);
    noImage.Entry(KpfBuilder::Image1) = KpfEntry{};
    const struct {
        const char* name;
        KpfBuilder replacement;
    } cases[] = {
        {"another firmware line, with its configuration block",
         KpfBuilder::Firmware(size, 300, 0x1234, 2, 0x78, 1)},
        {"no main image", noImage},
        {"other hardware", KpfBuilder::Firmware(size, 300, 0x4321, 2, 0x77, 300)},
    };
    int uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const QString file = program.File(QStringLiteral("fw.kpf"));
        const QString replacement = program.File(QStringLiteral("fw.kpf.new"));
        ASSERT_TRUE(checked.WriteFile(file.toStdString()));
        ASSERT_TRUE(c.replacement.WriteFile(replacement.toStdString()));
        ASSERT_TRUE(ReplaceAfterReading(program, file, replacement));

        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                      {"/D", file, "/U", "/M", QString::fromLatin1(kMac)});
        EXPECT_EQ(ReadAll(file), c.replacement.Bytes()) << "the replacement was not renamed in";
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.statusFile.join('\n').toStdString();
        EXPECT_GE(IndexOf(program.StatusLog(),
                          QStringLiteral(
                              "ZUB Firmware ID=(0x77), KPF Firmware ID=(0x77) config will not be updated.")),
                  0);
        const QString stored =
            QDir(store.path()).filePath(QString::fromLatin1(kMac)) + QStringLiteral("-%1").arg(++uploads);
        EXPECT_EQ(ReadAll(stored + QStringLiteral(".image")), checked.BlockOf(KpfBuilder::Image1));
        EXPECT_FALSE(QFile::exists(stored + QStringLiteral(".cne")));
    }
}

// A session that ends while the program is still being built (its application object loading the
// window system's plugin, some 100 ms after the start) ends it in order, not by the signal's default
// action: a script gets the exit code of an operation not carried out.
TEST(AutomatedRunIsolated, TerminationWhileTheProgramIsBeingBuiltEndsItInOrder) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    const std::pair<const char*, int> endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& [name, number] : endings) {
        SCOPED_TRACE(name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const std::unique_ptr<QProcess> zubi =
            program.Start(QString(), {"/D", program.File(QStringLiteral("fw.kpf")), "/U"});
        ASSERT_NE(zubi, nullptr);
        const QString maps = QStringLiteral("/proc/%1/maps").arg(zubi->processId());
        bool loading = false;
        const QDeadlineTimer deadline(10000);
        while (!loading && !deadline.hasExpired() && zubi->state() == QProcess::Running) {
            QFile file(maps);
            loading = file.open(QIODevice::ReadOnly) && file.readAll().contains("libqoffscreen");
        }
        ASSERT_TRUE(loading) << "the program never loaded its window system's plugin";
        ASSERT_EQ(::kill(static_cast<pid_t>(zubi->processId()), number), 0);
        ASSERT_TRUE(zubi->waitForFinished(20000));
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(zubi->exitCode(), 1) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
    }
}

// SIGTERM while start-up looks for adapters in a namespace that has none (three tries, with a pause of
// 2 s after each): the pause ends with the signal, and the program ends at once, as at any moment
// outside a transfer, telling the script that the operation was not carried out.
TEST(AutomatedRunIsolated, TerminationDuringTheAdapterScanEndsAtOnce) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    const QString firstTry =
        QStringLiteral("ZUBISUPP_ScanForEthernetAdapters indicates that there are no network adapters");
    for (const int intoScanMs : {500, 2500}) {
        SCOPED_TRACE(intoScanMs);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const std::unique_ptr<QProcess> zubi =
            program.Start(QString(), {"/D", program.File(QStringLiteral("fw.kpf")), "/U"});
        ASSERT_NE(zubi, nullptr);
        const QStringList log = WaitForStatusLine(program, *zubi, firstTry, 20);
        ASSERT_GE(IndexOf(log, firstTry), 0) << log.join('\n').toStdString();
        zubi->waitForFinished(intoScanMs);
        ASSERT_EQ(zubi->state(), QProcess::Running) << "the scan must still run";
        QElapsedTimer ending;
        ending.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(zubi->processId()), SIGTERM), 0);
        ASSERT_TRUE(zubi->waitForFinished(20000));
        const qint64 endedMs = ending.elapsed();
        std::printf("%d ms into the scan: ended %lld ms after SIGTERM\n", intoScanMs,
                    static_cast<long long>(endedMs));
        // The scan's remaining pauses alone take 3.5 s and more; the bound leaves room for a sanitizer
        // build on a busy machine.
        EXPECT_LT(endedMs, 2000) << "the program went on with the scan";
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi->exitCode(), 1) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
        // The record ends as after a whole scan: its result, then the message that no adapter is there.
        QFile history(program.File(QStringLiteral("history.log")));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QString record = QString::fromUtf8(history.readAll());
        EXPECT_TRUE(record.contains(
                        QStringLiteral("BuildNicPool: the number of network adapters is reported to be 0")) &&
                    record.contains(QStringLiteral("No suitable network adapters found")))
            << record.toStdString();
    }
}

// A run that a script started for an operation while another instance holds the folder says so on
// standard error and ends at once, without a box that would keep the script waiting and without
// touching history.log, which belongs to the instance that runs.
TEST(AutomatedRunIsolated, SecondInstanceAskedForAnOperationEndsAtOnceOnStandardError) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    const QStringList commandLines[] = {{"/D", "fw.kpf", "/U"}, {"/I"}};
    for (const QStringList& arguments : commandLines) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const QByteArray record = "the running instance's record\r\n";
        QFile history(program.File(QStringLiteral("history.log")));
        ASSERT_TRUE(MakeFile(history.fileName(), record));
        const int held = ::open(QFile::encodeName(program.File(QStringLiteral("zubi.lock"))).constData(),
                                O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        QElapsedTimer ending;
        ending.start();
        const Finished run = RunToEnd(program, QString(), arguments, 20000);
        const qint64 endedMs = ending.elapsed();
        ::close(held);
        std::printf("second instance ended after %lld ms\n", static_cast<long long>(endedMs));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.contains(QStringLiteral(" is already running in '")) &&
                    run.output.contains(QStringLiteral("' - the command line is not carried out.")))
            << run.output.toStdString();
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        EXPECT_EQ(history.readAll(), record);
    }
}

// Read access is enough to flock a file: another account that may read but not write the program
// folder's database must not be able to hold its lock and keep every run out.
TEST(AutomatedRunIsolated, AnotherAccountCannotHoldTheLockOfAFolderItMayNotWrite) {
    if (VethSegment::ThroughHelper()) {
        GTEST_SKIP() << "the program's own account is the one this test keeps out";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another account";
    }
    if (!CanIsolate()) {
        GTEST_SKIP() << "cannot make a network namespace here";
    }
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    // A program folder every account may read, as an installation in /opt is.
    ASSERT_EQ(
        ::chmod(QFile::encodeName(QFileInfo(program.File(QStringLiteral("zubi"))).absolutePath()).constData(),
                0755),
        0);
    // A run that ends right after start-up's first steps leaves the database and the lock file behind.
    const Finished first = RunToEnd(program, QString(), {"/D", R"(my"fw.kpf)"}, 20000);
    ASSERT_EQ(first.exitCode, 1) << first.output.toStdString();
    const QString lock = program.File(QStringLiteral("zubi.lock"));
    ASSERT_TRUE(QFile::exists(lock));
    struct stat database {};
    ASSERT_EQ(::stat(QFile::encodeName(program.File(QStringLiteral("db1.mdb"))).constData(), &database), 0);
    ASSERT_EQ(database.st_mode & 0022, 0u) << "only its owner may write this database";

    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(VethSegment::AsUnprivilegedUser().first(),
                VethSegment::AsUnprivilegedUser().mid(1) +
                    QStringList{QStringLiteral("flock"), QStringLiteral("-n"), QStringLiteral("-x"), lock,
                                QStringLiteral("true")});
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_NE(other.exitCode(), 0) << "another account took the lock";
    EXPECT_TRUE(QString::fromLocal8Bit(other.readAll()).contains(QStringLiteral("Permission denied")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

// What lies at the single-instance lock's name and cannot serve as the lock - a link (to nothing or
// to a file), a FIFO (whose open would wait for a writer), a folder, a socket, another account's file
// this account may not read - ends a scripted upgrade at once, as a second instance's start ends: the
// reason on standard error, exit code 1, nothing sent, and history.log and what lies there left as
// they were. Another account's file that this account may read serves as the lock.
TEST_F(StoringDeviceOverVeth, LockThatCannotBeTakenEndsTheRunWithItsReason) {
    const auto file = [](const QString& path, mode_t mode) {
        return MakeFile(path, QByteArray()) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const struct Case {
        const char* name;
        bool asAnotherAccount; // run as an unprivileged account, which owns only what the row gives it
        std::function<bool(const ProgramCopy& program, const QString& lock, const QString& elsewhere)> make;
        QString what; // after the lock file's name; empty: the file serves as the lock
    } cases[] = {
        {"a link to nothing", false,
         [](const ProgramCopy&, const QString& lock, const QString& elsewhere) {
             return QFile::link(elsewhere, lock);
         },
         QStringLiteral("is a link to '%1'")},
        {"a link to a file", false,
         [&file](const ProgramCopy&, const QString& lock, const QString& elsewhere) {
             return file(elsewhere, 0600) && QFile::link(elsewhere, lock);
         },
         QStringLiteral("is a link to '%1'")},
        {"a FIFO", false,
         [](const ProgramCopy&, const QString& lock, const QString&) {
             return ::mkfifo(QFile::encodeName(lock).constData(), 0666) == 0;
         },
         QStringLiteral("is a FIFO")},
        {"a folder", false,
         [](const ProgramCopy&, const QString& lock, const QString&) { return QDir().mkdir(lock); },
         QStringLiteral("is a folder")},
        // Another account's, closed to everyone: what lies there is named, not the permission its open
        // lacks.
        {"a FIFO closed to everyone", true,
         [](const ProgramCopy&, const QString& lock, const QString&) {
             return ::mkfifo(QFile::encodeName(lock).constData(), 0) == 0;
         },
         QStringLiteral("is a FIFO")},
        {"a folder closed to everyone", true,
         [](const ProgramCopy&, const QString& lock, const QString&) {
             return QDir().mkdir(lock) && ::chmod(QFile::encodeName(lock).constData(), 0) == 0;
         },
         QStringLiteral("is a folder")},
        {"a socket closed to everyone", true,
         [](const ProgramCopy&, const QString& lock, const QString&) {
             return MakeSocket(lock) && ::chmod(QFile::encodeName(lock).constData(), 0) == 0;
         },
         QStringLiteral("is a socket")},
        {"another account's file it may not read", true,
         [&file](const ProgramCopy&, const QString& lock, const QString&) { return file(lock, 0600); },
         QStringLiteral("cannot be opened: Permission denied")},
        {"another account's file it may read", true,
         [&file](const ProgramCopy&, const QString& lock, const QString&) { return file(lock, 0644); },
         QString()},
    };
    // The type, mode, owner and number of names of what lies at a name; none when nothing does.
    const auto state = [](const QString& path) -> std::optional<std::tuple<mode_t, uid_t, nlink_t>> {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            return std::nullopt;
        }
        return std::make_tuple(info.st_mode, info.st_uid, info.st_nlink);
    };
    const KpfBuilder kpf = KpfBuilder::Firmware(10 * 1450, 4000, 0x1234, 2, 0x78);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asAnotherAccount && geteuid() != 0) {
            std::printf("skipped '%s': needs root to act as another account\n", c.name);
            continue;
        }
        const ProgramCopy program(c.asAnotherAccount);
        ASSERT_TRUE(program.Valid());
        const QByteArray record = "the record of an earlier run\r\n";
        QFile history(program.File(QStringLiteral("history.log")));
        ASSERT_TRUE(MakeFile(history.fileName(), record));
        const QString lock = program.File(QStringLiteral("zubi.lock"));
        const QString elsewhere = program.File(QStringLiteral("elsewhere"));
        ASSERT_TRUE(c.make(program, lock, elsewhere));
        const auto lockBefore = state(lock);
        const auto elsewhereBefore = state(elsewhere);
        const QString fw = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(kpf.WriteFile(fw.toStdString()));

        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                      {"/D", fw, "/U", "/X", "/M", QString::fromLatin1(kMac)}, 30000);
        const QString stored =
            QDir(store.path()).filePath(QString::fromLatin1(kMac)) + QStringLiteral("-1.image");
        if (c.what.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
            EXPECT_EQ(ReadAll(stored), kpf.BlockOf(KpfBuilder::Image1));
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        const QString reason =
            QStringLiteral("zubi: Veltrona Zorvo audio Manager cannot take its single-instance "
                           "lock: '%1' %2 - the command line is not carried out.")
                .arg(lock, c.what.contains(QLatin1String("%1")) ? c.what.arg(elsewhere) : c.what);
        EXPECT_TRUE(run.output.contains(reason)) << run.output.toStdString();
        EXPECT_EQ(Entries(store.path()), QStringList()) << "sent to the device";
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        EXPECT_EQ(history.readAll(), record);
        history.close();
        EXPECT_EQ(state(lock), lockBefore) << "what lies at the lock's name was changed";
        EXPECT_EQ(state(elsewhere), elsewhereBefore) << "the file a link names was changed";
    }
}

// No file that lies at the lock's name before a start is changed by it: the number of names of a file
// opened there can change before any change made to it, so a second name of the account's private file
// would let whoever may rename in the folder widen that file. One of the account's own of another mode
// is replaced by a new lock file; one of the right mode, or another account's, serves as it is. The
// scripted upgrade runs in every case.
TEST_F(StoringDeviceOverVeth, LockFileThatWasThereIsNeverChanged) {
    uid_t uid = 0;
    gid_t gid = 0;
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        bool asAnotherAccount; // else as root, over a file of another account's
        mode_t mode;           // of the file at the lock's name, which has a second name "elsewhere"
        bool replaced;         // a new lock file takes the name
    } cases[] = {
        {"a second name of a private file of its own", true, 0600, true},
        {"a second name of its own file closed to everyone", true, 0000, true},
        {"its own lock of the right mode with a second name elsewhere", true, 0660, false},
        {"as root, another account's lock of another mode", false, 0644, false},
    };
    const KpfBuilder kpf = KpfBuilder::Firmware(10 * 1450, 4000, 0x1234, 2, 0x78);
    int uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!root || !VethSegment::UnprivilegedIds(uid, gid)) {
            std::printf("skipped '%s': needs root to act as another account\n", c.name);
            continue;
        }
        if (!c.asAnotherAccount && VethSegment::ThroughHelper()) {
            std::printf("skipped '%s': the program runs as root only without the helper\n", c.name);
            continue;
        }
        const ProgramCopy program(c.asAnotherAccount);
        ASSERT_TRUE(program.Valid());
        // The database lets its group write: a lock file made for it is opened to the group.
        const QByteArray database = QFile::encodeName(program.File(QStringLiteral("db1.mdb")));
        ASSERT_TRUE(MakeDatabase(program, ""));
        ASSERT_EQ(::chmod(database.constData(), 0664), 0);
        const QByteArray lock = QFile::encodeName(program.File(QStringLiteral("zubi.lock")));
        const QByteArray elsewhere = QFile::encodeName(program.File(QStringLiteral("elsewhere")));
        ASSERT_TRUE(MakeFile(QFile::decodeName(elsewhere), "the account's own"));
        // The file belongs to the account the program runs as; the root row gives it to the other one.
        if (c.asAnotherAccount) {
            ASSERT_EQ(::chown(database.constData(), uid, gid), 0);
        }
        ASSERT_EQ(::chown(elsewhere.constData(), uid, gid), 0);
        ASSERT_EQ(::chmod(elsewhere.constData(), c.mode), 0);
        ASSERT_EQ(::link(elsewhere.constData(), lock.constData()), 0);
        struct stat before {};
        ASSERT_EQ(::stat(elsewhere.constData(), &before), 0);
        ExpectUpgrade(program, kpf, ++uploads);
        struct stat after {};
        ASSERT_EQ(::stat(elsewhere.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, uid);
        struct stat named {};
        ASSERT_EQ(::lstat(lock.constData(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(named.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(named.st_mode & 07777, c.replaced ? 0660u : c.mode);
        EXPECT_EQ(named.st_uid, c.replaced ? uid : before.st_uid);
        ::chmod(elsewhere.constData(), 0600);
        QFile kept(QFile::decodeName(elsewhere));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "the account's own");
        EXPECT_EQ(NewLockFilesLeft(program), "");
    }
}

// Whoever may rename in the working folder swaps the lock's name between the account's own lock and a
// second name of one of its private files (0600, and 0000) while the account's starts run: whatever
// each start finds at the name, neither private file's mode changes.
TEST_F(StoringDeviceOverVeth, LockNameSwappedDuringStartsChangesNoFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another account";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(VethSegment::UnprivilegedIds(uid, gid));
    const ProgramCopy program(true);
    ASSERT_TRUE(program.Valid());
    ASSERT_TRUE(MakeDatabaseOf(program, uid, gid, 0664));
    const QByteArray lock = QFile::encodeName(program.File(QStringLiteral("zubi.lock")));
    const QByteArray swap = QFile::encodeName(program.File(QStringLiteral("swap")));
    // The names the swapper puts at the lock's: the account's own lock of the right mode and its two
    // private files.
    const struct {
        const char* name;
        mode_t mode;
    } files[] = {{"own-lock", 0660}, {"private-0600", 0600}, {"own-lock", 0660}, {"private-0000", 0000}};
    for (const auto& f : files) {
        const QByteArray path = QFile::encodeName(program.File(QString::fromLatin1(f.name)));
        if (!QFile::exists(QFile::decodeName(path))) {
            ASSERT_TRUE(MakeFile(QFile::decodeName(path), "private"));
            ASSERT_EQ(::chown(path.constData(), uid, gid), 0);
            ASSERT_EQ(::chmod(path.constData(), f.mode), 0);
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            for (const auto& f : files) {
                const QByteArray path = QFile::encodeName(program.File(QString::fromLatin1(f.name)));
                if (::link(path.constData(), swap.constData()) == 0) {
                    ::rename(swap.constData(), lock.constData());
                    ::unlink(swap.constData());
                    ++swaps;
                }
            }
        }
    });
    int starts = 0;
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 4000) {
        // A start that ends right after start-up's first steps (its line is refused), or at the lock.
        const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"), {"/D", R"(my"fw.kpf)"}, 20000);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        ++starts;
    }
    stop = true;
    swapper.join();
    std::printf("%d starts while the name was swapped %d times\n", starts, swaps.load());
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(program.File(QString::fromLatin1(f.name))).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, f.mode);
        EXPECT_EQ(info.st_uid, uid);
    }
}

namespace {

// An account a start runs as, by its numbers: it needs no entry in the system's list of accounts.
struct Account {
    uid_t user;
    gid_t group; // its primary group
    std::vector<gid_t> otherGroups;

    // Put in front of the program; none for root, whom the test runs as. Qt's runtime folder of an
    // account without a name would be /tmp/runtime-: each has its own in `runtime` instead.
    QStringList Launcher(const QTemporaryDir& runtime) const {
        if (user == 0) {
            return {};
        }
        QStringList groups;
        for (const gid_t other : otherGroups) {
            groups << QString::number(other);
        }
        return {QStringLiteral("env"),
                QStringLiteral("XDG_RUNTIME_DIR=%1").arg(runtime.filePath(QString::number(user))),
                QStringLiteral("setpriv"),
                QStringLiteral("--reuid=%1").arg(user),
                QStringLiteral("--regid=%1").arg(group),
                groups.isEmpty() ? QStringLiteral("--clear-groups")
                                 : QStringLiteral("--groups=%1").arg(groups.join(QLatin1Char(',')))};
    }
};

// The group that shares a program folder in the tests that act as other accounts, and a member of it
// whose primary group is another one.
constexpr gid_t kShared = 62010;
const Account kMember{62001, 62011, {kShared}};

// Why the program cannot run here as root and as other accounts; none when it can.
std::optional<std::string> WhyNoOtherAccounts() {
    if (geteuid() != 0) {
        return "needs root to act as other accounts";
    }
    if (VethSegment::ThroughHelper()) {
        return "the program runs as root and as other accounts only without the helper";
    }
    return std::nullopt;
}

// Whether a process holds a flock on the file at `path`, as the system lists it: looking takes no lock
// that could keep a start out.
bool FlockHeldOn(const QString& path) {
    struct stat info {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !locks.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n')) {
        if (line.contains(" FLOCK ") && line.contains(inode)) {
            return true;
        }
    }
    return false;
}

// Whether process `pid` has `path` open.
bool HasOpen(qint64 pid, const QString& path) {
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& name :
         QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(QDir(descriptors).filePath(name)) == path) {
            return true;
        }
    }
    return false;
}

// An interactive start that takes the lock, gets past its start (its database open) and is ended by
// SIGTERM, which leaves nothing beside the database but the lock file.
void StartEndedInOrder(const ProgramCopy& program, const QString& netNamespace, const QStringList& launcher) {
    const QString lock = program.File(QStringLiteral("zubi.lock"));
    const std::unique_ptr<QProcess> first = program.Start(netNamespace, {}, launcher);
    ASSERT_NE(first, nullptr);
    QDeadlineTimer holding(20000);
    while (!FlockHeldOn(lock) && !holding.hasExpired() && first->state() == QProcess::Running) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(FlockHeldOn(lock)) << QString::fromLocal8Bit(first->readAll()).toStdString();
    first->waitForFinished(1500);
    ASSERT_EQ(first->state(), QProcess::Running) << QString::fromLocal8Bit(first->readAll()).toStdString();
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(20000));
}

// The folder that holds the program copy's files.
QByteArray FolderOf(const ProgramCopy& program) {
    return QFile::encodeName(QFileInfo(program.File(QStringLiteral("zubi"))).absolutePath());
}

// Qt's runtime folders of the accounts a test runs the program as (Account::Launcher), which each
// account makes in it.
struct RuntimeFolders {
    RuntimeFolders() {
        valid = dir.isValid() && ::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0;
    }
    QTemporaryDir dir;
    bool valid = false;
};

} // namespace

// Every account that may write the working folder's database takes its lock, whoever started first: a
// lock file a start makes gets the database's group (where its maker may give it that group) and, when
// root makes it, the database's owner, besides its mode. A folder shared by a group without the
// set-group-ID bit gives each file made there its maker's group. In each row a first start (an
// interactive one, ended by SIGTERM, which leaves nothing beside the database) makes the lock, and a
// start of another account then passes it (its refused command line ends it right after); another
// account's lock that lies there serves as it is.
TEST_F(StoringDeviceOverVeth, LockBelongsToWhoeverMayWriteTheDatabase) {
    if (const auto why = WhyNoOtherAccounts()) {
        GTEST_SKIP() << *why;
    }
    const Account root{0, 0, {}};
    const Account& member = kMember;
    const Account otherMember{62002, 62012, {kShared}}; // another member whose primary group is another
    const Account owner{62003, 62013, {}};
    struct Lock {
        uid_t user;
        gid_t group;
        mode_t mode;
    };
    const struct {
        const char* name;
        uid_t folderUser; // the folder (writable by its group) and its database (0664) belong to them
        gid_t folderGroup;
        std::optional<Lock> before; // a lock file that lies there before the first start
        Account first;
        Account second;
        Lock after;
    } cases[] = {
        {"root, then a member, in a folder shared by a group",
         0,
         kShared,
         std::nullopt,
         root,
         member,
         {0, kShared, 0660}},
        {"root, then the owner, in the owner's own folder",
         owner.user,
         owner.group,
         std::nullopt,
         root,
         owner,
         {owner.user, owner.group, 0660}},
        {"a member, then another member, in a folder shared by a group",
         0,
         kShared,
         std::nullopt,
         member,
         otherMember,
         {member.user, kShared, 0660}},
        {"root, then a member, over another member's lock",
         0,
         kShared,
         Lock{otherMember.user, otherMember.group, 0644},
         root,
         member,
         {otherMember.user, otherMember.group, 0644}},
        // Root's own lock of another mode, as an earlier version left it, is replaced by one made as
        // above.
        {"root over its own lock closed to everyone, then a member",
         0,
         kShared,
         Lock{0, 0, 0000},
         root,
         member,
         {0, kShared, 0660}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const RuntimeFolders runtime;
        ASSERT_TRUE(runtime.valid);
        const QByteArray folder = FolderOf(program);
        const QString lock = program.File(QStringLiteral("zubi.lock"));
        ASSERT_TRUE(MakeDatabaseOf(program, c.folderUser, c.folderGroup, 0664));
        ASSERT_EQ(::chown(folder.constData(), c.folderUser, c.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.constData(), 0775), 0);
        if (c.before) {
            ASSERT_TRUE(MakeFile(lock, QByteArray()));
            ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), c.before->user, c.before->group), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), c.before->mode), 0);
        }

        ASSERT_NO_FATAL_FAILURE(
            StartEndedInOrder(program, prefix + QStringLiteral("-pc"), c.first.Launcher(runtime.dir)));

        const Finished second = RunToEnd(program, prefix + QStringLiteral("-pc"), {"/D", R"(my"fw.kpf)"},
                                         20000, c.second.Launcher(runtime.dir));
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_TRUE(second.output.contains(QStringLiteral("zubi: Command Line Error: ")) &&
                    !second.output.contains(QStringLiteral("single-instance lock")))
            << second.output.toStdString();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, c.after.user);
        EXPECT_EQ(info.st_gid, c.after.group);
        EXPECT_EQ(info.st_mode & 07777, c.after.mode);
    }
}

// A program folder shared with a group after a first start as root (no database yet: it was restored
// root's, at 0644, and the lock made root's, at 0600): the README's set-up — the folder and the
// database given to the group, writable by it, the folder with the set-group-ID bit, and the lock made
// before removed — lets a member's start take the lock. Without the last step the old lock, which keeps
// the classes it was made with, shuts the group out.
TEST_F(StoringDeviceOverVeth, SharedFolderSetUpAfterAStartAsRootLetsTheGroupIn) {
    if (const auto why = WhyNoOtherAccounts()) {
        GTEST_SKIP() << *why;
    }
    const Account& member = kMember;
    const struct {
        const char* name;
        bool removesTheLock;
    } cases[] = {
        {"the README's set-up", true},
        {"the set-up without removing the lock", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const RuntimeFolders runtime;
        ASSERT_TRUE(runtime.valid);
        const QByteArray folder = FolderOf(program);
        const QByteArray database = QFile::encodeName(program.File(QStringLiteral("db1.mdb")));
        const QByteArray lock = QFile::encodeName(program.File(QStringLiteral("zubi.lock")));

        ASSERT_NO_FATAL_FAILURE(StartEndedInOrder(program, prefix + QStringLiteral("-pc"), {}));
        struct stat made {};
        ASSERT_EQ(::lstat(lock.constData(), &made), 0);
        ASSERT_EQ(made.st_mode & 0777, 0600) << "the lock of a database restored at 0644";

        ASSERT_EQ(::chown(folder.constData(), 0, kShared), 0);
        ASSERT_EQ(::chown(database.constData(), 0, kShared), 0);
        ASSERT_EQ(::chmod(folder.constData(), 02775), 0);
        ASSERT_EQ(::chmod(database.constData(), 0664), 0);
        if (c.removesTheLock) {
            ASSERT_EQ(::unlink(lock.constData()), 0);
        }

        const Finished second = RunToEnd(program, prefix + QStringLiteral("-pc"), {"/D", R"(my"fw.kpf)"},
                                         20000, member.Launcher(runtime.dir));
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.output.contains(QStringLiteral("single-instance lock")), !c.removesTheLock)
            << second.output.toStdString();
        EXPECT_EQ(second.output.contains(QStringLiteral("zubi: Command Line Error: ")), c.removesTheLock)
            << second.output.toStdString();
        if (c.removesTheLock) {
            struct stat info {};
            ASSERT_EQ(::lstat(lock.constData(), &info), 0);
            EXPECT_EQ(info.st_gid, kShared);
            EXPECT_EQ(info.st_mode & 07777, 0660);
        }
    }
}

// Starts of one account released at the same instant over its own lock file of another mode, or over
// one closed to it (as an earlier version left it), which a start then replaces: exactly one runs (its
// attended upload waits for the user) and every other says on standard error that the program is
// already running, round after round; the lock at the name has the database's mode, and no new lock
// file is left beside it.
TEST_F(StoringDeviceOverVeth, StartsAtOnceOverALockBeingReplacedRunOneInstance) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another account";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(VethSegment::UnprivilegedIds(uid, gid));
    constexpr int kStarts = 16;
    constexpr int kRounds = 5;
    const ProgramCopy program(true);
    ASSERT_TRUE(program.Valid());
    ASSERT_TRUE(MakeDatabaseOf(program, uid, gid, 0664));
    const QString fw = program.File(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(KpfBuilder::Firmware(10 * 1450, 4000, 0x1234, 2, 0x78).WriteFile(fw.toStdString()));
    const QString lock = program.File(QStringLiteral("zubi.lock"));
    const QByteArray folder = QFile::encodeName(QFileInfo(lock).absolutePath());
    const QByteArray gate = QFile::encodeName(program.File(QStringLiteral("gate")));
    ASSERT_EQ(::mkfifo(gate.constData(), 0666), 0);
    ASSERT_EQ(::chmod(gate.constData(), 0666), 0);
    // Each start waits for its line from the gate before the program starts.
    const QStringList waitAtTheGate = {"sh", "-c", "read line < \"$0\"; exec \"$@\"",
                                       QFile::decodeName(gate)};
    const QString alreadyRunning = QStringLiteral(" is already running in '");
    for (const mode_t left : {mode_t{0644}, mode_t{0000}}) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << "over its own lock of mode 0" << std::oct << left << std::dec
                                            << ", round " << round + 1);
            QFile::remove(lock);
            ASSERT_TRUE(MakeFile(lock, QByteArray()));
            ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), uid, gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), left), 0);
            const int saidBefore = program.ErrorOutput().count(alreadyRunning);

            std::vector<std::unique_ptr<QProcess>> starts;
            for (int i = 0; i < kStarts; ++i) {
                starts.push_back(program.Start(prefix + QStringLiteral("-pc"), {"/D", fw}, waitAtTheGate));
                ASSERT_NE(starts.back(), nullptr);
            }
            // Every start waits at the gate once its shell runs.
            QDeadlineTimer ready(20000);
            const auto atTheGate = [&] {
                return std::all_of(starts.begin(), starts.end(), [](const std::unique_ptr<QProcess>& start) {
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(start->processId()));
                    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sh";
                });
            };
            while (!atTheGate() && !ready.hasExpired()) {
                QThread::msleep(10);
            }
            QThread::msleep(200);
            // Starts that must replace the lock take turns through the folder's own flock. Held here
            // until the starts have come to it (as long as none would wait past its bound), it makes
            // them meet there as they can on a busy machine: each must find that another has replaced
            // the lock meanwhile.
            const int turn = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(turn, 0);
            ASSERT_EQ(::flock(turn, LOCK_EX | LOCK_NB), 0);
            const int open = ::open(gate.constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(open, 0);
            const QByteArray lines(kStarts, '\n');
            ASSERT_EQ(::write(open, lines.constData(), lines.size()), lines.size());
            QDeadlineTimer arriving(10000);
            std::optional<QDeadlineTimer> waiting;
            for (long come = 0;
                 come < kStarts && !arriving.hasExpired() && !(waiting && waiting->hasExpired());
                 QThread::msleep(5)) {
                come =
                    std::count_if(starts.begin(), starts.end(), [&](const std::unique_ptr<QProcess>& start) {
                        return HasOpen(start->processId(), QFile::decodeName(folder));
                    });
                if (come > 0 && !waiting) {
                    waiting = QDeadlineTimer(300);
                }
            }
            ::close(turn);

            // All but one end; the one that runs waits for its user.
            QDeadlineTimer ending(30000);
            const auto running = [&] {
                return std::count_if(starts.begin(), starts.end(),
                                     [](const std::unique_ptr<QProcess>& start) {
                                         start->waitForFinished(0);
                                         return start->state() == QProcess::Running;
                                     });
            };
            while (running() > 1 && !ending.hasExpired()) {
                QThread::msleep(20);
            }
            QThread::msleep(500);
            ::close(open);
            EXPECT_EQ(running(), 1) << program.ErrorOutput().toStdString();
            for (const std::unique_ptr<QProcess>& start : starts) {
                if (start->state() != QProcess::Running) {
                    EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
                    EXPECT_EQ(start->exitCode(), 1);
                }
            }
            EXPECT_EQ(program.ErrorOutput().count(alreadyRunning) - saidBefore, kStarts - 1)
                << program.ErrorOutput().toStdString();
            for (const std::unique_ptr<QProcess>& start : starts) {
                start->terminate();
                start->waitForFinished(20000);
            }
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0660u);
            EXPECT_EQ(info.st_uid, uid);
            EXPECT_EQ(NewLockFilesLeft(program), "");
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A FIFO at a picture's name in the program folder (anyone who may write the folder can put one
// there) is passed over like a missing picture: a scripted upgrade runs to its end.
TEST_F(StoringDeviceOverVeth, PictureThatIsAFifoIsPassedOver) {
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    ASSERT_TRUE(QDir().mkpath(program.File(QStringLiteral("pic"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(program.File(QStringLiteral("pic/100.ico"))).constData(), 0666), 0);
    const KpfBuilder kpf = KpfBuilder::Firmware(10 * 1450, 4000, 0x1234, 2, 0x78);
    const QString fw = program.File(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(kpf.WriteFile(fw.toStdString()));

    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                  {"/D", fw, "/U", "/X", "/M", QString::fromLatin1(kMac)}, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ReadAll(QDir(store.path()).filePath(QString::fromLatin1(kMac)) + QStringLiteral("-1.image")),
              kpf.BlockOf(KpfBuilder::Image1));
}

// Nothing in the program's folders makes an interactive start wait where a session's end cannot
// reach it: with a FIFO at the lock's name, at a picture's or at that of the window system's settings
// (qt.conf, which Qt would read from the program folder), SIGTERM ends the start as at any other
// moment. The lock's refusal ends it as a second instance's start ends: its files are left alone.
TEST(AutomatedRunIsolated, SigtermEndsAStartWithAFifoInItsFolders) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    for (const char* fifo : {"zubi.lock", "pic/100.ico", "qt.conf"}) {
        SCOPED_TRACE(fifo);
        const ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        ASSERT_TRUE(QDir().mkpath(program.File(QStringLiteral("pic"))));
        ASSERT_EQ(::mkfifo(QFile::encodeName(program.File(QString::fromLatin1(fifo))).constData(), 0600), 0);
        const std::unique_ptr<QProcess> zubi = program.Start(QString(), {});
        ASSERT_NE(zubi, nullptr);
        // Time to reach its first wait: a box, with no adapter in its namespace.
        zubi->waitForFinished(1500);
        ::kill(static_cast<pid_t>(zubi->processId()), SIGTERM);
        if (!zubi->waitForFinished(10000)) {
            ADD_FAILURE() << "SIGTERM did not end it";
            zubi->kill();
            zubi->waitForFinished(5000);
        }
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi->exitCode(), 0) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
        if (QString::fromLatin1(fifo) == QStringLiteral("zubi.lock")) {
            EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("db1.mdb"))));
        }
    }
}

// Another program holds db1.mdb exclusively (PRAGMA locking_mode=EXCLUSIVE) through a whole upgrade:
// history.log keeps the database's ERROR line, and the exit code still says that the device was
// upgraded, since that is what the command line asked for.
TEST_F(StoringDeviceOverVeth, UpgradeExitsZeroWhateverTheDatabaseSays) {
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    sqlite3* clean = nullptr;
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(program.File(QStringLiteral("db1.mdb")));
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(program.File(QStringLiteral("db1_clean.mdb"))).constData(),
                              &clean, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    sqlite3_backup* copy = sqlite3_backup_init(db, "main", clean, "main");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(sqlite3_backup_step(copy, -1), SQLITE_DONE);
    sqlite3_backup_finish(copy);
    sqlite3_close(clean);
    uid_t uid = 0;
    gid_t gid = 0;
    if (VethSegment::ThroughHelper()) {
        // The program's account must own its database, or it would work in a folder of its own.
        ASSERT_TRUE(VethSegment::UnprivilegedIds(uid, gid));
        ASSERT_EQ(::chown(path.constData(), uid, gid), 0);
    }
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    const KpfBuilder kpf = KpfBuilder::Firmware(20 * 1450, 4000, 0x1234, 2, 0x78);
    const QString file = program.File(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(kpf.WriteFile(file.toStdString()));
    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                  {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)});
    sqlite3_close(db);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.statusFile.join('\n').toStdString();
    EXPECT_EQ(ReadAll(QDir(store.path()).filePath(QString::fromLatin1(kMac)) + QStringLiteral("-1.image")),
              kpf.BlockOf(KpfBuilder::Image1));
    bool databaseLine = false;
    for (const QString& line : run.statusFile) {
        databaseLine = databaseLine || line.contains(QStringLiteral("db1.mdb"));
    }
    EXPECT_TRUE(databaseLine) << run.statusFile.join('\n').toStdString();
}

// With a full disk history.log loses its lines, and nothing in it can say so: whoever started the run
// learns it once, on standard error. A file-size limit fails the writes as a full disk does (the
// launcher ignores the signal such a limit sends, as a full disk sends none).
TEST(AutomatedRunIsolated, StatusFileThatCannotBeWrittenIsSaidOnceOnStandardError) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    const QStringList launcher = {"sh", "-c", R"(trap '' XFSZ; exec prlimit --fsize=200 -- "$@")", "sh"};
    const std::unique_ptr<QProcess> zubi = program.Start(QString(), {"/D", R"(my"fw.kpf)"}, launcher);
    ASSERT_NE(zubi, nullptr);
    ASSERT_TRUE(zubi->waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(zubi->readAll());
    EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zubi->exitCode(), 1) << "the refused line was not carried out";
    EXPECT_EQ(output.count(QStringLiteral("zubi: cannot write '%1': ").arg(program.File("history.log"))), 1)
        << output.toStdString();
}

// An unattended upgrade started where no display can be reached (ssh without X forwarding, with a
// DISPLAY left from a session that ended, or with a platform named on its line that cannot start)
// runs as it runs on a desktop: the windows go to the offscreen platform, the image is stored,
// history.log is written and the exit code is 0.
TEST_F(StoringDeviceOverVeth, UnattendedUpgradeWithoutADisplayCompletes) {
    // Every unusable display falls back alike (the start that needs a user goes through them all):
    // here none, the usual one, a DISPLAY left by an ssh session, and a platform named on the line.
    const std::vector<UnusableDisplay> displays = UnusableDisplays();
    for (const UnusableDisplay& display : {displays[0], displays[1], displays[4]}) {
        SCOPED_TRACE(display.name);
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        WithDisplay(program, display);
        const KpfBuilder kpf = KpfBuilder::Firmware(20 * 1450, 4000, 0x1234, 2, 0x78);
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(kpf.WriteFile(file.toStdString()));
        const QStringList before = Entries(store.path());
        const Finished run =
            RunToEnd(program, prefix + QStringLiteral("-pc"),
                     display.line + QStringList{"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.statusFile.join('\n').toStdString();
        // The device numbers the blocks it stores across runs.
        QStringList stored;
        for (const QString& entry : Entries(store.path())) {
            if (!before.contains(entry) && entry.endsWith(QLatin1String(".image"))) {
                stored << entry;
            }
        }
        ASSERT_EQ(stored.size(), 1) << stored.join(' ').toStdString();
        EXPECT_EQ(ReadAll(QDir(store.path()).filePath(stored.front())), kpf.BlockOf(KpfBuilder::Image1));
        EXPECT_TRUE(AnyEndsWith(run.statusFile, QStringLiteral("| File to be uploaded: '%1'").arg(file)))
            << run.statusFile.join('\n').toStdString();
    }
}

// A start where no display can be reached that needs a user (an interactive start, an attended
// upload, a line that prompts for the device) cannot be seen by anyone: it says so on standard error
// and ends with exit code 1 at once, instead of aborting or waiting unseen.
TEST(AutomatedRunIsolated, StartThatNeedsAUserWithoutADisplaySaysSoAndEnds) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    const QStringList commandLines[] = {{}, {"/D", "fw.kpf"}, {"/D", "fw.kpf", "/U", "/P"}};
    for (const UnusableDisplay& display : UnusableDisplays()) {
        for (const QStringList& arguments : commandLines) {
            SCOPED_TRACE(display.name + (" - zubi " + arguments.join(' ').toStdString()));
            ProgramCopy program;
            ASSERT_TRUE(program.Valid());
            WithDisplay(program, display);
            ASSERT_TRUE(
                KpfBuilder::Firmware(1450, 0, 0x1234, 2).WriteFile(program.File("fw.kpf").toStdString()));
            const QStringList before = Entries(program.File(QStringLiteral(".")));
            QElapsedTimer ending;
            ending.start();
            const Finished run = RunToEnd(program, QString(), display.line + arguments, 20000, kKeepsCores);
            const QString& output = run.output;
            EXPECT_EQ(run.exitCode, 1) << output.toStdString();
            const QString named =
                !display.line.isEmpty()
                    ? display.line.join(QLatin1Char(' ')) + QStringLiteral(" could not be used")
                : display.variables.empty()
                    ? QStringLiteral("DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set")
                    : display.variables.front().first + QLatin1Char('=') + display.variables.front().second +
                          QStringLiteral(" could not be used");
            EXPECT_TRUE(
                output.contains(QStringLiteral("zubi: no display could be reached (%1), and this start "
                                               "needs a user")
                                    .arg(named)))
                << output.toStdString();
            EXPECT_LT(ending.elapsed(), 5000);
            EXPECT_EQ(Entries(program.File(QStringLiteral("."))), before) << "nothing is written, no core";
        }
    }
}

// A platform or display named on the program's own command line is the caller's choice, as the
// environment's is, and wins over it: with a working DISPLAY, `-platform offscreen` starts offscreen
// and `-display` naming a display no server answers is refused with that name; `-display` naming the
// working display starts there, over a DISPLAY left from a session that ended too. Such an option
// without its value ends the start with the reason before anything is written.
TEST(AutomatedRunIsolated, PlatformOrDisplayNamedOnTheLineIsTheCallers) {
    if (const auto why = WhyNoIsolatedRun()) {
        GTEST_SKIP() << *why;
    }
    const VirtualDisplay display;
    if (display.Name().isEmpty()) {
        GTEST_SKIP() << display.Why();
    }
    const QString free = FreeDisplay();
    const struct {
        const char* name;
        QString environment; // DISPLAY
        QStringList arguments;
        bool onDisplay; // the program's windows are on the virtual display
        QString said;   // the line of a start that ends at once with exit code 1; empty when it starts
    } cases[] = {
        {"-platform offscreen", display.Name(), {"-platform", "offscreen"}, false, QString()},
        {"-display naming the working display", QString(), {"-display", display.Name()}, true, QString()},
        {"--display naming it over a stale DISPLAY", free, {"--display", display.Name()}, true, QString()},
        {"-display naming no server over a working DISPLAY",
         display.Name(),
         {"-display", free},
         false,
         QStringLiteral("zubi: no display could be reached (-display %1 could not be used), and this start "
                        "needs a user")
             .arg(free)},
        {"-platform without its value",
         display.Name(),
         {"/D", "fw.kpf", "/U", "/X", "-platform"},
         false,
         QStringLiteral("zubi: Command Line Error: argument 5 '-platform': no platform name follows it")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        WithoutDisplay(program);
        if (!c.environment.isEmpty()) {
            program.Environment().insert(QStringLiteral("DISPLAY"), c.environment);
        }
        ASSERT_TRUE(KpfBuilder::Firmware(1450, 0, 0x1234, 2).WriteFile(program.File("fw.kpf").toStdString()));
        if (!c.said.isEmpty()) {
            const QStringList before = Entries(program.File(QStringLiteral(".")));
            const Finished run = RunToEnd(program, QString(), c.arguments, 20000, kKeepsCores);
            EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
            EXPECT_TRUE(run.output.contains(c.said)) << run.output.toStdString();
            EXPECT_EQ(Entries(program.File(QStringLiteral("."))), before) << "nothing is written, no core";
            continue;
        }
        // Start-up has shown its splash once it looks for adapters; in a namespace without any it then
        // waits for the user to read that none was found.
        const std::unique_ptr<QProcess> zubi = program.Start(QString(), c.arguments);
        ASSERT_NE(zubi, nullptr);
        const QString scanned = QStringLiteral("ZUBISUPP_ScanForEthernetAdapters indicates");
        const QStringList log = WaitForStatusLine(program, *zubi, scanned, 100);
        EXPECT_GE(IndexOf(log, scanned), 0) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
        const auto shown = [&display] { return display.Windows().contains(QLatin1String("\"zubi\"")); };
        const QDeadlineTimer drawn(c.onDisplay ? 5000 : 0);
        while (!shown() && !drawn.hasExpired()) {
            zubi->waitForFinished(100);
        }
        EXPECT_EQ(shown(), c.onDisplay) << display.Windows().toStdString();
        EXPECT_EQ(zubi->state(), QProcess::Running) << "the start goes on for its user";
        // How it ends is not the matter here, and an end in order waits for the adapter scan's retries.
        zubi->kill();
        zubi->waitForFinished(5000);
        EXPECT_FALSE(
            QString::fromLocal8Bit(zubi->readAll()).contains(QLatin1String("no display could be reached")));
        // The next case must not see this one's windows.
        const QDeadlineTimer closed(5000);
        while (shown() && !closed.hasExpired()) {
            QThread::msleep(50);
        }
    }
}

// Every question and message of an unattended run still waits for an answer, and without a display
// no one can see it: as it opens it says on standard error what it waits for, and a script bounds the
// wait with `timeout`, whose SIGTERM answers it with Cancel and ends the run with exit code 1. Here
// start-up's boxes for a driver file in the program folder, a database over 10,000,000 bytes and no
// clean copy to restore the database from, its messages that a library is missing and that no usable
// adapter was found, and the transfer's Retry or Cancel when the device stops answering in the middle
// of it. Whichever box it waits on, the history.log the script then reads is this run's, never the one
// an earlier run left.
TEST(AutomatedRunOverVeth, WaitOfAnUnattendedRunWithoutADisplayEndsWithItsSigterm) {
    const QString prefix = QStringLiteral("zubiw%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const auto failed = segment.StartSimulator({QString::fromLatin1(kMac)});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    // The simulator is the one process in its namespace.
    QProcess listing;
    listing.start(QStringLiteral("ip"), {"netns", "pids", prefix + QStringLiteral("-sim")});
    ASSERT_TRUE(listing.waitForFinished(5000));
    const pid_t simulator = QString::fromLatin1(listing.readAll()).trimmed().toInt();
    ASSERT_GT(simulator, 0);
    const auto largeDatabase = [](ProgramCopy& program) {
        const std::string clean = program.File(QStringLiteral("db1_clean.mdb")).toStdString();
        const std::string database = program.File(QStringLiteral("db1.mdb")).toStdString();
        sqlite3* db = nullptr;
        bool made = sqlite3_open_v2(clean.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, ("VACUUM INTO '" + database + "'").c_str(), nullptr, nullptr, nullptr) ==
                        SQLITE_OK;
        sqlite3_close(db);
        db = nullptr;
        made = made && sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
               sqlite3_exec(db, "CREATE TABLE kept(b); INSERT INTO kept VALUES(zeroblob(10500000));", nullptr,
                            nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        ASSERT_TRUE(made);
        ASSERT_GT(QFileInfo(program.File(QStringLiteral("db1.mdb"))).size(), 10000000);
    };
    const auto noCleanCopy = [](ProgramCopy& program) {
        ASSERT_TRUE(QFile::remove(program.File(QStringLiteral("db1_clean.mdb"))));
    };
    const auto strayDriverFile = [](ProgramCopy& program) {
        ASSERT_TRUE(MakeFile(program.File(QStringLiteral("LUMIDRV.SYS")), QByteArray()));
    };
    const auto noAdapterLibrary = [](ProgramCopy& program) {
        ASSERT_TRUE(QFile::remove(program.File(QStringLiteral("libzubisupp.so"))));
    };
    struct Case {
        const char* name;
        std::function<void(ProgramCopy&)> prepare;
        bool staleDisplay;          // a DISPLAY without a server, instead of none
        QString netNamespace;       // empty: a namespace of its own without any adapter
        QString said;               // the start of the line on standard error while the run waits
        bool stopDeviceInTransfer;  // the device stops answering once the image is being sent
        QString namedInRecord = {}; // a file of the program folder that a line of history.log names
    };
    const Case cases[] = {
        {"a driver file in the program folder", strayDriverFile, false, QString(),
         QStringLiteral(
             "zubi: waiting for an answer - \"%1\": Improper Installation Detected.  The following "
             "file should not be in the application directory: '")
             .arg(AppInfo::Title()),
         false, QStringLiteral("LUMIDRV.SYS")},
        {"a database over 10,000,000 bytes", largeDatabase, true, QString(),
         QStringLiteral("zubi: waiting for an answer - \"SERIOUS WARNING\": "), false},
        {"no clean copy of the database", noCleanCopy, false, QString(),
         QStringLiteral("zubi: waiting for an answer - \"Database not found\": The database file ("), false},
        {"no adapter library", noAdapterLibrary, false, QString(),
         QStringLiteral("zubi: waiting for an answer - \"ZUBI - Message\": DLL problem.  Check that both "
                        "libzubi_utils.so and libzubisupp.so exists in the application directory"),
         false},
        {"no usable adapter", nullptr, false, QString(),
         QStringLiteral(
             "zubi: waiting for an answer - \"ZUBI - Message\": No suitable network adapters found, "
             "this programs requires at least one connected network adapter."),
         false},
        {"Retry or Cancel", nullptr, false, prefix + QStringLiteral("-pc"),
         QStringLiteral(
             "zubi: waiting for an answer - \"ZUBI - Firmware Upload\": Error during uploading the "
             "image. Do you want to retry?"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.netNamespace.isEmpty() && WhyNoIsolatedRun()) {
            continue;
        }
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        WithDisplay(program, UnusableDisplays()[c.staleDisplay ? 1 : 0]);
        if (c.prepare) {
            c.prepare(program);
        }
        const QString lastRun = QStringLiteral("Target device: 00:0A:3D:00:00:2A");
        ASSERT_TRUE(MakeFile(program.File(QStringLiteral("history.log")), lastRun.toUtf8() + "\r\n"));
        const QString file = program.File(QStringLiteral("fw.kpf"));
        ASSERT_TRUE(KpfBuilder::Firmware(1024 * 1024, 0, 0x1234, 2).WriteFile(file.toStdString()));
        const std::unique_ptr<QProcess> zubi = program.Start(c.netNamespace, {"/D", file, "/U", "/X"});
        ASSERT_NE(zubi, nullptr);
        if (c.stopDeviceInTransfer) {
            const QString sending = QStringLiteral("SendImage: about to send firmware image to target");
            const QStringList log = WaitForStatusLine(program, *zubi, sending, 50);
            ASSERT_GE(IndexOf(log, sending), 0) << log.join('\n').toStdString();
            ASSERT_EQ(::kill(simulator, SIGSTOP), 0);
        }
        // Read as a script's log would hold it.
        QByteArray received;
        QString output;
        const QDeadlineTimer deadline(60000);
        while (!output.contains(c.said) && !deadline.hasExpired() && zubi->state() == QProcess::Running) {
            zubi->waitForReadyRead(100);
            received += zubi->readAllStandardOutput();
            output = QString::fromLocal8Bit(received) + program.ErrorOutput();
        }
        if (c.stopDeviceInTransfer) {
            ::kill(simulator, SIGCONT);
        }
        const QStringList lines = output.split(QLatin1Char('\n'));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const QString& line) { return line.startsWith(c.said); }),
                  1)
            << output.toStdString();
        zubi->waitForFinished(1000);
        ASSERT_EQ(zubi->state(), QProcess::Running) << "the run must be waiting for its answer";
        QElapsedTimer ending;
        ending.start();
        zubi->terminate();
        ASSERT_TRUE(zubi->waitForFinished(20000));
        EXPECT_LT(ending.elapsed(), 5000);
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi->exitCode(), 1) << QString::fromLocal8Bit(zubi->readAll()).toStdString();
        QFile history(program.File(QStringLiteral("history.log")));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QString record = QString::fromUtf8(history.readAll());
        EXPECT_FALSE(record.contains(lastRun)) << record.toStdString();
        EXPECT_TRUE(record.contains(QStringLiteral("   Command Line = '"))) << record.toStdString();
        if (!c.namedInRecord.isEmpty()) {
            const QStringList lines = record.split(QStringLiteral("\r\n"));
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.contains(QStringLiteral("VerifySupportingFiles: ")) &&
                       line.contains(QStringLiteral("'%1'").arg(program.File(c.namedInRecord)));
            })) << record.toStdString();
        }
    }
}

// Neither the program folder nor the user's data folder can be used - the data folder cannot be made
// (HOME not writable, or only its first missing level can be made), it is there but this account may
// not write it, or HOME is no absolute path, which the rules for these variables say to ignore, as they
// do for such an XDG_DATA_HOME: the program writes nothing anywhere else - no history.log, no folder in
// the folder it was started from and no level of the data folder that it made - says why on standard
// error and ends with exit code 1.
TEST(AutomatedRunOverVeth, NoFolderToKeepItsFilesInEndsWithoutWritingAnything) {
    if (VethSegment::ThroughHelper()) {
        GTEST_SKIP() << "runs as another account itself";
    }
    const QString prefix = QStringLiteral("zubif%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const struct {
        const char* name;
        bool dataFolderThere;
        const char* home;        // nullptr: the home folder the test makes
        const char* xdgDataHome; // nullptr: none
        mode_t homeMode = 0755;
        const char* umask = nullptr; // the account's umask; nullptr: as it is
    } cases[] = {
        {"no data folder, and none can be made", false, nullptr, nullptr},
        {"a data folder that this account may not write", true, nullptr, nullptr},
        {"a relative HOME", false, "relhome", nullptr},
        {"a relative HOME and XDG_DATA_HOME", false, "relhome", "reldata"},
        // A umask that leaves no write permission in the folders it makes: `.local` can be made in
        // HOME, `share` cannot be made in it.
        {"a data folder whose first level can be made and the next cannot", false, nullptr, nullptr, 0777,
         "0277"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        QTemporaryDir home;
        QTemporaryDir start;
        ASSERT_TRUE(home.isValid() && start.isValid());
        const QString data = home.filePath(QStringLiteral(".local/share/zubi"));
        if (c.dataFolderThere) {
            ASSERT_TRUE(QDir().mkpath(data));
            ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
        }
        // Root's folders: the unprivileged account may read the program's and its home, and write only
        // the folder it is started from.
        const QString programFolder = QFileInfo(program.File(QStringLiteral("zubi"))).absolutePath();
        ASSERT_EQ(::chmod(QFile::encodeName(programFolder).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), c.homeMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(start.path()).constData(), 0777), 0);
        program.Environment().insert(QStringLiteral("HOME"),
                                     c.home != nullptr ? QString::fromLatin1(c.home) : home.path());
        program.Environment().remove(QStringLiteral("XDG_DATA_HOME"));
        if (c.xdgDataHome != nullptr) {
            program.Environment().insert(QStringLiteral("XDG_DATA_HOME"), QString::fromLatin1(c.xdgDataHome));
        }
        program.SetStartFolder(start.path());
        const QStringList before = Entries(programFolder);

        QStringList launcher = VethSegment::AsUnprivilegedUser();
        if (c.umask != nullptr) {
            launcher << QStringLiteral("sh") << QStringLiteral("-c")
                     << QStringLiteral("umask %1 && exec \"$0\" \"$@\"").arg(QLatin1String(c.umask));
        }
        const std::unique_ptr<QProcess> zubi =
            program.Start(prefix + QStringLiteral("-pc"), {"/D", "fw.kpf", "/U"}, launcher);
        ASSERT_NE(zubi, nullptr);
        if (!zubi->waitForFinished(20000)) {
            ADD_FAILURE() << "zubi did not end by itself";
            zubi->kill();
            zubi->waitForFinished(5000);
        }
        const QString output = QString::fromLocal8Bit(zubi->readAll());
        EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zubi->exitCode(), 1) << output.toStdString();
        const QString folders =
            c.home == nullptr
                ? QStringLiteral("the program folder '%1' or in '%2'").arg(programFolder, data)
                : QStringLiteral("the program folder '%1', and it has no user data folder: neither "
                                 "XDG_DATA_HOME nor HOME is an absolute path")
                      .arg(programFolder);
        EXPECT_TRUE(output.contains(
            QStringLiteral("cannot keep its files in %1 - it ends without writing anything.").arg(folders)))
            << output.toStdString();
        EXPECT_EQ(Entries(start.path()), QStringList()) << "written in the folder it was started from";
        EXPECT_EQ(Entries(home.path()),
                  c.dataFolderThere ? QStringList{QStringLiteral(".local")} : QStringList());
        if (c.dataFolderThere) {
            EXPECT_EQ(Entries(data), QStringList());
        }
        EXPECT_EQ(Entries(programFolder), before);
    }
}

namespace {

// The first value of a query on a database, read only; empty when it cannot be read.
QString FirstValue(const QString& path, const char* sql) {
    QString value;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Makes the program copy's folder one the account may not write, as an installation in /opt is: its
// runs keep their files in the user's data folder.
bool InstalledForAll(const ProgramCopy& program) {
    const QByteArray folder =
        QFile::encodeName(QFileInfo(program.File(QStringLiteral("zubi"))).absolutePath());
    return ::chown(folder.constData(), 0, 0) == 0 && ::chmod(folder.constData(), 0755) == 0;
}

// The user's data folder of the runs of one program copy.
class DataFolder {
public:
    explicit DataFolder(ProgramCopy& program) {
        program.Environment().insert(QStringLiteral("XDG_DATA_HOME"), folder_.path());
    }
    bool Valid() const { return folder_.isValid(); }
    QString Path() const { return folder_.path(); }
    // Where the program keeps its files in it.
    QString File(const QString& name) const {
        return QDir(folder_.filePath(QStringLiteral("zubi"))).filePath(name);
    }

private:
    QTemporaryDir folder_;
};

} // namespace

// A lock file that its owner may not open would keep every later start of that account out until
// someone deleted it by hand. A database its owner made read-only (which is then only read) still
// leaves the lock open to its owner, and a lock of the account's own left closed to everyone (as earlier
// versions narrowed it for such a database) is given its mode again and used: the upgrade runs.
TEST_F(StoringDeviceOverVeth, OwnLockNeverShutsItsAccountOut) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another account";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(VethSegment::UnprivilegedIds(uid, gid));
    const struct {
        const char* name;
        mode_t database;                // given to the database after the first start
        std::optional<mode_t> lockLeft; // given to the lock after the first start
        bool startWithIt;               // one more start before the upgrade
        mode_t lock;                    // the lock's mode in the end
    } cases[] = {
        {"after a start with a read-only database", 0444, std::nullopt, true, 0400},
        {"with its own lock left closed to everyone", 0664, 0000, false, 0660},
    };
    const KpfBuilder kpf = KpfBuilder::Firmware(10 * 1450, 4000, 0x1234, 2, 0x78);
    int uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy program(true);
        ASSERT_TRUE(program.Valid());
        ASSERT_TRUE(InstalledForAll(program));
        const DataFolder data(program);
        ASSERT_TRUE(data.Valid());
        ASSERT_EQ(::chown(QFile::encodeName(data.Path()).constData(), uid, gid), 0);
        // A start that ends right after start-up's first steps (its line is refused) has taken the lock
        // and made the database.
        const auto earlierStart = [&] {
            const Finished run =
                RunToEnd(program, prefix + QStringLiteral("-pc"), {"/D", R"(my"fw.kpf)"}, 20000);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.output.contains(QStringLiteral("zubi: Command Line Error: ")))
                << run.output.toStdString();
        };
        earlierStart();
        const QByteArray lock = QFile::encodeName(data.File(QStringLiteral("zubi.lock")));
        ASSERT_EQ(::chmod(QFile::encodeName(data.File(QStringLiteral("db1.mdb"))).constData(), c.database),
                  0);
        if (c.lockLeft) {
            ASSERT_EQ(::chmod(lock.constData(), *c.lockLeft), 0);
        }
        if (c.startWithIt) {
            earlierStart();
        }
        ExpectUpgrade(program, kpf, ++uploads);
        struct stat info {};
        ASSERT_EQ(::stat(lock.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.lock);
        EXPECT_EQ(info.st_uid, uid);
    }
}

// A database its owner made read-only, in the account's data folder with nothing beside it, is read
// the same way at every start of a scripted upgrade: each upgrade runs, none says that the database
// could not be opened, each reads the settings stored in it (the third finds there that the old
// error-report copy put in place before it is the program's own, and removes it), and the file keeps
// its bytes and its mode.
TEST_F(StoringDeviceOverVeth, AReadOnlyDatabaseIsReadTheSameWayAtEveryStart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another account";
    }
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(VethSegment::UnprivilegedIds(uid, gid));
    ProgramCopy program(true);
    ASSERT_TRUE(program.Valid());
    ASSERT_TRUE(InstalledForAll(program));
    const DataFolder data(program);
    ASSERT_TRUE(data.Valid());
    const QString database = data.File(QStringLiteral("db1.mdb"));
    const QString own = QFileInfo(database).absolutePath();
    ASSERT_TRUE(QDir().mkpath(own));
    for (const QString& folder : {data.Path(), own}) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
    }
    // An error-report copy of an earlier run, two days old, waits under another name; the setting that
    // names it as the program's own is stored before the first start.
    const QString report = QDir(own).filePath(QStringLiteral("report-of-an-earlier-run"));
    ASSERT_TRUE(MakeFile(report, "a report"));
    const struct timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(report).constData(), old, 0), 0);
    ASSERT_EQ(::chown(QFile::encodeName(report).constData(), uid, gid), 0);
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(report).constData(), &made), 0);
    const QString identity = QStringLiteral("%1:%2:%3:%4.%5")
                                 .arg(made.st_dev)
                                 .arg(made.st_ino)
                                 .arg(made.st_size)
                                 .arg(made.st_mtim.tv_sec)
                                 .arg(made.st_mtim.tv_nsec);
    const QByteArray sql = QStringLiteral("PRAGMA journal_mode=WAL; INSERT INTO tblSettings (strAppName, "
                                          "strSection, strKeyName, strValue) VALUES ('%1', 'Settings', "
                                          "'ErrorReportCopy', '%2')")
                               .arg(AppInfo::Title(), identity)
                               .toUtf8();
    ASSERT_TRUE(MakeDatabase(program, sql.constData(), database));
    for (const char* beside : {"-wal", "-shm", "-journal"}) {
        ASSERT_FALSE(QFileInfo::exists(database + QLatin1String(beside))) << beside;
    }
    const QByteArray name = QFile::encodeName(database);
    ASSERT_EQ(::chown(name.constData(), uid, gid), 0);
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    const std::vector<uint8_t> before = ReadAll(database);
    const KpfBuilder kpf = KpfBuilder::Firmware(10 * 1450, 4000, 0x1234, 2, 0x78);

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(QStringLiteral("start %1").arg(start).toStdString());
        if (start == 3) {
            ASSERT_TRUE(QFile::rename(report, data.File(QStringLiteral("debug_log.mdb"))));
        }
        const Finished run = ExpectUpgrade(program, kpf, start);
        EXPECT_FALSE(run.output.contains(QStringLiteral("could not be opened"))) << run.output.toStdString();
        QFile history(data.File(QStringLiteral("history.log")));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly)) << "the run kept no record in the user's data folder";
        const QByteArray record = history.readAll();
        EXPECT_FALSE(record.contains("could not be opened")) << record.toStdString();
        EXPECT_EQ(ReadAll(database), before);
        struct stat info {};
        ASSERT_EQ(::stat(name.constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
    }
    EXPECT_FALSE(QFileInfo::exists(data.File(QStringLiteral("debug_log.mdb"))))
        << "the third start did not read the setting that names the copy as the program's own";
}

// Another account planted a link in the place of the index of a healthy WAL database in a program
// folder others may write: the upgrade runs, the database stays exactly as it was (settings and all),
// nothing is created behind the link, and the run keeps its files in the user's data folder.
TEST_F(StoringDeviceOverVeth, ALinkPlantedBesideAHealthyDatabaseLeavesItAlone) {
    ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    const DataFolder data(program);
    ASSERT_TRUE(data.Valid());
    const QString database = program.File(QStringLiteral("db1.mdb"));
    ASSERT_TRUE(MakeDatabase(program,
                             "PRAGMA journal_mode=WAL; INSERT INTO tblSettings (strAppName, strSection, "
                             "strKeyName, strValue) VALUES ('zubi', 'Settings', 'Own', 'kept')"));
    if (VethSegment::ThroughHelper()) {
        // The program's account owns its database and its data folder.
        uid_t uid = 0;
        gid_t gid = 0;
        ASSERT_TRUE(VethSegment::UnprivilegedIds(uid, gid));
        ASSERT_EQ(::chown(QFile::encodeName(database).constData(), uid, gid), 0);
        ASSERT_EQ(::chown(QFile::encodeName(data.Path()).constData(), uid, gid), 0);
    }
    const QString beside = database + QStringLiteral("-shm");
    const QString elsewhere = QDir(data.Path()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, beside));
    const std::vector<uint8_t> before = ReadAll(database);
    const KpfBuilder kpf = KpfBuilder::Firmware(20 * 1450, 4000, 0x1234, 2, 0x78);
    const QString file = program.File(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(kpf.WriteFile(file.toStdString()));

    const Finished run = RunToEnd(program, prefix + QStringLiteral("-pc"),
                                  {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ReadAll(QDir(store.path()).filePath(QString::fromLatin1(kMac)) + QStringLiteral("-1.image")),
              kpf.BlockOf(KpfBuilder::Image1));
    EXPECT_EQ(ReadAll(database), before);
    EXPECT_EQ(QFileInfo(beside).symLinkTarget().toStdString(), elsewhere.toStdString());
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));
    EXPECT_EQ(QDir(QFileInfo(database).absolutePath())
                  .entryList({QStringLiteral("db1-damaged-*")}, QDir::AllEntries | QDir::System)
                  .join(' ')
                  .toStdString(),
              "");
    QFile history(data.File(QStringLiteral("history.log")));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly)) << "the run kept no record in the user's data folder";
    EXPECT_TRUE(history.readAll().contains(QFile::encodeName(file)));
    EXPECT_FALSE(
        FirstValue(data.File(QStringLiteral("db1.mdb")),
                   "SELECT Message FROM tblStatus WHERE Message LIKE 'WorkingFolder:%beside it is a link%'")
            .isEmpty());
    ASSERT_TRUE(QFile::remove(beside));
    EXPECT_EQ(FirstValue(database, "SELECT strValue FROM tblSettings WHERE strKeyName = 'Own'").toStdString(),
              "kept");
}

// A program folder on a nearly full disk (a small file system of the run's own with 400 KB left):
// the upgrade succeeds, and the status-log lines that the database could not take are not lost
// without a word: whoever started the run is told their number once, on standard error.
TEST_F(StoringDeviceOverVeth, StatusLogLinesAFullDiskRefusedAreCountedOnce) {
    if (VethSegment::ThroughHelper()) {
        GTEST_SKIP() << "the small file system is mounted by the launcher, which then runs unprivileged";
    }
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    QTemporaryDir staging;
    QTemporaryDir files;
    ASSERT_TRUE(staging.isValid() && files.isValid());
    const QString folder = QFileInfo(program.File(QStringLiteral("zubi"))).absolutePath();
    // In a mount namespace of the run's own, the program folder becomes a file system that holds its
    // files and leaves 400 KB free.
    const char* mountSmall = R"(set -e
folder=$1; staging=$2; shift 2
cp -a "$folder"/. "$staging"/
size=$(( $(du -sb "$staging" | cut -f1) + 8388608 ))
mount -t tmpfs -o size=$size zubifull "$folder"
cp -a "$staging"/. "$folder"/
fallocate -l $(( $(df -B1 --output=avail "$folder" | tail -n 1) - 409600 )) "$folder/filler"
exec "$@")";
    const QStringList launcher = {"unshare", "-m",   "sh",          "-c", QString::fromLatin1(mountSmall),
                                  "sh",      folder, staging.path()};
    const KpfBuilder kpf = KpfBuilder::Firmware(200 * 1450, 4000, 0x1234, 2, 0x78);
    const QString file = QDir(files.path()).filePath(QStringLiteral("fw.kpf"));
    ASSERT_TRUE(kpf.WriteFile(file.toStdString()));

    const std::unique_ptr<QProcess> zubi = program.Start(
        prefix + QStringLiteral("-pc"), {"/D", file, "/U", "/X", "/M", QString::fromLatin1(kMac)}, launcher);
    ASSERT_NE(zubi, nullptr);
    ASSERT_TRUE(zubi->waitForFinished(60000)) << "zubi did not end by itself";
    const QString output = QString::fromLocal8Bit(zubi->readAll());
    EXPECT_EQ(zubi->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zubi->exitCode(), 0) << output.toStdString();
    EXPECT_EQ(ReadAll(QDir(store.path()).filePath(QString::fromLatin1(kMac)) + QStringLiteral("-1.image")),
              kpf.BlockOf(KpfBuilder::Image1));
    const QRegularExpression counted(
        QStringLiteral("^zubi: (\\d+) log lines and \\d+ settings could not be "
                       "written to '%1'\\.$")
            .arg(QRegularExpression::escape(QDir(folder).filePath(QStringLiteral("db1.mdb")))),
        QRegularExpression::MultilineOption);
    auto matches = counted.globalMatch(output);
    ASSERT_TRUE(matches.hasNext()) << output.toStdString();
    const int lines = matches.next().captured(1).toInt();
    std::printf("[ figure ] status-log lines the full disk refused: %d\n", lines);
    EXPECT_GT(lines, 0);
    EXPECT_FALSE(matches.hasNext()) << "counted more than once";
}
