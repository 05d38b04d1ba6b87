/*
 * Runs command lines through Initialize and ProcessCommandLine in a temporary folder and checks
 * the three places where the outcome shows: the option globals of basAutomation, the bytes of
 * history.log, and the lines kept by the log recorder. Most tests go through the fixture's Run,
 * which opens the status file first and then applies the line; a line that asks for automation
 * keeps the file open, while an interactive one closes it after a trailer. The globals outlive a
 * test, so SetUp and TearDown put back those that would change the next result. Loops over several
 * cases reset the recorded log themselves where they count its messages.
 */
#include "FifoWatchdog.h"
#include "LogRecorder.h"
#include "basAutomation.h"
#include "basDebug.h"
#include "modZubi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// This row of 67 stars opens and closes the banner and also ends the trailer, so one constant
// serves all three places.
const QString kStars(67, QLatin1Char('*'));
// Follows the five banner lines when a line is not automated and is not ended at once, which makes
// seven lines for a plain interactive run.
const QStringList kTrailer = {QStringLiteral(" - automation mode is not requested - "), kStars};

// Keeps two folders apart: relative /D names resolve against the temporary folder itself, which is
// the start folder, while history.log is created in "work" below it, which is the current folder.
// A name looked up in the wrong one of the two is therefore not found.
class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Must be read before the change of folder below, since TearDown returns here before the
        // temporary folder is removed.
        previous = QDir::currentPath();
        QDir(dir.path()).mkdir(QStringLiteral("work"));
        QDir::setCurrent(dir.filePath(QStringLiteral("work"))); // start-up changes into the working folder
        modZubi::gStartDir = dir.path();
        // One test blanks the start folder and gives a reason for it; setting both on each start
        // undoes that for the tests after it.
        modZubi::gWhyNoStartDir.clear();
        modZubi::gLanguage = QStringLiteral("English");
        modZubi::gFirmwareDownloadActive = false;
        basAutomation::gAutomationMode = false;
        basDebug::ResetTimeBaseForTesting();
    }
    void TearDown() override {
        // An automated run leaves the file open, so it is closed here, before the folder it lies
        // in goes away.
        basAutomation::CloseStatusFile();
        basAutomation::gAutomationMode = false;
        // Refused lines set this flag and a failed Initialize sets the text below; neither may
        // reach the next test.
        basAutomation::gEndBeforeWindows = false;
        basAutomation::gInitializeFailure.clear();
        QDir::setCurrent(previous);
    }

    // Runs what start-up runs for a non-blank command line; returns ProcessCommandLine's result.
    int Run(const QString& commandLine) {
        // An EXPECT, because the ASSERT macros return without a value and so cannot stand in a
        // function that returns an int.
        EXPECT_EQ(basAutomation::Initialize(commandLine), 0);
        // ProcessCommandLine takes its text by reference and trims it, so it gets a copy and the
        // caller's line stays as typed for the comparison with the banner.
        QString text = commandLine;
        return basAutomation::ProcessCommandLine(text, args, errs);
    }

    // A missing or unreadable file gives an empty array, which StatusLines turns into an empty
    // list rather than a failure. The path is absolute and does not depend on the current folder.
    QByteArray StatusFileBytes() const {
        QFile f(dir.filePath(QStringLiteral("work/history.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList StatusLines() const {
        QStringList lines = QString::fromUtf8(StatusFileBytes()).split(QStringLiteral("\r\n"));
        // "a\r\nb\r\n" splits into "a", "b" and an empty text; removing that last piece leaves two
        // lines, so the counts in the tests are counts of real lines.
        EXPECT_EQ(lines.takeLast(), QString()); // the last line ends with CR LF too
        return lines;
    }
    // The five lines expected at the top of the file. The command line is quoted exactly as given,
    // outer blanks included, and the language is the one SetUp chose.
    static QStringList Banner(const QString& commandLine) {
        // The link in /proc leads to the running test binary, so the expected path is right
        // wherever it was built.
        const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        return {kStars,
                QStringLiteral("   Started Veltrona Zorvo audio Manager ver 2.6.5, EXE=%1/%2")
                    .arg(exe.absolutePath(), exe.fileName()),
                QStringLiteral("   Command Line = '%1 %2'").arg(exe.fileName(), commandLine),
                QStringLiteral("   User default language = 'English'."), kStars};
    }
    // Writes a file of 96 bytes into the start folder, with both numbers stored low byte first: -2
    // becomes FE FF at offsets 32 and 33, and 0x0102 becomes 02 01 at offsets 34 and 35. The
    // negative id checks that the reader keeps the sign.
    void WriteKpf(const QString& name, int16_t hardwareId, int16_t hardwareVersion) {
        QByteArray header(96, '\0');
        // Four bytes replace four bytes, so the length stays 96 and the offsets below hold.
        header.replace(0, 4, "kQxV");
        header[32] = static_cast<char>(hardwareId & 0xFF);
        header[33] = static_cast<char>((hardwareId >> 8) & 0xFF);
        header[34] = static_cast<char>(hardwareVersion & 0xFF);
        header[35] = static_cast<char>((hardwareVersion >> 8) & 0xFF);
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header);
    }

    QTemporaryDir dir;
    QString previous;
    LogRecorder log;
    // Both lists come back with an empty text at index 0, so the real entries start at index 1 and
    // a line without errors still gives a list of one.
    QStringList args;
    QStringList errs;
};

// /E switches a mode on without asking for an operation, so the file is finished and closed inside
// ProcessCommandLine.
TEST_F(Automation, InteractiveCommandLineLeavesBannerAndTrailer) {
    ASSERT_EQ(Run(QStringLiteral("  /E  ")), 0);
    EXPECT_FALSE(basAutomation::gAutomationMode);
    EXPECT_TRUE(basAutomation::gEngineeringMode);
    EXPECT_EQ(args, (QStringList{QString(), QStringLiteral("/E")}));
    EXPECT_EQ(errs, QStringList{QString()});
    // The banner keeps the blanks around /E although the argument list above holds it trimmed.
    EXPECT_EQ(StatusLines(), Banner(QStringLiteral("  /E  ")) + kTrailer);

    // Nothing reaches the closed file afterwards.
    basDebug::DebugMessage(QStringLiteral("late"), basDebug::ERROR);
    EXPECT_EQ(StatusLines().size(), 7);
    const auto user = log.Messages(basDebug::USER);
    // Ends the test here if nothing was logged, since front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(user.front().startsWith(QStringLiteral("Opened status output file './history.log' on ")));
    EXPECT_EQ(user.back(), QStringLiteral("Engineering mode is enabled."));
}

TEST_F(Automation, AutomatedModeCopiesErrorLinesWithTheirTimes) {
    WriteKpf(QStringLiteral("a.kpf"), -2, 0x0102);
    // The quotation that is never closed is reported but does not refuse the line: its value runs
    // to the end of the text, and the options before it still apply.
    ASSERT_EQ(Run(QStringLiteral("/D a.kpf /U /M 00:1a:2b:3c:4d:5e /D \"b.kpf")), 0);
    EXPECT_TRUE(basAutomation::gAutomationMode);
    EXPECT_TRUE(basAutomation::gUnattendedMode);
    EXPECT_TRUE(basAutomation::gDownloadImageRequested);
    EXPECT_EQ(basAutomation::gImageFileName, dir.filePath(QStringLiteral("b.kpf"))); // the last /D wins
    EXPECT_EQ(basAutomation::gImageHardwareID, -2); // from a.kpf: b.kpf does not exist
    EXPECT_EQ(basAutomation::gImageHardwareVersion, 0x0102);
    EXPECT_EQ(basAutomation::gTargetMac, QStringLiteral("001a2b3c4d5e"));
    const QString unmatched =
        QStringLiteral("Command Line Error: Begin quotation with no matching end quotation!");
    EXPECT_EQ(errs, (QStringList{QString(), unmatched}));
    EXPECT_EQ(basAutomation::CommandLineErrs, errs);
    EXPECT_EQ(basAutomation::gCommandLineArgs, args);
    // Comparing the whole list also shows that the missing b.kpf is not logged as an error at this
    // stage.
    EXPECT_EQ(log.Messages(basDebug::ERROR), std::vector<QString>{unmatched});

    basDebug::DebugMessage(QStringLiteral("below error"), basDebug::WARNING, QStringLiteral("x"));
    basDebug::DebugMessage(QStringLiteral("an error"), basDebug::ERROR, QStringLiteral("x"));
    // The level is given by name here and must be treated like the number basDebug::USER.
    basDebug::DebugMessage(QStringLiteral("for the user"), QStringLiteral("LEVEL_USER"), QStringLiteral("x"));
    basDebug::DebugMessage(QStringLiteral("fatal"), basDebug::FATAL, QStringLiteral("x"));

    const QStringList lines = StatusLines();
    // Five banner lines and three copied ones. The warning is below the level that is copied, and
    // the quotation error found while the line was read is not in the file either.
    ASSERT_EQ(lines.size(), 8) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.mid(0, 5), Banner(QStringLiteral("/D a.kpf /U /M 00:1a:2b:3c:4d:5e /D \"b.kpf")));
    // Hours may have more than one digit, while minutes, seconds and milliseconds have fixed
    // widths, as in "0:00:01.250 | an error". The captured part is the message without its time.
    const QRegularExpression stamp(QStringLiteral("^\\d+:[0-5]\\d:[0-5]\\d\\.\\d{3} \\| (.*)$"));
    const QStringList texts = {"an error", "for the user", "fatal"};
    for (int i = 0; i < 3; ++i) {
        // Index 5 is the first line after the banner.
        const auto match = stamp.match(lines[5 + i]);
        ASSERT_TRUE(match.hasMatch()) << lines[5 + i].toStdString();
        EXPECT_EQ(match.captured(1), texts[i]);
    }
}

