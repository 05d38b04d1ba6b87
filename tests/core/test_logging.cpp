#include "CoreTestSupport.h"
#include "basAutomation.h"
#include "basDebug.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using basDebug::LevelArg;

TEST(LevelFromVariant, NumbersAndKeywords) {
    struct Case {
        LevelArg level;
        std::optional<int32_t> expected;
    };
    // Text that begins with a digit is read as a number and rounded, so "3.6" gives 4. Other text
    // is searched for keywords in either case, and 5 is the fallback when none is found. " 11"
    // begins with a space, so it ends at the fallback too.
    const Case cases[] = {
        {LevelArg(), 5},
        {LevelArg(11), 11},
        {LevelArg("11"), 11},
        {LevelArg(-1), 5}, // its text begins with a minus sign, not a digit
        {LevelArg(0), 0},
        {LevelArg("3.6"), 4},
        {LevelArg("12abc"), std::nullopt}, // begins with a digit but is no number: the line is dropped
        {LevelArg("LEVEL_USER"), 13},
        {LevelArg("warning: disk almost full"), 7},
        {LevelArg("USER ERROR"), 11}, // ERROR is searched before USER
        {LevelArg("DLL DEBUG SPEW"), 5},
        {LevelArg("detail"), 1},
        {LevelArg("Mutex"), 3},
        {LevelArg("trace"), 5},
        {LevelArg("watch"), 9},
        {LevelArg("fatal"), 15},
        {LevelArg("none"), 17},
        {LevelArg("no keyword here"), 5},
        {LevelArg(""), 5},
        {LevelArg(" 11"), 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basDebug::LevelFromVariant(c.level), c.expected);
    }
}

TEST(LevelName, NamedLevelsAndUnknown) {
    // The named levels are the odd numbers from 1 to 17; 0, 2 and 19 try a gap and both ends.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "DETAIL"}, {3, "MUTEX"},  {5, "TRACE"}, {7, "WARNING"}, {9, "WATCH"},   {11, "ERROR"},
        {13, "USER"},  {15, "FATAL"}, {17, "NONE"}, {0, "unknown"}, {2, "unknown"}, {19, "unknown"},
    };
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(basDebug::LevelName(level), QString::fromLatin1(name));
    }
}

TEST(FormatLogLine, HoursMinutesSecondsMilliseconds) {
    // 3723004 is 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4, hence 1:02:03.004. Hours are not padded
    // and do not wrap into days, so 27 hours stay 27.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0:00:00.000 | x"},
        {3723004, "1:02:03.004 | x"},
        {59999, "0:00:59.999 | x"},
        {27LL * 3600000, "27:00:00.000 | x"},
        {3000000000LL, "833:20:00.000 | x"}, // beyond 32 bits of milliseconds (24.8 days)
    };
    for (const auto& [ms, line] : cases) {
        EXPECT_EQ(basDebug::FormatLogLine(QStringLiteral("x"), ms), QString::fromLatin1(line));
    }
}

class RecordingWindow : public IStatusWindow {
public:
    // The level is a reference, so raising 0 to TRACE here is seen by the caller. The line is
    // recorded first and keeps the level as it arrived; a failing window records nothing.
    void PostMessage(const QString& message, int64_t elapsedMs, int32_t& level,
                     const QString& module) override {
        if (fail) {
            throw std::runtime_error("window gone");
        }
        lines.push_back({message, level, module, static_cast<int32_t>(elapsedMs)});
        if (level == 0) {
            level = basDebug::TRACE;
        }
    }
    bool fail = false;
    std::vector<RecordingStore::Line> lines;
};

class FailingStore : public ILogStore {
public:
    void AppendToLog(const QString&, int32_t, const QString&, int32_t) override {
        throw std::runtime_error("database gone");
    }
};

// This has to be a global: gBeep is a plain function pointer, and a lambda that captures a counter
// cannot be converted to one.
int gBeeps = 0;

// The log routine with every destination replaced: a status window, a status-log store, the status
// file in a temporary folder, a beep counter and a clock that the test moves.
class LogRouting : public ::testing::Test {
protected:
    void SetUp() override {
        savedBeep = basDebug::gBeep;
        basDebug::gBeep = [] { ++gBeeps; };
        gBeeps = 0;
        (*modZubi::gStatusWindows)[0] = &window;
        ASSERT_TRUE(dir.isValid());
        statusFile = dir.filePath(QStringLiteral("history.log"));
        ASSERT_TRUE(basAutomation::OpenStatusFile(statusFile));
    }
    // Closes the status file before the temporary folder that holds it is destroyed, and clears
    // the flags that tests set, so that the next test starts in the normal mode.
    void TearDown() override {
        basAutomation::CloseStatusFile();
        basAutomation::gAutomationMode = false;
        modZubi::gFirmwareDownloadActive = false;
        basDebug::gBeep = savedBeep;
    }
    // Reads the file while the logger still has it open, so a line must already be written out
    // when DebugMessage returns. Each line ends in CR LF, so splitting leaves an empty last piece;
    // an empty file yields just that piece and thus an empty list.
    QStringList StatusFileLines() {
        QFile file(statusFile);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeLast(); // after the last CR LF
        return lines;
    }

