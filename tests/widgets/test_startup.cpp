/*
 * Runs the program's start-up, modZubi::Main, with fakes for most of its effects, and checks which
 * steps happen, in what order, and how the run ends. The fixture fills a StartupServices with
 * callbacks that append to one list of events; log lines go to a store in memory, and boxes are
 * read back from UserPrompt's history. A test sets fixture fields or replaces a callback, calls
 * Run, then compares positions in the list. The single-instance lock is real: it is zubi.lock in a
 * temporary working folder, held by the returned result until that is destroyed or its
 * instanceLock is reset. Much of the state is global, so most tests that go through a table call
 * SetUp and TearDown around a case.
 */
#include "FifoWatchdog.h"
#include "LogDestinations.h"
#include "SocketName.h"
#include "UserPrompt.h"
#include "ZubiError.h"
#include "basAutomation.h"
#include "basDebug.h"
#include "modZubi.h"
#include "modZubiStartup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct LogLine {
    QString message;
    int32_t level;
    QString module;
};

// Keeps log lines in memory in the order they arrive, with their level, so a test can tell a
// warning from an error of the same text. The last argument of AppendToLog is dropped.
class RecordingLogStore : public ILogStore {
public:
    void AppendToLog(const QString& message, int32_t level, const QString& module, int32_t) override {
        lines.push_back({message, level, module});
    }
    // Both the whole text and the level must match; a line with the right text at another level
    // does not count.
    bool Has(const QString& text, int32_t level) const {
        for (const LogLine& line : lines) {
            if (line.message == text && line.level == level) {
                return true;
            }
        }
        return false;
    }
    // Looks for a part of the text at any level, for messages whose full wording the test does not
    // fix.
    bool Contains(const QString& part) const {
        for (const LogLine& line : lines) {
            if (line.message.contains(part)) {
                return true;
            }
        }
        return false;
    }
    std::vector<LogLine> lines;
};

// A database file of this mode, made through SQLite.
bool MakeDatabase(const QString& path, mode_t mode) {
    sqlite3* db = nullptr;
    // The && runs the CREATE TABLE only on a database that opened. The table is what makes SQLite
    // write the file, since merely opening a new database leaves it empty.
    const bool made = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed on failure too: sqlite3_open_v2 can hand back a handle even when it fails, and
    // closing a null one does nothing.
    sqlite3_close(db);
    // The mode is set by chmod after the close, because the umask would cut a mode given at
    // creation, and a mode such as 0000 would hinder SQLite while it still writes.
    return made && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Gives the permission bits without the file type. A file that cannot be examined yields 07777,
// which no test here expects, so a missing file fails the comparison instead of passing as mode 0.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

// Start-up over fakes: every effect lands in one ordered list of events.
class StartupTest : public ::testing::Test {
protected:
    // Also called from test bodies between the cases of a table, so it puts the fakes' answers and
    // the globals back to a start that succeeds. It leaves s.commandLine,
    // s.commandLineAsksForOperation, s.workingFolderNote, s.standardError and ackTimeout as they
    // are, and it does not empty the working folder; a test that changes those in a loop sets them
    // again or cleans up itself.
    void SetUp() override {
        ASSERT_TRUE(working.isValid());
        UserPrompt::ResetForTesting();
        modZubi::gStatusWindows.reset();
        modZubi::gLogStore = &store;
        basAutomation::gAutomationMode = false;
        basAutomation::gEngineeringMode = false;
        modZubi::gEngineeringMode = false;
        store.lines.clear();
        events.clear();
        files.clear();
        // One wired adapter with an address: the pool that gives no warning, no box and no
        // message, so that a test sees only what it arranges.
        pool = {};
        pool.count = 1;
        pool.wiredWithIp = 1;
        ackSetting.reset();
        librariesAnswer = true;
        poolThrows = false;
        initResult = 0;
        parseResult = 0;
        parseSetsEngineering = false;
        parseEndsAtOnce = false;
        parseErrors.clear();
        os = {true, QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("6.1.0-18-amd64")};

        s.applicationTitle = QStringLiteral("Veltrona Zorvo audio Manager");
        s.programFolder = QStringLiteral("/opt/zubi");
        s.workingFolder = working.path();
        // Texts come back as their number, 1103 as "T1103", so the expected strings show which
        // text was used and how the parts were joined, whatever the language.
        s.text = [](int id) { return QStringLiteral("T%1").arg(id); };
        s.localLanguage = [this] {
            events << "language";
            return QStringLiteral("English");
        };
        s.fileExists = [this](const QString& path) { return files.contains(path); };
        s.currentFolder = [this] {
            events << "currentFolder";
            return QStringLiteral("/home/user");
        };
        s.changeFolder = [this](const QString& folder) {
            events << "changeFolder " + folder;
            return true;
        };
        s.createDbManager = [this] { events << "createDbManager"; };
        s.reportUnavailableDatabase = [this] { events << "reportUnavailableDatabase"; };
        // Answers with the caller's own default while ackSetting is empty, as for a setting that
        // was never stored. The section and key are only recorded, so ackSetting answers for
        // whichever one is asked.
        s.getSetting = [this](const QString& section, const QString& key, const QString& def) {
            events << "getSetting " + section + "/" + key;
            return ackSetting.value_or(def);
        };
        s.resetLinkState = [this] { events << "resetLinkState"; };
        s.setAckTimeout = [this](float seconds) { ackTimeout = seconds; };
        s.automationInitialize = [this] {
            events << "automationInitialize";
            return initResult;
        };
        // The event carries the text exactly as it was handed over: " /E " is recorded as
        // "processCommandLine  /E " with two spaces. Both global flags are set whatever
        // parseResult says, so a test can see whether start-up takes them over after a failed
        // parse.
        s.processCommandLine = [this](QString& text, QStringList&, QStringList& errs) {
            events << "processCommandLine " + text;
            errs = parseErrors;
            basAutomation::gEngineeringMode = parseSetsEngineering;
            basAutomation::gEndBeforeWindows = parseEndsAtOnce;
            return parseResult;
        };
        s.showSplash = [this] { events << "showSplash"; };
        s.closeSplash = [this] { events << "closeSplash"; };
        s.showMessage = [this](int id) { events << QStringLiteral("message %1").arg(id); };
        s.osFacts = [this] {
            events << "osFacts";
            return os;
        };
        // A missing library is reported by exception, not by a return value; librariesAnswer =
        // false makes the check throw.
        s.checkLibraries = [this] {
            events << "checkLibraries";
            if (!librariesAnswer) {
                throw ZubiError(53, QStringLiteral("File not found: libzubisupp.so"));
            }
        };
        s.buildNicPool = [this] {
            events << "buildNicPool";
            if (poolThrows) {
                throw ZubiError(5, QStringLiteral("Invalid procedure call"));
            }
            return pool;
        };
        s.startProcess = [this](const QString& program, const QStringList& args) {
            events << "start " + program + (args.isEmpty() ? QString() : " " + args.join(' '));
            return true;
        };
        // A shared_ptr with a null pointer still runs its deleter when the last copy goes. So
        // "/wait" is recorded at the moment start-up lets go of the cursor, also when an exception
        // unwinds the step.
        s.waitCursor = [this] {
            events << "wait";
            return std::shared_ptr<void>(nullptr, [this](void*) { events << "/wait"; });
        };
        s.createMainWindow = [this] { events << "createMainWindow"; };
        s.showMainWindow = [this] { events << "showMainWindow"; };
    }

    // gLogStore points at a member of this fixture and must be cleared before the fixture is
    // destroyed. Test bodies call this between cases and gtest calls it once more at the end, so
    // running it twice has to do no harm.
    void TearDown() override {
        basAutomation::gInitializeFailure.clear();
        basAutomation::gEndBeforeWindows = false;
        modZubi::gLogStore = nullptr;
        modZubi::gStatusWindows.reset();
        basDebug::gLogThreshold = 0;
    }

    // The result owns the instance lock. A caller that drops it frees the working folder for the
    // next start at once; one that keeps it in a variable makes a further Run end as a second
    // instance.
    modZubi::StartupResult Run() { return modZubi::Main(s); }

    // Position of the first event with exactly this text, or -1. As -1 is less than any position,
    // a "comes before" check also holds when the earlier event is absent; where its absence must
    // fail, test for -1 as well.
    qsizetype IndexOf(const QString& event) const { return events.indexOf(event); }

    QTemporaryDir working;
    RecordingLogStore store;
    modZubi::StartupServices s;
    QStringList events;
    QStringList files;
    modZubi::OsFacts os;
    modZubi::NicPoolSummary pool;
    // Empty stands for a setting that is not stored, which differs from one stored as an empty or
    // unreadable text.
    std::optional<QString> ackSetting;
    // Negative until start-up sets it; none of the expected timeouts is negative, so a start that
    // never sets it is noticed.
    float ackTimeout = -1;
    bool librariesAnswer = true;
    bool poolThrows = false;
    int initResult = 0;
    int parseResult = 0;
    bool parseSetsEngineering = false;
    bool parseEndsAtOnce = false;
    QStringList parseErrors;
};

TEST_F(StartupTest, ReachesTheMainWindowAndClosesTheSplashAfterItLoaded) {
    const auto result = Run();
    EXPECT_EQ(result.outcome, modZubi::StartupResult::Running);
    // Needed before the order checks: an absent createMainWindow would be -1 and would count as
    // earlier than closeSplash.
    ASSERT_NE(IndexOf("createMainWindow"), -1);
    EXPECT_LT(IndexOf("showSplash"), IndexOf("osFacts"));
    EXPECT_LT(IndexOf("createMainWindow"), IndexOf("closeSplash"));
    EXPECT_LT(IndexOf("closeSplash"), IndexOf("showMainWindow"));
    EXPECT_TRUE(store.Has("CheckOS: Debian GNU/Linux 12 (bookworm) detected.  Version=\"6.1.0-18-amd64\"",
                          basDebug::USER));
    EXPECT_TRUE(UserPrompt::History().empty());
}

TEST_F(StartupTest, OrderOfEffects) {
    Run();
    // The start folder is read before start-up leaves it; the database exists before a setting is read.
    EXPECT_LT(IndexOf("currentFolder"), IndexOf("changeFolder " + working.path()));
    EXPECT_LT(IndexOf("changeFolder " + working.path()), IndexOf("createDbManager"));
    EXPECT_LT(IndexOf("createDbManager"), IndexOf("getSetting Settings/AckTimeoutMs"));
    EXPECT_EQ(modZubi::gStartDir, "/home/user");
    EXPECT_TRUE(modZubi::gProfilesChanged);
    // Start-up changes this global for the whole process; TearDown puts it back to 0 for the tests
    // that follow.
    EXPECT_EQ(basDebug::gLogThreshold, basDebug::TRACE);
}

// A database that could not be opened is reported once the command line decided whether this is an
// automated run, whose status file then gets the line; why the run's files are not in the program
// folder is logged as soon as the database manager can take it.
TEST_F(StartupTest, DatabaseAndWorkingFolderNoticesComeWhenTheirDestinationsExist) {
    s.commandLine = QStringLiteral("/E");
    s.workingFolderNote = QStringLiteral("WorkingFolder: kept elsewhere");
    Run();
    // The event's text ends with the command line, so it is found by its prefix. If there were
    // several, the last one would count, and the check below that the database report comes later
    // would be the stricter for it.
    qsizetype parsed = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].startsWith("processCommandLine")) {
            parsed = i;
        }
    }
    ASSERT_NE(parsed, -1);
    EXPECT_GT(IndexOf("reportUnavailableDatabase"), parsed);
    EXPECT_LT(IndexOf("reportUnavailableDatabase"), IndexOf("showSplash"));
    EXPECT_TRUE(store.Has("WorkingFolder: kept elsewhere", basDebug::WARNING));
}