// The exit code says whether the operation was carried out; an ERROR line in history.log may be
// about something else (the database, a step that worked on its retry): it stays in the file and
// decides nothing.
TEST_F(Automation, ErrorLinesInTheStatusFileDecideNoExitCode) {
    const struct {
        const char* commandLine;
        int32_t level;
        bool inFile;
    } cases[] = {
        {"/I", basDebug::ERROR, true},  {"/I", basDebug::FATAL, true},
        {"/I", basDebug::USER, true},   {"/I", basDebug::WARNING, false}, // never reaches the file
        {"/E", basDebug::ERROR, false},                                   // the file was closed at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine) + " level " + std::to_string(c.level));
        // Each case creates the file anew, so the last line belongs to this case: the message if
        // it was copied, otherwise the stars that end the banner or, for /E, the trailer.
        ASSERT_EQ(Run(QString::fromLatin1(c.commandLine)), 0);
        basDebug::DebugMessage(QStringLiteral("a line"), c.level, QStringLiteral("x"));
        EXPECT_EQ(StatusLines().last().endsWith(QStringLiteral(" | a line")), c.inFile);
        // With nothing refused and the file opened, the result of the operation passes through
        // unchanged: 0 stays 0 and 1 stays 1, whatever level was logged before.
        EXPECT_EQ(basAutomation::ProgramExitCode(0), 0);
        EXPECT_EQ(basAutomation::ProgramExitCode(1), 1);
    }
}