    LogCapture log; // status window array created, threshold TRACE, store = log.store, a fake clock
    // This refers into log, which is declared before it and is therefore constructed first.
    FakeClock& clock = log.clock;
    RecordingWindow window;
    QTemporaryDir dir;
    QString statusFile;
    void (*savedBeep)() = nullptr;
};

TEST_F(LogRouting, LevelsReachTheirDestinationsInAndOutOfAutomatedMode) {
    struct Case {
        int32_t level;
        bool automated;
        bool toStore;
        bool toFile;
        int beeps;
    };
    // Levels below TRACE stop at the window, and the store takes TRACE and above. The file needs
    // both automated mode and at least ERROR, as the two ERROR cases and the automated WARNING
    // show. FATAL and NONE beep three times.
    const Case cases[] = {
        {basDebug::DETAIL, false, false, false, 0}, {basDebug::MUTEX, true, false, false, 0},
        {basDebug::TRACE, false, true, false, 0},   {basDebug::WARNING, true, true, false, 0},
        {basDebug::ERROR, false, true, false, 0},   {basDebug::ERROR, true, true, true, 0},
        {basDebug::USER, true, true, true, 0},      {basDebug::FATAL, false, true, false, 3},
        {basDebug::NONE, true, true, true, 3},
    };
    for (const Case& c : cases) {
        window.lines.clear();
        log.store.lines.clear();
        gBeeps = 0;
        basAutomation::gAutomationMode = c.automated;
        // The file keeps growing over the cases, so only its increase is compared, while the other
        // records are cleared.
        const qsizetype fileLinesBefore = StatusFileLines().size();
        basDebug::DebugMessage(QStringLiteral("line"), c.level, QStringLiteral("clsZub"));
        SCOPED_TRACE(c.level);
        EXPECT_EQ(window.lines.size(), 1u) << "a status window gets every level";
        EXPECT_EQ(log.store.lines.size(), c.toStore ? 1u : 0u);
        EXPECT_EQ(StatusFileLines().size() - fileLinesBefore, c.toFile ? 1 : 0);
        EXPECT_EQ(gBeeps, c.beeps);
    }
}

TEST_F(LogRouting, TimeStampsFromTheFirstCall) {
    basAutomation::gAutomationMode = true;
    clock.now = 5000;
    basDebug::DebugMessage(QStringLiteral("first"), basDebug::ERROR);
    // The first message at 5000 sets the zero point. This one comes 97200001 ms later, which is
    // 27:00:00.001 in the file and the same count of milliseconds in the store.
    clock.now += 27LL * 3600000 + 1;
    basDebug::DebugMessage(QStringLiteral("later"), basDebug::ERROR);
    EXPECT_EQ(StatusFileLines(),
              QStringList({QStringLiteral("0:00:00.000 | first"), QStringLiteral("27:00:00.001 | later")}));
    ASSERT_EQ(log.store.lines.size(), 2u);
    EXPECT_EQ(log.store.lines[0].runTime, 0);
    EXPECT_EQ(log.store.lines[1].runTime, 27 * 3600000 + 1);
    EXPECT_EQ(log.store.lines[1].module, QStringLiteral("unspecified"));
}

TEST_F(LogRouting, AFailingDestinationDoesNotLoseTheLineInTheOthers) {
    basAutomation::gAutomationMode = true;
    window.fail = true;
    basDebug::DebugMessage(QStringLiteral("window fails"), basDebug::ERROR);
    EXPECT_EQ(log.store.lines.size(), 1u);
    // The window is still failing here, so both earlier destinations throw and the file must still
    // get its second line. The pointer is set back before this local store goes out of scope.
    FailingStore failing;
    modZubi::gLogStore = &failing;
    basDebug::DebugMessage(QStringLiteral("store fails"), basDebug::ERROR);
    modZubi::gLogStore = &log.store;
    EXPECT_EQ(StatusFileLines().size(), 2);
}

// Level 0 is below the TRACE threshold and would not be stored. The line arrives only because the
// window raises the level to TRACE before the store is considered.
TEST_F(LogRouting, TheWindowsLevelIsWhatTheLaterDestinationsUse) {
    basDebug::DebugMessage(QStringLiteral("zero"), 0);
    ASSERT_EQ(log.store.lines.size(), 1u);
    EXPECT_EQ(log.store.lines[0].level, basDebug::TRACE);
}

TEST_F(LogRouting, NothingIsDeliveredBeforeStartupOrForABadLevel) {
    basAutomation::gAutomationMode = true;
    basDebug::DebugMessage(QStringLiteral("bad"), LevelArg("12abc"));
    // Without the window array the log counts as not started, so even a FATAL line in automated
    // mode reaches no destination.
    modZubi::gStatusWindows.reset();
    clock.now = 7000;
    basDebug::DebugMessage(QStringLiteral("early"), basDebug::FATAL);
    EXPECT_TRUE(window.lines.empty());
    EXPECT_TRUE(log.store.lines.empty());
    EXPECT_TRUE(StatusFileLines().isEmpty());
    EXPECT_EQ(gBeeps, 3) << "the beep comes before the destinations";
    // Gives gStatusWindows a value again before the fixture is torn down.
    modZubi::gStatusWindows.emplace();
}