// Three spaces count as no command line: the automation module is not initialised and no command
// line is logged.
TEST_F(StartupTest, BlankCommandLineStartsNoAutomation) {
    s.commandLine = QStringLiteral("   ");
    Run();
    EXPECT_EQ(IndexOf("automationInitialize"), -1);
    EXPECT_FALSE(store.Contains("Command Line ="));
}

TEST_F(StartupTest, CommandLineIsLoggedAsReceivedAndEngineeringTakenOverOnlyAfterASuccessfulParse) {
    s.commandLine = QStringLiteral(" /E ");
    parseSetsEngineering = true;
    Run();
    EXPECT_TRUE(store.Has("Command Line = ' /E '", basDebug::USER));
    EXPECT_LT(IndexOf("automationInitialize"), IndexOf("processCommandLine  /E "));
    EXPECT_LT(IndexOf("processCommandLine  /E "), IndexOf("showSplash"));
    EXPECT_TRUE(modZubi::gEngineeringMode);

    // Clears the events, the log and the engineering flags, so that nothing from the successful
    // parse above can satisfy the checks on the failing one.
    SetUp();
    s.commandLine = QStringLiteral("/E /x");
    parseSetsEngineering = true;
    parseResult = -1;
    // The first entry is empty, so the summary line ends right after "CommandLineErrs: "; the
    // entry at index 1 gets a line of its own as "err #1".
    parseErrors = {QString(), QStringLiteral("bad token '/x'")};
    Run();
    // The parser's own flag, basAutomation::gEngineeringMode, was set to true here; only its
    // takeover into modZubi depends on the parse result.
    EXPECT_FALSE(modZubi::gEngineeringMode);
    EXPECT_TRUE(store.Has("Error processing command line!  CommandLineErrs: ", basDebug::ERROR));
    EXPECT_TRUE(store.Has("   err #1: bad token '/x'", basDebug::ERROR));
}