// A full disk: the run goes on, and whoever started it learns once, on standard error, that its
// record is lost.
TEST_F(Automation, StatusFileThatCannotBeWrittenIsSaidOnceOnStandardError) {
    // On Linux this device can be opened but refuses each write for lack of space, so the failure
    // comes at the first line and not at the opening.
    ASSERT_TRUE(basAutomation::OpenStatusFile(QStringLiteral("/dev/full")));
    // No command line is processed here that would turn the mode on.
    basAutomation::gAutomationMode = true;
    testing::internal::CaptureStderr();
    basDebug::DebugMessage(QStringLiteral("first"), basDebug::ERROR, QStringLiteral("x"));
    basDebug::DebugMessage(QStringLiteral("second"), basDebug::USER, QStringLiteral("x"));
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    // Two messages were logged and the text is compared whole, so a second complaint would fail
    // the test.
    EXPECT_EQ(said,
              QStringLiteral("zubi: cannot write '/dev/full': No space left on device - the run goes on "
                             "without its record.\n"));
    EXPECT_EQ(basAutomation::ProgramExitCode(0), 0);
}

// The star is removed and not used as a pattern: "a*.kpf" becomes "a.kpf", and the header of that
// file supplies the hardware numbers.
TEST_F(Automation, DownloadNameLosesItsStarsInTheExistenceTest) {
    WriteKpf(QStringLiteral("a.kpf"), 0x21, 4);
    ASSERT_EQ(Run(QStringLiteral("/D a*.kpf")), 0);
    EXPECT_EQ(basAutomation::gImageFileName, dir.filePath(QStringLiteral("a.kpf")));
    EXPECT_EQ(basAutomation::gImageHardwareID, 0x21);
    EXPECT_EQ(basAutomation::gImageHardwareVersion, 4);
}