TEST_F(LogRouting, WrappersAndTheFrequencyLine) {
    const StatusDisplayer StatusDisplay{QStringLiteral("clsZubPool")};
    StatusDisplay(QStringLiteral("text"));
    // The third argument is put in front of the text. The call above leaves out the level and gets
    // TRACE.
    StatusDisplay(QStringLiteral("text"), basDebug::USER, QStringLiteral("Prefix: "));
    basDebug::LogPerformanceFrequency();
    ASSERT_EQ(log.store.lines.size(), 3u);
    EXPECT_EQ(log.store.lines[0].module, QStringLiteral("clsZubPool"));
    EXPECT_EQ(log.store.lines[0].level, basDebug::TRACE);
    EXPECT_EQ(log.store.lines[1].message, QStringLiteral("Prefix: text"));
    EXPECT_EQ(log.store.lines[1].level, basDebug::USER);
    // 0x3B9ACA00 is 1000000000, which fits in the low 32 bits, so the high half is 0.
    EXPECT_EQ(log.store.lines[2].message, QStringLiteral("Performance frequency: high=0x0 low=0x3B9ACA00"));
    EXPECT_EQ(log.store.lines[2].module, QStringLiteral("unspecified"));

    log.store.lines.clear();
    // While this flag is set, basAutomation::StatusDisplay drops the WARNING line and the one
    // without a level, but lets WATCH through.
    modZubi::gFirmwareDownloadActive = true;
    basAutomation::StatusDisplay(QStringLiteral("dropped"), basDebug::WARNING);
    basAutomation::StatusDisplay(QStringLiteral("dropped too"));
    basAutomation::StatusDisplay(QStringLiteral("kept"), basDebug::WATCH);
    ASSERT_EQ(log.store.lines.size(), 1u);
    EXPECT_EQ(log.store.lines[0].module, QStringLiteral("basAutomation"));
}

// A line is dropped when the poll just before had the same text at the same level, even if it was
// dropped there as well. Older polls do not count: "open failed" is logged again in the fifth poll
// because the fourth did not have it, while "opening" stays silent from the second to the fifth.
TEST_F(LogRouting, EachLineOfARunOfIdenticalPollsIsLoggedOnce) {
    struct Poll {
        std::vector<std::pair<const char*, int32_t>> lines;
        std::vector<const char*> logged;
    };
    const Poll polls[] = {
        {{{"opening", basDebug::WATCH}, {"open failed", basDebug::ERROR}}, {"opening", "open failed"}},
        {{{"opening", basDebug::WATCH}, {"open failed", basDebug::ERROR}}, {}},
        {{{"opening", basDebug::WATCH}, {"open failed", basDebug::ERROR}}, {}},
        // Another failure: only what is new about it.
        {{{"opening", basDebug::WATCH}, {"no answer", basDebug::WARNING}}, {"no answer"}},
        // Back to the first failure: a new run.
        {{{"opening", basDebug::WATCH}, {"open failed", basDebug::ERROR}}, {"open failed"}},
        {{{"open failed", basDebug::WARNING}}, {"open failed"}}, // another level is another line
        // Answered polls: a run of the same answer is logged once too, another answer is new.
        {{{"answer: busy", basDebug::TRACE}}, {"answer: busy"}},
        {{{"answer: busy", basDebug::TRACE}}, {}},
        {{{"answer: busy", basDebug::TRACE}}, {}},
        {{{"answer: assigned", basDebug::TRACE}}, {"answer: assigned"}},
        {{{"open failed", basDebug::WARNING}}, {"open failed"}},
    };
    const StatusDisplayer StatusDisplay{QStringLiteral("clsSnapCommand")};
    {
        // The filter works by existing: StatusDisplay is not told about it, and the inner block
        // sets how long it lasts.
        RepeatedPollLog repeats;
        for (size_t n = 0; n < std::size(polls); ++n) {
            SCOPED_TRACE(n + 1);
            const Poll& poll = polls[n];
            log.store.lines.clear();
            for (const auto& [text, level] : poll.lines) {
                StatusDisplay(QString::fromLatin1(text), level);
            }
            // Marks where one poll stops, so that the lines since the last call become what the
            // next poll is compared with.
            repeats.PollEnded();
            std::vector<QString> logged;
            for (const RecordingStore::Line& line : log.store.lines) {
                logged.push_back(line.message);
            }
            std::vector<QString> expected;
            for (const char* text : poll.logged) {
                expected.push_back(QString::fromLatin1(text));
            }
            EXPECT_EQ(logged, expected);
        }
    }
    // The same text and level ended the last poll, so a filter still in force would drop this
    // line.
    log.store.lines.clear();
    StatusDisplay(QStringLiteral("open failed"), basDebug::WARNING);
    EXPECT_EQ(log.store.lines.size(), 1u) << "nothing is dropped once the poller is gone";
}

} // namespace