// A command line that a script ran and that cannot be carried out gets its answer before any
// window, box or adapter scan could keep the script waiting.
TEST_F(StartupTest, CommandLineThatMustEndStopsBeforeTheSplash) {
    // Two ways to stop early. In the first the parser asks for the end through gEndBeforeWindows,
    // and start-up itself adds nothing to standard error. In the second the automation module
    // fails with -1, and start-up prints that module's failure text with " - the command line is
    // not carried out." after it.
    const struct {
        const char* name;
        int initResult;
        bool parseEndsAtOnce;
        QStringList standardError;
    } cases[] = {
        {"a refused line that asks for an operation", 0, true, {}},
        {"the status file cannot be created",
         -1,
         false,
         {"Error #75: cannot create '/w/history.log': File exists in Initialize - the command line is not "
          "carried out."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        QStringList standardError;
        s.standardError = [&](const QString& line) { standardError << line; };
        s.commandLine = QStringLiteral("/D x.kpf /U");
        initResult = c.initResult;
        parseEndsAtOnce = c.parseEndsAtOnce;
        // The fake automationInitialize only returns a number, so the text that goes with a
        // failure is put in place here. TearDown clears it again.
        basAutomation::gInitializeFailure =
            c.initResult == 0
                ? QString()
                : QStringLiteral("Error #75: cannot create '/w/history.log': File exists in Initialize");
        const auto result = Run();
        EXPECT_EQ(result.outcome, modZubi::StartupResult::Stopped);
        EXPECT_EQ(standardError, c.standardError);
        // The parser runs exactly when initialisation returned 0; after a failure the command line
        // is not even looked at.
        EXPECT_EQ(IndexOf("processCommandLine /D x.kpf /U") != -1, c.initResult == 0);
        EXPECT_EQ(store.Has("Error initializing automation module!", basDebug::ERROR), c.initResult != 0);
        for (const char* event : {"showSplash", "osFacts", "buildNicPool", "createMainWindow"}) {
            EXPECT_EQ(IndexOf(QString::fromLatin1(event)), -1) << event;
        }
        EXPECT_TRUE(UserPrompt::History().empty());
        TearDown();
    }
}

// A script's timeout that ends the run while start-up's database box waits ends start-up there: the
// run's record has its command line, and no adapter is scanned and no window opens after it.
TEST_F(StartupTest, EndWhileTheDatabaseBoxWaitsStopsStartup) {
    for (const QString& commandLine : {QString(), QStringLiteral("/D x.kpf /U")}) {
        SCOPED_TRACE(commandLine.toStdString());
        SetUp();
        s.commandLine = commandLine;
        // Replaced after SetUp, which would put the plain fake back. EndQuestions plays the part
        // of the timeout that comes while the database manager is being created.
        s.createDbManager = [this] {
            events << "createDbManager";
            UserPrompt::EndQuestions();
        };
        EXPECT_EQ(Run().outcome, modZubi::StartupResult::Stopped);
        // The end of questions does not skip the command line: it is still processed when there is
        // one, and start-up stops only afterwards, before the splash.
        EXPECT_EQ(IndexOf("processCommandLine /D x.kpf /U") != -1, !commandLine.isEmpty());
        for (const char* event : {"showSplash", "osFacts", "buildNicPool", "createMainWindow"}) {
            EXPECT_EQ(IndexOf(QString::fromLatin1(event)), -1) << event;
        }
        TearDown();
        // TearDown leaves UserPrompt alone, so the ended state is cleared here and cannot reach
        // the next test.
        UserPrompt::ResetForTesting();
    }
}

// A working folder that cannot be used (neither the program folder nor the user's data folder could
// be written) ends start-up before anything is written: the database, history.log and every relative
// path would otherwise land in the folder the program was started from. Standard error says so; a
// user who started the program without an operation also gets the box.
TEST_F(StartupTest, WorkingFolderThatCannotBeUsedEndsBeforeAnythingIsWritten) {
    const struct {
        const char* commandLine;
        bool asksForOperation;
        bool workingIsProgram;
        bool noDataFolder = false; // no HOME or XDG_DATA_HOME that is an absolute path
    } cases[] = {
        {"/D fw.kpf /U", true, false},
        {"/I", true, false},
        {"", false, false},
        {"/E", false, true},
        {"/D fw.kpf /U", true, false, true},
        {"", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        SetUp();
        QStringList standardError;
        s.standardError = [&standardError](const QString& line) { standardError << line; };
        s.commandLine = QString::fromLatin1(c.commandLine);
        s.commandLineAsksForOperation = c.asksForOperation;
        s.programFolder = working.path();
        // Three shapes of the working folder, each with its own wording: the same as the program
        // folder, where only one folder is named; empty, where the missing data folder is
        // explained; and a separate data folder, where both are named.
        s.workingFolder = c.workingIsProgram ? working.path()
                          : c.noDataFolder   ? QString()
                                             : working.filePath("data/zubi");
        // Changing to the folder always fails, which is how start-up learns that the folder cannot
        // be used.
        s.changeFolder = [this](const QString& folder) {
            events << "changeFolder " + folder;
            return false;
        };
        const auto result = Run();
        EXPECT_EQ(result.outcome, modZubi::StartupResult::NoWorkingFolder);
        const QString text =
            "Veltrona Zorvo audio Manager cannot keep its files in " +
            (c.workingIsProgram ? "'" + working.path() + "'"
             : c.noDataFolder   ? "the program folder '" + working.path() +
                                    "', and it has no user data folder: neither XDG_DATA_HOME nor HOME is an "
                                    "absolute path"
                              : "the program folder '" + working.path() + "' or in '" +
                                    working.filePath("data/zubi") + "'") +
            " - it ends without writing anything.";
        EXPECT_EQ(standardError, QStringList{text});
        // Standard error has the text in either case. The box is added only without an operation,
        // as for "" and "/E", and shows the same text.
        if (c.asksForOperation) {
            EXPECT_TRUE(UserPrompt::History().empty());
        } else {
            ASSERT_EQ(UserPrompt::History().size(), 1u);
            EXPECT_EQ(UserPrompt::History()[0].request.text, text);
            EXPECT_EQ(UserPrompt::History()[0].request.icon, UserPrompt::Icon::Critical);
        }
        for (const char* event :
             {"createDbManager", "automationInitialize", "getSetting Settings/AckTimeoutMs", "showSplash",
              "buildNicPool", "createMainWindow"}) {
            EXPECT_EQ(IndexOf(QString::fromLatin1(event)), -1) << event;
        }
        EXPECT_TRUE(store.lines.empty());
        TearDown();
    }
}

// Conditions that stop start-up before the main window.
TEST_F(StartupTest, EarlyExits) {
    // The steps in expectedInOrder must occur in that order, with others allowed between them.
    // Boxes counts what went through UserPrompt; a message shown through the showMessage fake is
    // an event, not a box, which is why the kernel and library cases expect 0.
    struct Case {
        const char* name;
        QStringList files;
        bool osReadable;
        QString kernel;
        bool libraries;
        QStringList expectedInOrder;
        QStringList absent;
        int boxes;
    };
    const QString sys = "/opt/zubi/LUMIDRV.SYS";
    const QString dll = "/opt/zubi/LUMIDRV.DLL";
    const QString vxd = "/opt/zubi/LUMIDRV.VXD";
    const QString quedrem = "/opt/zubi/Quedrem";
    const Case cases[] = {
        {"stray driver file with Quedrem",
         {sys, vxd, quedrem},
         true,
         "6.1.0",
         true,
         {"start " + quedrem},
         {"showSplash", "createDbManager", "createMainWindow"},
         1},
        {"stray driver file without Quedrem",
         {dll},
         true,
         "6.1.0",
         true,
         {},
         {"showSplash", "createMainWindow"},
         1},
        {"kernel too old",
         {},
         true,
         "2.6.32-5-686",
         true,
         {"showSplash", "message 1100", "closeSplash"},
         {"checkLibraries", "createMainWindow"},
         0},
        {"kernel unreadable", {}, false, "", true, {"message 1100", "closeSplash"}, {"createMainWindow"}, 0},
        {"kernel release without a version",
         {},
         true,
         "linux",
         true,
         {"message 1100"},
         {"createMainWindow"},
         0},
        {"a library missing: splash closed before the message",
         {},
         true,
         "3.0.0",
         false,
         {"checkLibraries", "closeSplash", "message 1111"},
         {"buildNicPool", "createMainWindow"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        files = c.files;
        os = {c.osReadable, "Debian", c.kernel};
        librariesAnswer = c.libraries;
        const auto result = Run();
        EXPECT_EQ(result.outcome, modZubi::StartupResult::Stopped);
        // Starting at -1 makes a missing event fail as well: its position is -1, which is not
        // greater than last. For the old kernel, "showSplash", "message 1100" and "closeSplash"
        // must give three rising positions.
        qsizetype last = -1;
        for (const QString& event : c.expectedInOrder) {
            const qsizetype at = IndexOf(event);
            EXPECT_GT(at, last) << event.toStdString();
            last = at;
        }
        for (const QString& event : c.absent) {
            EXPECT_EQ(IndexOf(event), -1) << event.toStdString();
        }
        ASSERT_EQ(UserPrompt::History().size(), static_cast<size_t>(c.boxes));
        TearDown();
    }
    // Only the first stray file in the order SYS, DLL, VXD is reported.
    SetUp();
    // Listed with VXD first on purpose: the box still names the DLL, so the order is start-up's
    // own and not that of the files found.
    files = {vxd, dll};
    Run();
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    // Four pieces are joined here: text 1107, a full stop with two spaces, text 1108 with the
    // quoted path, then text 1109 with three dots.
    EXPECT_EQ(UserPrompt::History()[0].request.text, "T1107.  T1108 '/opt/zubi/LUMIDRV.DLL' T1109...");
    EXPECT_EQ(UserPrompt::History()[0].request.title, "Veltrona Zorvo audio Manager");
    EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::Ok);
}

// The system checks and the adapter scan block the windows: each runs under the wait cursor, which
// is back as soon as the step ends, however it ends, and so before any message or box.
TEST_F(StartupTest, BlockingStepsRunUnderTheWaitCursor) {
    struct Case {
        const char* name;
        // Run after SetUp, which would undo it. The functions change the fixture's fields through
        // this, so the table can be built before any case runs.
        std::function<void()> arrange;
        QStringList steps;
    };
    const Case cases[] = {
        {"ordinary start", [] {}, {"osFacts", "checkLibraries", "buildNicPool"}},
        {"kernel too old", [this] { os.kernelRelease = "2.6.32"; }, {"osFacts"}},
        {"a library missing", [this] { librariesAnswer = false; }, {"osFacts", "checkLibraries"}},
        {"no usable adapter", [this] { pool = {}; }, {"osFacts", "checkLibraries", "buildNicPool"}},
        {"adapter pool fails", [this] { poolThrows = true; }, {"osFacts", "checkLibraries", "buildNicPool"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        Run();
        // One "wait" and one "/wait" for each step listed, so no cursor is left on and no further
        // step runs under it. An early stop shortens the list: with kernel 2.6.32 only osFacts is
        // reached.
        EXPECT_EQ(events.count("wait"), c.steps.size());
        EXPECT_EQ(events.count("/wait"), c.steps.size());
        for (const QString& step : c.steps) {
            const qsizetype at = IndexOf(step);
            // The step needs an event before it, so position 0 fails too. The expected neighbours
            // are "wait", the step, "/wait"; that they are adjacent shows that the cursor is
            // released before any message that follows.
            ASSERT_GT(at, 0) << step.toStdString();
            EXPECT_EQ(events.value(at - 1), "wait") << step.toStdString();
            EXPECT_EQ(events.value(at + 1), "/wait") << step.toStdString();
        }
        TearDown();
    }
}

TEST_F(StartupTest, FailingCheckOfStrayFilesStopsWithText1110) {
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit a callback that returns bool.
    s.fileExists = [](const QString&) -> bool { throw ZubiError(52, "Bad file name or number"); };
    const auto result = Run();
    EXPECT_EQ(result.outcome, modZubi::StartupResult::Stopped);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].request.text, "T1110.  T1109...");
}

// A script that ends a command-line start while the box for a driver file in the program folder
// waits reads this run's history.log: made anew (by the real automation module) before the box, with
// the box's line, and made once, so nothing that follows wipes it. A blank command line leaves the
// file alone; a history.log that cannot be made ends the start on standard error before the box, whose
// answer would be waited for in vain.
TEST_F(StartupTest, CommandLineStartMakesItsHistoryLogBeforeTheStrayDriverFileBox) {
    // Marks the content of an earlier run. Whether it is still in the file afterwards tells if
    // history.log was made anew or left alone.
    const QString lastRun = QStringLiteral("Target device: 00:0A:3D:00:00:2A");
    const QString boxLine =
        QStringLiteral("VerifySupportingFiles: T1107.  T1108 '/opt/zubi/LUMIDRV.SYS' T1109...");
    const struct {
        const char* name;
        const char* commandLine;
        bool strayFile;
        bool historyBlocked; // a folder that holds a file lies at history.log's name
        int boxes;
        bool madeAnew;
        bool saidOnStandardError;
    } cases[] = {
        {"a command line", "/D x.kpf /U", true, false, 1, true, false},
        {"a command line without a stray file", "/D x.kpf /U", false, false, 0, true, false},
        {"a blank command line", "", true, false, 1, false, false},
        {"history.log cannot be made", "/D x.kpf /U", true, true, 0, false, true},
    };
    const QString started = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString history = folder.filePath(QStringLiteral("history.log"));
        if (c.historyBlocked) {
            // Makes history.log a folder with something in it, so it can neither be opened as a
            // file nor simply be removed out of the way.
            ASSERT_TRUE(QDir().mkpath(history + QStringLiteral("/kept")));
        } else {
            QFile last(history);
            ASSERT_TRUE(last.open(QIODevice::WriteOnly));
            last.write(lastRun.toUtf8() + "\r\n");
        }
        s.workingFolder = folder.path();
        // Unlike the fixture's fake this really changes the process's current folder, since the
        // real automation module is at work here and its file is looked for in that folder.
        s.changeFolder = [](const QString& to) { return QDir::setCurrent(to); };
        s.commandLine = QString::fromLatin1(c.commandLine);
        s.commandLineAsksForOperation = !s.commandLine.isEmpty();
        // Calls the real module but still records the event, so the test can count that it is
        // initialised exactly once for a command line and not at all for a blank one.
        s.automationInitialize = [this] {
            events << "automationInitialize";
            return basAutomation::Initialize(s.commandLine);
        };
        QStringList standardError;
        s.standardError = [&standardError](const QString& line) { standardError << line; };
        if (c.strayFile) {
            files = {QStringLiteral("/opt/zubi/LUMIDRV.SYS")};
        }
        Run();
        // The real module's status file is closed, and the process goes back to its first folder,
        // before the file is read and the temporary folder is deleted at the end of this round.
        // Otherwise the next case would begin in a folder that is gone.
        basAutomation::CloseStatusFile();
        QDir::setCurrent(started);

        EXPECT_EQ(UserPrompt::History().size(), static_cast<size_t>(c.boxes));
        EXPECT_EQ(events.count("automationInitialize"), c.commandLine[0] == '\0' ? 0 : 1);
        EXPECT_EQ(standardError.size(), c.saidOnStandardError ? 1 : 0)
            << standardError.join('\n').toStdString();
        if (c.saidOnStandardError) {
            EXPECT_TRUE(
                standardError.value(0).startsWith(QStringLiteral("Error #75: ")) &&
                standardError.value(0).endsWith(QStringLiteral(" - the command line is not carried out.")))
                << standardError.value(0).toStdString();
        }
        if (!c.historyBlocked) {
            QFile made(history);
            ASSERT_TRUE(made.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(made.readAll());
            // The old marker survives exactly when the file was not made anew, and the
            // command-line entry is there exactly when it was. The box's line needs both a new
            // file and a stray driver file.
            EXPECT_EQ(text.contains(lastRun), !c.madeAnew) << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("Command Line = '")), c.madeAnew) << text.toStdString();
            EXPECT_EQ(text.contains(boxLine), c.madeAnew && c.strayFile) << text.toStdString();
        }
        TearDown();
        UserPrompt::ResetForTesting();
    }
}

// Every pool here still ends in a running program; the cases differ in the warnings logged, in the
// question asked and in when the splash closes. The question comes only when the wireless adapter
// without a network name is the sole one: with a count of 1 there is a box, with 3 the same text
// is only logged.
TEST_F(StartupTest, AdapterPoolBranches) {
    struct Case {
        const char* name;
        modZubi::NicPoolSummary pool;
        std::optional<UserPrompt::Answer> answer;
        QStringList warnings;
        bool box1103;
        bool splashClosedBeforeMainWindow;
        bool message1101;
    };
    using NP = modZubi::NicPoolSummary;
    const Case cases[] = {
        {"no usable adapter", NP{0, false, false, std::nullopt, 0}, std::nullopt, {}, false, true, true},
        {"wireless without IP",
         NP{2, true, false, QString("home"), 0},
         std::nullopt,
         {"RefreshNicPool: T1102"},
         false,
         false,
         false},
        {"only adapter wireless without network name, answered No",
         NP{1, true, true, QString(), 0},
         UserPrompt::Answer::No,
         {"T1103"},
         true,
         true,
         false},
        {"only adapter wireless without network name, answered Yes",
         NP{1, true, true, QString(), 0},
         UserPrompt::Answer::Yes,
         {"T1103"},
         true,
         false,
         false},
        {"several adapters, wireless without network name",
         NP{3, true, true, QString(), 1},
         std::nullopt,
         {"T1103"},
         false,
         false,
         false},
        {"wired without IP",
         NP{1, false, false, std::nullopt, 0},
         std::nullopt,
         {"RefreshNicPool: T1104"},
         false,
         false,
         false},
        {"wired with IP", NP{1, false, false, std::nullopt, 1}, std::nullopt, {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pool = c.pool;
        // The answer is laid down after SetUp, which resets UserPrompt, and before Run, which asks
        // the question.
        if (c.answer) {
            UserPrompt::SetNextAnswer(*c.answer);
        }
        const auto result = Run();
        EXPECT_EQ(result.outcome, modZubi::StartupResult::Running);
        EXPECT_NE(IndexOf("createMainWindow"), -1);
        for (const QString& warning : c.warnings) {
            EXPECT_TRUE(store.Has(warning, basDebug::WARNING)) << warning.toStdString();
        }
        // Counted over the whole log, so a warning that the case does not list fails it too, not
        // just the absence of a listed one.
        int warningCount = 0;
        for (const LogLine& line : store.lines) {
            warningCount += line.level == basDebug::WARNING ? 1 : 0;
        }
        EXPECT_EQ(warningCount, c.warnings.size());
        ASSERT_EQ(UserPrompt::History().size(), c.box1103 ? 1u : 0u);
        if (c.box1103) {
            EXPECT_EQ(UserPrompt::History()[0].request.text, "T1103");
            EXPECT_EQ(UserPrompt::History()[0].request.title, "T1000");
            EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::YesNo);
            EXPECT_EQ(UserPrompt::History()[0].request.icon, UserPrompt::Icon::Exclamation);
        }
        const qsizetype close = IndexOf("closeSplash");
        // Closing the splash early goes with the missing adapter and with the answer No. After
        // Yes, and in the cases without a question, the splash stays until the main window has
        // been created.
        EXPECT_EQ(close != -1 && close < IndexOf("createMainWindow"), c.splashClosedBeforeMainWindow);
        EXPECT_EQ(IndexOf("message 1101") != -1, c.message1101);
        TearDown();
    }
}

TEST_F(StartupTest, RefusedRawAccessShowsItsBoxInsteadOfNoAdaptersAndStartsNoQuedrem) {
    pool = {};
    pool.accessRefusedCode = EPERM;
    // Quedrem is installed here, so that it is not started can only come from the refusal and not
    // from a missing program.
    files = {"/opt/zubi/Quedrem"};
    EXPECT_EQ(Run().outcome, modZubi::StartupResult::Running);
    EXPECT_EQ(IndexOf("message 1101"), -1);
    EXPECT_EQ(IndexOf("start /opt/zubi/Quedrem"), -1);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    const UserPrompt::Request& box = UserPrompt::History()[0].request;
    EXPECT_TRUE(box.text.startsWith("T1120\n\nT1122")) << box.text.toStdString();
    EXPECT_EQ(box.text, "T1120\n\nT1122");
    EXPECT_EQ(box.command, "sudo setcap cap_net_raw+ep '/opt/zubi/zubi-rawsock'");
    EXPECT_EQ(box.title, "T1000");
    EXPECT_EQ(box.icon, UserPrompt::Icon::Critical);
    EXPECT_EQ(box.helpTag, "1120");
    // The box keeps the command apart from its text, while the log has both in one entry: the
    // prefix, the text, an empty line, then the command indented by four spaces.
    EXPECT_TRUE(store.Has("RefreshNicPool: " + box.text + "\n\n    " + box.command, basDebug::ERROR));
    const qsizetype close = IndexOf("closeSplash");
    EXPECT_TRUE(close != -1 && close < IndexOf("createMainWindow"));

    // A failure that is no refusal is still "no adapters".
    SetUp();
    pool = {};
    // Only the code differs from the case above. EPERM leads to the box about access; ENODEV falls
    // back to message 1101 and no box.
    pool.accessRefusedCode = ENODEV;
    Run();
    EXPECT_NE(IndexOf("message 1101"), -1);
    EXPECT_TRUE(UserPrompt::History().empty());
}

TEST_F(StartupTest, NoAdapterStartsQuedremOnlyWhenInstalled) {
    pool = {};
    files = {"/opt/zubi/Quedrem"};
    Run();
    // The message comes while the splash is still up, and Quedrem is started only after the splash
    // has closed.
    EXPECT_LT(IndexOf("message 1101"), IndexOf("closeSplash"));
    EXPECT_LT(IndexOf("closeSplash"), IndexOf("start /opt/zubi/Quedrem"));
    EXPECT_TRUE(
        store.Has("RefreshNicPool: No NICs found: Performing corrective action of Deleting Service...",
                  basDebug::USER));

    // SetUp empties the list of files, so Quedrem is missing now: nothing is started, and the log
    // gets an error instead of the corrective action.
    SetUp();
    pool = {};
    Run();
    EXPECT_EQ(IndexOf("start /opt/zubi/Quedrem"), -1);
    EXPECT_TRUE(store.Has("Missing '/opt/zubi/Quedrem', which is required to removed an improperly installed "
                          "driver service.",
                          basDebug::ERROR));
}

// An absent network name (nullopt) is not an empty one: the adapter table above uses QString() for
// a wireless adapter without a name, which brings text 1103. Here there is no entry to ask at all,
// so the failure is logged and start-up goes on to the main window.
TEST_F(StartupTest, WirelessAdapterThePoolDidNotKeepIsAFailureWithoutABox) {
    pool = {1, true, true, std::nullopt, 0};
    Run();
    EXPECT_TRUE(UserPrompt::History().empty());
    EXPECT_TRUE(store.Contains(" in RefreshNicPool"));
    EXPECT_NE(IndexOf("createMainWindow"), -1);
    // RefreshNicPool is called on its own here, outside Main, so the services are handed over
    // first. It gives 1 for this pool although the failure is logged, and 0 when building the pool
    // throws.
    modZubi::SetServicesForTesting(s);
    EXPECT_EQ(modZubi::RefreshNicPool(), 1);
    poolThrows = true;
    EXPECT_EQ(modZubi::RefreshNicPool(), 0);
}

// The stored text is in milliseconds and the timeout in seconds: "500" gives 0.5, "1500.5" gives
// 1.5005 and " 250 " with its spaces gives 0.25. A missing, zero, negative, infinite or unreadable
// value, a decimal comma included, gives 0.2. "1e-300" is positive as a double but would be 0 as a
// float, and so falls back too.
TEST_F(StartupTest, AckTimeoutSetting) {
    struct Case {
        std::optional<QString> stored;
        float expected;
    };
    const Case cases[] = {
        {std::nullopt, 0.2f},         {QString("500"), 0.5f},    {QString("0"), 0.2f},
        {QString("-100"), 0.2f},      {QString("abc"), 0.2f},    {QString("1,5"), 0.2f},
        {QString("1500.5"), 1.5005f}, {QString(" 250 "), 0.25f}, {QString("inf"), 0.2f},
        {QString("nan"), 0.2f},       {QString("1e-300"), 0.2f}, {QString("1e3"), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(missing)").toStdString());
        SetUp();
        ackSetting = c.stored;
        Run();
        EXPECT_FLOAT_EQ(ackTimeout, c.expected);
        TearDown();
    }
}

// The major version is compared as a number: as text, "10.2" would sort before "3". A release
// without a minor part, such as "6", is refused although its number is high enough.
TEST(KernelCheck, AcceptsFromThreeOn) {
    EXPECT_TRUE(modZubi::KernelAccepted("3.0.0"));
    EXPECT_TRUE(modZubi::KernelAccepted("6.1.0-18-amd64"));
    EXPECT_TRUE(modZubi::KernelAccepted("10.2"));
    EXPECT_FALSE(modZubi::KernelAccepted("2.6.32"));
    EXPECT_FALSE(modZubi::KernelAccepted(""));
    EXPECT_FALSE(modZubi::KernelAccepted("6"));
}

// A run that a script started for an operation gets its answer on standard error at once: a box
// would keep the script waiting, and history.log belongs to the instance that runs. A start without
// an operation keeps the box.
TEST_F(StartupTest, SecondInstanceAskedForAnOperationEndsOnStandardErrorWithoutABox) {
    // Kept in a variable for the whole test, as it holds the lock; dropped, it would let the
    // starts below run as first instances.
    auto first = Run();
    ASSERT_EQ(first.outcome, modZubi::StartupResult::Running);
    const struct {
        const char* commandLine;
        bool asksForOperation;
    } cases[] = {{"/D fw.kpf /U", true}, {"/I", true}, {"/E", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        UserPrompt::ResetForTesting();
        // The first start's events and boxes are cleared, so the checks see only what the refused
        // start did.
        events.clear();
        QStringList standardError;
        s.standardError = [&standardError](const QString& line) { standardError << line; };
        s.commandLine = QString::fromLatin1(c.commandLine);
        s.commandLineAsksForOperation = c.asksForOperation;
        EXPECT_EQ(Run().outcome, modZubi::StartupResult::SecondInstance);
        // The automation module would make history.log anew and so wipe the file of the instance
        // that is running.
        EXPECT_EQ(IndexOf("automationInitialize"), -1);
        if (c.asksForOperation) {
            EXPECT_TRUE(UserPrompt::History().empty());
            EXPECT_EQ(standardError,
                      QStringList{"Veltrona Zorvo audio Manager is already running in '" + working.path() +
                                  "' - the command line is not carried out."});
        } else {
            EXPECT_EQ(UserPrompt::History().size(), 1u);
            EXPECT_TRUE(standardError.isEmpty());
        }
    }
}

// Read access is enough to flock a file: only the accounts that may write the database may open the
// lock file, or any account could keep every run out. Its owner may always open it, or a database that
// nobody may write would keep every later start out. Before there is a database, the one start-up
// will restore decides (the clean copy's mode as the umask leaves it).
TEST_F(StartupTest, LockFileOpensOnlyToTheAccountsThatMayWriteTheDatabase) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    // Serves the two cases without a database: its mode 0664 is what a restored database would
    // have before the umask is applied.
    const QString clean = QDir(program.path()).filePath("db1_clean.mdb");
    ASSERT_TRUE(MakeDatabase(clean, 0664));
    s.programFolder = program.path();
    // A class that may write the database gets read and write on the lock, any other gets nothing,
    // except that the owner has at least read. So 0620 gives 0660, 0602 gives 0606, and 0464 gives
    // 0460: owner read only, group read and write, others nothing. Without a database, 0664 under
    // umask 022 becomes 0644 and so gives 0600; under 002 it stays 0664 and gives 0660.
    const struct {
        const char* name;
        std::optional<mode_t> database; // nullopt: none yet
        mode_t umask;
        mode_t lock;
    } cases[] = {
        {"0664", 0664, 022, 0660},
        {"0644", 0644, 022, 0600},
        {"0666", 0666, 022, 0666},
        {"0600", 0600, 022, 0600},
        {"0640", 0640, 022, 0600},
        {"0620", 0620, 022, 0660},
        {"0602", 0602, 022, 0606},
        {"0444, read-only", 0444, 022, 0400},
        {"0400", 0400, 022, 0400},
        {"0000", 0000, 022, 0400},
        {"0464, only the group may write", 0464, 022, 0460},
        {"none yet, umask 002", std::nullopt, 002, 0660},
        {"none yet, umask 022", std::nullopt, 022, 0600},
    };
    const mode_t previousMask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        s.workingFolder = folder.path();
        if (c.database) {
            ASSERT_TRUE(MakeDatabase(QDir(folder.path()).filePath("db1.mdb"), *c.database));
        }
        ::umask(c.umask);
        // Only the start itself runs under the case's umask; it is back at 022 before anything is
        // checked.
        auto started = Run();
        ::umask(022);
        ASSERT_EQ(started.outcome, modZubi::StartupResult::Running);
        // Exact, whatever the umask: a plain creation with 0666 under 022 would leave 0644, so
        // start-up must not rely on the mode it passes when it creates the file.
        EXPECT_EQ(ModeOf(QDir(folder.path()).filePath("zubi.lock")), c.lock);
    }
    ::umask(previousMask);
}

// A lock file that an earlier version left readable by everyone gives way to a narrower one at its
// owner's next start.
TEST_F(StartupTest, OwnLockFileLeftOpenToEveryoneIsNarrowed) {
    ASSERT_TRUE(MakeDatabase(QDir(working.path()).filePath("db1.mdb"), 0644));
    const QString lock = QDir(working.path()).filePath("zubi.lock");
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Set explicitly, since the mode of a file just created depends on the umask of whoever runs
    // the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    ASSERT_EQ(Run().outcome, modZubi::StartupResult::Running);
    EXPECT_EQ(ModeOf(lock), 0600u);
}

// No file that lies at the lock's name before the start is changed: it may be a second name of a file
// elsewhere, and the number of its names can change between any check and a change. One of the
// account's own of another mode is replaced by a new lock file of the right mode, which keeps a second
// start out; another account's, or one of the right mode, serves as it is.
TEST_F(StartupTest, LockFileThatWasThereIsNeverChanged) {
    // The database is 0664 throughout, so the right mode for the lock is 0660. The file at the
    // lock's name is replaced when it belongs to this account and has another mode, 0600 or 0000
    // here; with 0660, or with another owner, it stays.
    const struct {
        const char* name;
        mode_t mode;
        std::optional<uid_t> owner; // another account's file
        bool replaced;              // a new lock file takes the name
    } cases[] = {
        {"a second name of a private file of its own", 0600, std::nullopt, true},
        {"a second name of its own file closed to everyone", 0000, std::nullopt, true},
        {"its own lock of the right mode with a second name elsewhere", 0660, std::nullopt, false},
        {"another account's lock of another mode", 0644, 65534, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root may give a file away with chown, so without root this case is skipped with a
        // note and the others still run.
        if (c.owner && ::geteuid() != 0) {
            std::printf("skipped '%s': needs root to give a file to another account\n", c.name);
            continue;
        }
        SetUp();
        ASSERT_TRUE(MakeDatabase(QDir(working.path()).filePath("db1.mdb"), 0664));
        const QString lock = QDir(working.path()).filePath("zubi.lock");
        const QByteArray elsewhere = QFile::encodeName(QDir(working.path()).filePath("elsewhere"));
        {
            QFile file(QFile::decodeName(elsewhere));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("the account's own"), 17);
        }
        if (c.owner) {
            ASSERT_EQ(::chown(elsewhere.constData(), *c.owner, *c.owner), 0);
        }
        ASSERT_EQ(::chmod(elsewhere.constData(), c.mode), 0);
        // A hard link: both names lead to the same inode, so a change made through the lock's name
        // would show in the file elsewhere. That is what the checks on its mode, owner and content
        // look for.
        ASSERT_EQ(::link(elsewhere.constData(), QFile::encodeName(lock).constData()), 0);
        struct stat before {};
        ASSERT_EQ(::stat(elsewhere.constData(), &before), 0);

        auto first = Run();
        ASSERT_EQ(first.outcome, modZubi::StartupResult::Running);
        // Run while first still holds its lock. It shows that a replaced lock file guards the
        // folder as well as one that was kept.
        EXPECT_EQ(Run().outcome, modZubi::StartupResult::SecondInstance) << "the lock keeps no one out";
        struct stat after {};
        ASSERT_EQ(::stat(elsewhere.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        struct stat named {};
        // lstat does not follow links, so a symbolic link left at the lock's name would be seen as
        // one and fail the check for a regular file.
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        // Another inode number means that a new file took the name; the same number means that the
        // old file serves as the lock.
        EXPECT_EQ(named.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(named.st_mode & 07777, c.replaced ? 0660u : c.mode);
        ::chmod(elsewhere.constData(), 0600);
        // The mode was set to 0600 just before, as the case with mode 0000 could not be read
        // otherwise. This comes after the mode has been compared.
        QFile file(QFile::decodeName(elsewhere));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "the account's own");
        first.instanceLock.reset();
        TearDown();
        // Nothing named after the lock with a further suffix may be left behind by a replacement.
        // The System filter also lists special files and broken links.
        EXPECT_EQ(QDir(working.path()).entryList({"zubi.lock.*"}, QDir::AllEntries | QDir::System).join(' '),
                  QString());
        // The working folder is the same for the whole test: a name left over would make the next
        // case's link call fail, because link does not overwrite.
        for (const char* name : {"zubi.lock", "elsewhere", "db1.mdb"}) {
            QFile::remove(QDir(working.path()).filePath(name));
        }
    }
}

// Starts of one account that replace a lock file take turns through the folder's own lock, which
// anyone who may read the folder can hold: held elsewhere, it delays the replacement briefly and keeps
// no start out.
TEST_F(StartupTest, FolderHeldElsewhereKeepsNoStartOut) {
    ASSERT_TRUE(MakeDatabase(QDir(working.path()).filePath("db1.mdb"), 0644));
    const QString lock = QDir(working.path()).filePath("zubi.lock");
    {
        QFile file(lock);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The database is 0644, so the lock should be 0600; mode 0644 makes the start take the path
    // that replaces the file.
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);
    const int folder =
        ::open(QFile::encodeName(working.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // flock belongs to the open file, not to the process, so this lock is in the way of the start
    // although both run in the same process.
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    auto started = Run();
    ::close(folder);
    EXPECT_EQ(started.outcome, modZubi::StartupResult::Running);
    // The lock file has been narrowed all the same: start-up carries on with the replacement when
    // it cannot get its turn.
    EXPECT_EQ(ModeOf(lock), 0600u);
}

// Only a regular file serves as the lock. Whatever else lies at its name - a link (to nothing or to
// a file), a FIFO (whose open would wait for a writer), a folder, a socket - ends the start as a second
// instance's start ends, with the reason: never an unguarded run, and never a wait.
TEST_F(StartupTest, LockThatCannotBeTakenEndsTheStartWithItsReason) {
    const QString lock = QDir(working.path()).filePath("zubi.lock");
    const QString target = QDir(working.path()).filePath("target");
    // Each entry makes one kind of obstacle and gives the words that must follow the lock's path
    // in the message. A link is named together with its target, whether that exists or not.
    const struct {
        const char* name;
        std::function<bool()> make;
        QString what;
    } places[] = {
        {"a link to nothing", [&] { return QFile::link(target, lock); }, "is a link to '" + target + "'"},
        {"a link to a file",
         [&] {
             QFile file(target);
             return file.open(QIODevice::WriteOnly) && QFile::link(target, lock);
         },
         "is a link to '" + target + "'"},
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; }, "is a FIFO"},
        {"a folder", [&] { return QDir().mkdir(lock); }, "is a folder"},
        {"a socket", [&] { return MakeSocket(lock); }, "is a socket"},
        // Closed to everyone, what lies there is still named, not the permission its open lacks.
        {"a FIFO closed to everyone", [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0) == 0; },
         "is a FIFO"},
        {"a folder closed to everyone",
         [&] { return QDir().mkdir(lock) && ::chmod(QFile::encodeName(lock).constData(), 0) == 0; },
         "is a folder"},
        {"a socket closed to everyone",
         [&] { return MakeSocket(lock) && ::chmod(QFile::encodeName(lock).constData(), 0) == 0; },
         "is a socket"},
    };
    const struct {
        const char* commandLine;
        bool asksForOperation;
    } starts[] = {{"/D fw.kpf /U", true}, {"", false}};
    for (const auto& place : places) {
        for (const auto& start : starts) {
            SCOPED_TRACE(std::string(place.name) + ", command line '" + start.commandLine + "'");
            SetUp();
            ASSERT_TRUE(place.make());
            QStringList standardError;
            s.standardError = [&standardError](const QString& line) { standardError << line; };
            s.commandLine = QString::fromLatin1(start.commandLine);
            s.commandLineAsksForOperation = start.asksForOperation;
            // Declared outside the inner block, so that the watchdog covers the start alone and
            // has ended before the outcome is examined.
            modZubi::StartupResult result;
            {
                const FifoWatchdog watchdog(lock, std::chrono::seconds(3));
                result = Run();
                EXPECT_FALSE(watchdog.Fired()) << "the start waited on the lock's FIFO";
            }
            EXPECT_EQ(result.outcome, modZubi::StartupResult::SecondInstance);
            // The reason is the same for both kinds of start; only its ending differs: " - the
            // command line is not carried out." on standard error, ".  Cannot start." in the box.
            const QString reason = "Veltrona Zorvo audio Manager cannot take its single-instance lock: '" +
                                   lock + "' " + place.what;
            if (start.asksForOperation) {
                EXPECT_TRUE(UserPrompt::History().empty());
                EXPECT_EQ(standardError.join('\n').toStdString(),
                          (reason + " - the command line is not carried out.").toStdString());
            } else {
                ASSERT_EQ(UserPrompt::History().size(), 1u);
                EXPECT_EQ(UserPrompt::History()[0].request.text.toStdString(),
                          (reason + ".  Cannot start.").toStdString());
                EXPECT_EQ(UserPrompt::History()[0].request.title, "Cannot Start");
                EXPECT_TRUE(standardError.isEmpty());
            }
            for (const char* event : {"language", "createDbManager", "automationInitialize"}) {
                EXPECT_EQ(IndexOf(QString::fromLatin1(event)), -1) << event;
            }
            result.instanceLock.reset();
            TearDown();
            ::chmod(QFile::encodeName(lock).constData(), 0700);
            // QFile::remove fails on a folder and rmdir fails on anything else, so the two
            // together clear whichever kind this case made. The next round needs the name free, as
            // the working folder is kept.
            QFile::remove(lock);
            QDir().rmdir(lock);
            QFile::remove(target);
        }
    }
}

TEST_F(StartupTest, SecondInstanceIsRefusedWithTheExactText) {
    auto first = Run();
    ASSERT_EQ(first.outcome, modZubi::StartupResult::Running);
    // The history is emptied so that the single entry found below belongs to the second start.
    UserPrompt::ResetForTesting();
    events.clear();
    const auto second = Run();
    EXPECT_EQ(second.outcome, modZubi::StartupResult::SecondInstance);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].request.text,
              "Veltrona Zorvo audio Manager is already running.  Cannot start a second instance.");
    EXPECT_EQ(UserPrompt::History()[0].request.title, "Cannot Start");
    EXPECT_EQ(IndexOf("language"), -1);
    // Gives up the lock while the first result still exists; the same folder then accepts a start
    // again, so the refusal hung on the lock alone.
    first.instanceLock.reset();
    EXPECT_EQ(Run().outcome, modZubi::StartupResult::Running);
}

// The lock is the holder's open file: killed, however hard, it keeps nobody out.
TEST_F(StartupTest, LockOfAKilledHolderIsReleasedBySystem) {
    QProcess holder;
    // With --no-fork the flock command becomes sleep in the same process, so the process id known
    // here is that of the lock's holder. With a fork, the child would keep the lock after the
    // kill.
    holder.start("flock", {"--no-fork", QDir(working.path()).filePath("zubi.lock"), "sleep", "60"});
    ASSERT_TRUE(holder.waitForStarted());
    QDeadlineTimer held(5000);
    while (!QFile::exists(QDir(working.path()).filePath("zubi.lock")) && !held.hasExpired()) {
        QThread::msleep(10);
    }
    // The file appears just before flock locks it, so its existence alone does not show that the
    // lock is held; this leaves time for that step.
    QThread::msleep(100);
    EXPECT_EQ(Run().outcome, modZubi::StartupResult::SecondInstance);
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    // Waits until the holder is really gone, because its open file, and the lock with it, goes
    // when the process ends and not when the signal is sent.
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(Run().outcome, modZubi::StartupResult::Running);
}

TEST_F(StartupTest, LockOfADeadProcessIsTakenOver) {
    QProcess gone;
    gone.start("sleep", {"0.1"});
    ASSERT_TRUE(gone.waitForStarted());
    // Read while the process runs, since QProcess gives 0 once it has finished. The result is the
    // id of a process that did exist and has ended.
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    ASSERT_NE(deadPid, 0);
    QFile lock(QDir(working.path()).filePath("zubi.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The file names a process that is gone, but nobody holds a lock on it. Neither the file's
    // existence nor its content may keep the start out.
    lock.write(QByteArray::number(deadPid) + "\nzubi\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_EQ(Run().outcome, modZubi::StartupResult::Running);
}

} // namespace