TEST_F(Automation, StatusFileIsCreatedAnewOnEachRun) {
    QFile old(QStringLiteral("history.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier run\r\n");
    old.close();
    ASSERT_EQ(Run(QStringLiteral("/S")), 0);
    // The comparison covers the whole file, so a line left from the earlier run would show.
    EXPECT_EQ(StatusLines(), Banner(QStringLiteral("/S")) + kTrailer);
    ASSERT_EQ(Run(QStringLiteral("/I")), 0);
    // /I asks for automation, so there is no trailer and the file is still open. That its banner
    // can be read already means that lines do not wait for the close.
    EXPECT_EQ(StatusLines(), Banner(QStringLiteral("/I")));
}

TEST_F(Automation, StatusFileThatCannotBeCreatedFailsTheRun) {
    // A non-empty folder where the file should be: the old "file" cannot be deleted.
    QDir().mkpath(QStringLiteral("history.log/keep"));
    EXPECT_EQ(basAutomation::Initialize(QStringLiteral("/D a.kpf")), -1);
    EXPECT_EQ(basAutomation::gStatusFileNumber, 0);
    EXPECT_TRUE(basAutomation::gCommandLineOptions.empty());
    const auto errors = log.Messages(basDebug::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The middle of the message is left unchecked, as the start and the end are enough to identify
    // it.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error #75: "))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(" in Initialize")));
    EXPECT_EQ(basAutomation::gInitializeFailure, errors[0]) << "what start-up tells standard error";
    EXPECT_EQ(basAutomation::ProgramExitCode(0), 1);
}

// Whatever appears under the status file's name after the old file went (a link to a file the
// program may write, a link to nowhere, another file) is never opened: the creation fails instead.
TEST_F(Automation, StatusFileIsNeverWrittenThroughSomethingPlantedUnderItsName) {
    const QString owned = dir.filePath(QStringLiteral("owned.txt"));
    const QString nowhere = dir.filePath(QStringLiteral("nowhere.txt"));
    const struct {
        const char* name;
        // Puts something under the name and tells whether that worked, so that a failed
        // preparation is not taken for a passed test.
        std::function<bool()> plant;
    } cases[] = {
        {"a link to a file of the user's", [&] { return QFile::link(owned, QStringLiteral("history.log")); }},
        {"a link to nowhere", [&] { return QFile::link(nowhere, QStringLiteral("history.log")); }},
        {"another file",
         [] {
             QFile planted(QStringLiteral("history.log"));
             // "planted\n" is eight bytes; a shorter count means that the file was not written in
             // full.
             return planted.open(QIODevice::WriteOnly) && planted.write("planted\n") == 8;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        // Takes away what the case before left. For a link this removes the link and not the file
        // it points to.
        QFile::remove(QStringLiteral("history.log"));
        QFile file(owned);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("mine\n");
        file.close();
        bool planted = false;
        // Runs the plant at the point between the removal of the old file and the creation of the
        // new one, which a test could not hit from outside.
        basAutomation::SetStatusFileCreationHookForTesting([&] { planted = c.plant(); });
        EXPECT_EQ(basAutomation::Initialize(QStringLiteral("/D a.kpf")), -1);
        // The hook refers to local variables of this pass, so it must be gone before they are.
        basAutomation::SetStatusFileCreationHookForTesting({});
        ASSERT_TRUE(planted);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("mine\n"));
        file.close();
        // Creating a file through a dangling link would make its target appear, and this would
        // show it.
        EXPECT_FALSE(QFile::exists(nowhere));
        QFile left(QStringLiteral("history.log"));
        // With the link to nowhere there is nothing to open, so the content is checked only where
        // there is some.
        if (left.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(left.readAll().contains("Started")) << "no banner under the planted name";
        }
        EXPECT_EQ(basAutomation::gStatusFileNumber, 0);
        EXPECT_EQ(basAutomation::ProgramExitCode(0), 1);
        const auto errors = log.Messages(basDebug::ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral(" in Initialize"))) << errors[0].toStdString();
    }
}

// A /D file that exists but cannot be read (a folder or a pipe in its place, another account's file)
// is left to the run's file check, which refuses it with its reason: automated mode still comes on
// and the rest of the line still applies, so the run ends with its exit code instead of becoming an
// interactive start. Reading the pipe's header must not wait for a writer.
TEST_F(Automation, DownloadFileThatCannotBeReadStillAppliesTheWholeLine) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.kpf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.kpf"))).constData(), 0600), 0);
    QStringList names = {QStringLiteral("folder.kpf"), QStringLiteral("pipe.kpf")};
    if (::geteuid() != 0) { // root reads every file; the end-to-end run covers another account
        QFile locked(dir.filePath(QStringLiteral("locked.kpf")));
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
        locked.close();
        // Without permissions even the owner cannot open the file, unless the owner is root.
        ASSERT_TRUE(locked.setPermissions({}));
        names << QStringLiteral("locked.kpf");
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        log.lines.clear();
        // /S and /X stand after the file on purpose: they take effect only if reading goes on past
        // the failure.
        const QString commandLine = QStringLiteral("/U /D %1 /S /X").arg(name);
        {
            const FifoWatchdog watchdog(dir.filePath(QStringLiteral("pipe.kpf")), std::chrono::seconds(3));
            ASSERT_EQ(Run(commandLine), 0);
            EXPECT_FALSE(watchdog.Fired()) << "waited on the pipe";
        }
        EXPECT_TRUE(basAutomation::gAutomationMode);
        EXPECT_TRUE(basAutomation::gUnattendedMode);
        EXPECT_TRUE(basAutomation::gDownloadImageRequested);
        EXPECT_TRUE(basAutomation::gImageFileName.endsWith(QLatin1Char('/') + name));
        // No header was read, so the id must be zero and not one left over from an earlier line.
        EXPECT_EQ(basAutomation::gImageHardwareID, 0);
        EXPECT_TRUE(basAutomation::gShowStatus); // after the file: applied all the same
        EXPECT_TRUE(basAutomation::gForceNoCneDownload);
        const auto errors = log.Messages(basDebug::ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].startsWith(
            QStringLiteral("ERROR #75: cannot open '%1': ").arg(basAutomation::gImageFileName)))
            << errors[0].toStdString();
        EXPECT_EQ(StatusLines(), Banner(commandLine)); // open for the run, no trailer
    }
}

TEST_F(Automation, RefusedArgumentLeavesTheLineUnappliedAndSaysWhich) {
    const struct {
        QStringList argv;
        bool endsAtOnce; // the line asked for an operation
    } cases[] = {
        {{"/D", R"(my"fw.kpf)", "/U"}, true},
        {{"/E", R"(/S"x)"}, false},
        {{"/D", "fw.kpf", "/U", "/S", "/m", "00:0A:3D:00:00:99"}, true},
        {{"/d", "fw.kpf", "/U", "/S"}, true},
        {{"/D", "fw.kpf", "/U", "/S", "--match-mac", "00:0A:3D:00:00:99"}, true},
        {{"/E", "/s"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.join(' ').toStdString());
        log.lines.clear();
        const CommandLine::RebuiltCommandLine rebuilt = CommandLine::RebuildCommandLine(c.argv);
        // Each case is built to be refused for one argument, by a double quote, a lower-case
        // letter or a late long name, so refused[0] below is the whole story.
        ASSERT_EQ(rebuilt.refused.size(), 1);
        // Done by hand because Run does not pass on the refusals or whether the line asks for an
        // operation.
        ASSERT_EQ(basAutomation::Initialize(rebuilt.text), 0);
        QString text = rebuilt.text;
        testing::internal::CaptureStderr();
        // The result is 0 although the line is refused; the refusal shows in gEndBeforeWindows and
        // in the exit code instead.
        EXPECT_EQ(
            basAutomation::ProcessCommandLine(text, args, errs, rebuilt.refused, rebuilt.asksForOperation),
            0);
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
                  QStringLiteral("zubi: %1\n").arg(rebuilt.refused[0]));
        // No transfer can start: nothing of the line is applied and the run is not automated.
        EXPECT_FALSE(basAutomation::gAutomationMode);
        EXPECT_FALSE(basAutomation::gDownloadImageRequested);
        EXPECT_FALSE(basAutomation::gUnattendedMode);
        EXPECT_FALSE(basAutomation::gShowStatus);
        EXPECT_EQ(basAutomation::gEndBeforeWindows, c.endsAtOnce);
        EXPECT_EQ(errs, (QStringList{QString(), rebuilt.refused[0]}));
        EXPECT_EQ(log.Messages(basDebug::ERROR), (std::vector<QString>{rebuilt.refused[0]}));
        // A program that ends at once has no interactive run to announce.
        EXPECT_EQ(StatusLines(), Banner(rebuilt.text) + QStringList{rebuilt.refused[0]} +
                                     (c.endsAtOnce ? QStringList{} : kTrailer));
        EXPECT_EQ(basAutomation::ProgramExitCode(0), 1) << "nothing of the line was carried out";
    }
}

// A start folder without a name (removed, or deeper than a path may be long): a relative /D or /B name
// is refused with the system's reason, before it could be looked up anywhere; an absolute one is not.
TEST_F(Automation, RelativeNameWithoutAStartFolderRefusesTheLine) {
    modZubi::gStartDir.clear();
    modZubi::gWhyNoStartDir = QStringLiteral("No such file or directory");
    const QString refused = QStringLiteral(
        "Command Line Error: /D names 'z.kpf' relative to the folder the program was started in, "
        "which cannot be known: No such file or directory");
    const struct {
        const char* commandLine;
        QStringList refusals;
    } cases[] = {
        {"/D z.kpf /U /X", {refused}},
        {"/U /X /D \"/srv/z.kpf\"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        log.lines.clear();
        // The refused case before this one has set the flag, and the accepted case expects it to
        // be off.
        basAutomation::gEndBeforeWindows = false;
        const QString commandLine = QString::fromLatin1(c.commandLine);
        testing::internal::CaptureStderr();
        ASSERT_EQ(Run(commandLine), 0);
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(basAutomation::gEndBeforeWindows, !c.refusals.isEmpty());
        EXPECT_EQ(basAutomation::gAutomationMode, c.refusals.isEmpty());
        EXPECT_EQ(basAutomation::gUnattendedMode, c.refusals.isEmpty())
            << "nothing of a refused line applies";
        EXPECT_EQ(basAutomation::ProgramExitCode(0), c.refusals.isEmpty() ? 0 : 1);
        QStringList lines = StatusLines();
        // After the five banner lines comes the refusal alone, because the program ends at once,
        // or nothing at all, because the accepted line is automated and its file stays open.
        EXPECT_EQ(lines.mid(5), c.refusals);
        EXPECT_EQ(said, c.refusals.isEmpty() ? QString() : QStringLiteral("zubi: %1\n").arg(refused));
    }
}

TEST_F(Automation, BlankCommandLineDoesNothing) {
    QString text = QStringLiteral("   ");
    // Called without Initialize, so a history.log found below could only come from this call.
    EXPECT_EQ(basAutomation::ProcessCommandLine(text, args, errs), 0);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(args, QStringList{QString()});
    EXPECT_EQ(errs, QStringList{QString()});
    EXPECT_FALSE(QFile::exists(QStringLiteral("history.log")));
}

TEST_F(Automation, WrapperDropsLowLevelLinesDuringAFirmwareTransfer) {
    // While the flag is set, the warning and the line without a level are dropped and WATCH
    // passes. Once it is cleared, a line without a level passes too, which makes two of the four.
    modZubi::gFirmwareDownloadActive = true;
    basAutomation::StatusDisplay(QStringLiteral("warning"), basDebug::WARNING);
    basAutomation::StatusDisplay(QStringLiteral("no level"));
    basAutomation::StatusDisplay(QStringLiteral("watch"), QStringLiteral("WATCH"));
    modZubi::gFirmwareDownloadActive = false;
    basAutomation::StatusDisplay(QStringLiteral("trace"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].message, QStringLiteral("watch"));
    // The caller gives no module, so the name is the one StatusDisplay fills in.
    EXPECT_EQ(log.lines[0].module, QStringLiteral("basAutomation"));
    EXPECT_EQ(log.lines[1].message, QStringLiteral("trace"));
}

} // namespace
