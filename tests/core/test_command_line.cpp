/*
 * Checks how a command line is read, both as one text and as a list of arguments, without touching
 * the disk. Parse cuts the text into tokens, replaces a long name by its letter, applies the
 * tokens to a settings object and asks whether they request automation. One table of lines goes
 * through it twice, first as typed and then after RebuildCommandLine has joined the same arguments
 * into a text, and both ways must give the same settings. The remaining tests cover that rebuild
 * with its quoting and refusals, the questions asked about a rebuilt line, and names that need a
 * start folder.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

// Has no slash at its end, so completing a name must add one: "/D" with no name gives
// "/work/start/".
const QString kStart = QStringLiteral("/work/start");

// Firmware files that "exist" for the table: path -> hardware id and version.
std::optional<std::pair<int32_t, int32_t>> FakeHardware(QString& path) {
    // Paths must match exactly, so an entry is found only if the name was completed and unquoted
    // correctly. The negative pair checks that the sign survives.
    static const std::map<QString, std::pair<int32_t, int32_t>> files = {
        {QStringLiteral("/work/start/a.kpf"), {7, 3}},
        {QStringLiteral("/home/u/my fw/a b.kpf"), {-1, -2}},
    };
    const auto it = files.find(path);
    // No value means no such file, and the hardware numbers set before then stay as they are: "/D
    // a.kpf /D b.kpf" ends with the name of b.kpf and the 7 and 3 of a.kpf.
    return it == files.end() ? std::nullopt : std::optional(it->second);
}

// What one line led to, with defaults that mean "nothing set", so that a test sees exactly what
// the line changed.
struct Parsed {
    CommandLine::Tokens tokens;
    bool automation = false;
    AutomationSettings settings;
    QStringList userLines;
};

// The order matters: "--download a.kpf" is no option until the substitution has made it "/D
// a.kpf", and both the settings and the automation question look at the letters.
Parsed Parse(const QString& text) {
    Parsed p;
    p.tokens = CommandLine::Tokenize(text);
    // Changes the list in place, so p.tokens holds the tokens after the substitution, which is the
    // form the table gives.
    CommandLine::SubstituteFriendlyArgNames(p.tokens.args, CommandLine::StandardOptions());
    // FakeHardware stands in for reading a file header, and the lambda collects the lines meant
    // for the user in the order they are produced.
    CommandLine::ApplyTokens(p.tokens.args, kStart, p.settings, FakeHardware,
                             [&](const QString& line) { p.userLines << line; });
    p.automation = CommandLine::IsAutomationModeRequest(p.tokens.args, CommandLine::StandardOptions());
    return p;
}

// The settings a row expects, written as the differences from "nothing set".
struct Expect {
    // Kept apart from the settings because it does not follow from them: "/d a.kpf" requests
    // automation and sets nothing.
    bool automation = false;
    AutomationSettings s;
};
// A row that requests automation. Without an argument it expects untouched settings.
Expect Auto(AutomationSettings s = {}) {
    return {true, std::move(s)};
}
// The counterpart for lines that leave the program interactive, even where they set something, as
// /U or /X alone do.
Expect Interactive(AutomationSettings s = {}) {
    return {false, std::move(s)};
}
// The numbers default to 0, which is what a name without an entry in FakeHardware leaves behind
// when no earlier file was found.
AutomationSettings Download(const QString& name, int32_t id = 0, int32_t version = 0) {
    AutomationSettings s;
    s.DownloadImageRequested = true;
    s.ImageFileName = name;
    s.ImageHardwareID = id;
    s.ImageHardwareVersion = version;
    return s;
}
// Changes a copy and returns it, so that a row can build on another result, as in
// With(Download(...), ...), or start from {} for nothing set.
template <typename F> AutomationSettings With(AutomationSettings s, F change) {
    change(s);
    return s;
}

// Compares field by field so that a failure names the setting. A field added to AutomationSettings
// needs a line here too, or the tables will not notice a change in it.
void ExpectSettings(const AutomationSettings& got, const AutomationSettings& want, const std::string& where) {
    EXPECT_EQ(got.EngineeringMode, want.EngineeringMode) << where;
    EXPECT_EQ(got.UnattendedMode, want.UnattendedMode) << where;
    EXPECT_EQ(got.DownloadImageRequested, want.DownloadImageRequested) << where;
    EXPECT_EQ(got.ImageFileName, want.ImageFileName) << where;
    EXPECT_EQ(got.ImageHardwareID, want.ImageHardwareID) << where;
    EXPECT_EQ(got.ImageHardwareVersion, want.ImageHardwareVersion) << where;
    EXPECT_EQ(got.TargetMac, want.TargetMac) << where;
    EXPECT_EQ(got.DownloadBootloaderRequested, want.DownloadBootloaderRequested) << where;
    EXPECT_EQ(got.BootloaderFileName, want.BootloaderFileName) << where;
    EXPECT_EQ(got.ForceCneDownload, want.ForceCneDownload) << where;
    EXPECT_EQ(got.ForceNoCneDownload, want.ForceNoCneDownload) << where;
    EXPECT_EQ(got.ShowStatus, want.ShowStatus) << where;
    EXPECT_EQ(got.PromptForMultipleZubs, want.PromptForMultipleZubs) << where;
}

// Reported when the first token does not begin with "/"; the tokens after it are still applied, as
// the "foo" rows show.
const QString kExpectedSlash = QStringLiteral("ERROR: expected '/' in command line position 1");
const QString kUnmatched =
    QStringLiteral("Command Line Error: Begin quotation with no matching end quotation!");

// One line with all that is expected of it, used by both table tests.
struct Row {
    const char* name;
    QString text;                    // the command line as one text
    // Listed without the empty text that Tokenize puts at index 0; the tests add it.
    QStringList tokens;              // its tokens after alias substitution
    QStringList errors;              // its command-line errors
    // Left out where the arguments could not lead to the same result: an unmatched quotation
    // cannot arise from the rebuild, and some lines are refused as arguments although the text
    // form accepts them.
    std::optional<QStringList> argv; // the same intent as a Linux argument vector, when there is one
    Expect expect;
};

// Each row gives a name, the text, the tokens, the errors, the arguments and the expected outcome.
// A new rule of the grammar is best added here, since a row with arguments is then checked in both
// forms.
std::vector<Row> Table() {
    // Shortens the rows and reads the literals as UTF-8.
    const auto s = [](const char* t) { return QString::fromUtf8(t); };
    return {
        {"download, unattended, show",
         s("/D a.kpf /U /S"),
         {s("/D a.kpf"), s("/U"), s("/S")},
         {},
         QStringList{s("/D"), s("a.kpf"), s("/U"), s("/S")},
         Auto(With(Download(s("/work/start/a.kpf"), 7, 3),
                   [](auto& x) { x.UnattendedMode = x.ShowStatus = true; }))},
        {"long download becomes /D",
         s("--download a.kpf /U /S"),
         {s("/D a.kpf"), s("/U"), s("/S")},
         {},
         QStringList{s("--download"), s("a.kpf"), s("/U"), s("/S")},
         Auto(With(Download(s("/work/start/a.kpf"), 7, 3),
                   [](auto& x) { x.UnattendedMode = x.ShowStatus = true; }))},
        {"long alias ignores case",
         s("--DOWNLOAD a.kpf"),
         {s("/D a.kpf")},
         {},
         QStringList{s("--DOWNLOAD"), s("a.kpf")},
         Auto(Download(s("/work/start/a.kpf"), 7, 3))},
        {"longest alias wins",
         s("--download-bootloader b.bin"),
         {s("/B b.bin")},
         {},
         QStringList{s("--download-bootloader"), s("b.bin")},
         Auto(With({},
                   [](auto& x) { x.DownloadBootloaderRequested = true, x.BootloaderFileName = "b.bin"; }))},
        {"alias with extra letters keeps them",
         s("--downloadx.kpf"),
         {s("/Dx.kpf")},
         {},
         std::nullopt,
         Auto(Download(s("/work/start/x.kpf")))},
        // As arguments, the three lines below are refused (see RebuildRefusesAnOptionItWouldNotApply).
        {"an alias after the first token is not replaced",
         s("/U --download a.kpf"),
         {s("/U --download a.kpf")},
         {},
         std::nullopt,
         Interactive()},
        {"lower-case letter requests automation but sets nothing",
         s("/d a.kpf"),
         {s("/d a.kpf")},
         {},
         std::nullopt,
         Auto()},
        {"lower-case /e does nothing", s("/e"), {s("/e")}, {}, std::nullopt, Interactive()},
        {"/E alone",
         s("/E"),
         {s("/E")},
         {},
         QStringList{s("/E")},
         Interactive(With({}, [](auto& x) { x.EngineeringMode = true; }))},
        {"--eng",
         s("--eng"),
         {s("/E")},
         {},
         QStringList{s("--eng")},
         Interactive(With({}, [](auto& x) { x.EngineeringMode = true; }))},
        {"exact-match options ignore extra letters",
         s("/Ex /Ux /Ox /Sx"),
         {s("/Ex"), s("/Ux"), s("/Ox"), s("/Sx")},
         {},
         QStringList{s("/Ex"), s("/Ux"), s("/Ox"), s("/Sx")},
         Interactive()},
        {"--engineering is /Eineering, ignored",
         s("--engineering"),
         {s("/Eineering")},
         {},
         QStringList{s("--engineering")},
         Interactive()},
        {"prefix options take extra letters",
         s("/Cx /Xy /Pz"),
         {s("/Cx"), s("/Xy"), s("/Pz")},
         {},
         QStringList{s("/Cx"), s("/Xy"), s("/Pz")},
         Auto(With(
             {},
             [](auto& x) { x.ForceCneDownload = x.ForceNoCneDownload = x.PromptForMultipleZubs = true; }))},
        {"--force-cne",
         s("--force-cne"),
         {s("/C")},
         {},
         QStringList{s("--force-cne")},
         Auto(With({}, [](auto& x) { x.ForceCneDownload = true; }))},
        {"--no-cne alone is interactive",
         s("--no-cne"),
         {s("/X")},
         {},
         QStringList{s("--no-cne")},
         Interactive(With({}, [](auto& x) { x.ForceNoCneDownload = true; }))},
        {"--override", s("--override"), {s("/O")}, {}, QStringList{s("--override")}, Interactive()},
        {"--match-mac with colons, lower case",
         s("--match-mac 00:1a:2B:3c:4d:5e"),
         {s("/M 00:1a:2B:3c:4d:5e")},
         {},
         QStringList{s("--match-mac"), s("00:1a:2B:3c:4d:5e")},
         Interactive(With({}, [](auto& x) { x.TargetMac = "001a2B3c4d5e"; }))},
        {"/M in quotes with blanks and colons",
         s("/M \"00 1A 2B:3C 4D 5E\""),
         {s("/M \"00 1A 2B:3C 4D 5E\"")},
         {},
         QStringList{s("/M"), s("00 1A 2B:3C 4D 5E")},
         Interactive(With({}, [](auto& x) { x.TargetMac = "001A2B3C4D5E"; }))},
        {"/M with dashes keeps them",
         s("/M 00-1a-2B-3C-4D-5E"),
         {s("/M 00-1a-2B-3C-4D-5E")},
         {},
         QStringList{s("/M"), s("00-1a-2B-3C-4D-5E")},
         Interactive(With({}, [](auto& x) { x.TargetMac = "00-1a-2B-3C-4D-5E"; }))},
        {"--show-status",
         s("--show-status"),
         {s("/S")},
         {},
         QStringList{s("--show-status")},
         Interactive(With({}, [](auto& x) { x.ShowStatus = true; }))},
        {"--information", s("--information"), {s("/I")}, {}, QStringList{s("--information")}, Auto()},
        {"--unattended in any case",
         s("--Unattended"),
         {s("/U")},
         {},
         QStringList{s("--Unattended")},
         Interactive(With({}, [](auto& x) { x.UnattendedMode = true; }))},
        {"--prompt",
         s("--prompt"),
         {s("/P")},
         {},
         QStringList{s("--prompt")},
         Interactive(With({}, [](auto& x) { x.PromptForMultipleZubs = true; }))},
        {"--download-bootloader path is not completed",
         s("/B \"boot.bin\""),
         {s("/B \"boot.bin\"")},
         {},
         QStringList{s("/B"), s("boot.bin")},
         Auto(With(
             {}, [](auto& x) { x.DownloadBootloaderRequested = true, x.BootloaderFileName = "boot.bin"; }))},
        {"the last /D wins, the hardware of the earlier file stays",
         s("/D a.kpf /D b.kpf"),
         {s("/D a.kpf"), s("/D b.kpf")},
         {},
         QStringList{s("/D"), s("a.kpf"), s("/D"), s("b.kpf")},
         Auto(Download(s("/work/start/b.kpf"), 7, 3))},
        {"option with its value attached",
         s("/Dgood.kpf /U"),
         {s("/Dgood.kpf"), s("/U")},
         {},
         QStringList{s("/Dgood.kpf"), s("/U")},
         Auto(With(Download(s("/work/start/good.kpf")), [](auto& x) { x.UnattendedMode = true; }))},
        {"bootloader with its value attached",
         s("/Bboot.bin"),
         {s("/Bboot.bin")},
         {},
         QStringList{s("/Bboot.bin")},
         Auto(With(
             {}, [](auto& x) { x.DownloadBootloaderRequested = true, x.BootloaderFileName = "boot.bin"; }))},
        {"MAC with its value attached",
         s("/M001122334455"),
         {s("/M001122334455")},
         {},
         QStringList{s("/M001122334455")},
         Interactive(With({}, [](auto& x) { x.TargetMac = "001122334455"; }))},
        {"attached absolute path keeps its slashes",
         s("/D\"/home/u/fw.kpf\" /U"),
         {s("/D\"/home/u/fw.kpf\""), s("/U")},
         {},
         QStringList{s("/D/home/u/fw.kpf"), s("/U")},
         Auto(With(Download(s("/home/u/fw.kpf")), [](auto& x) { x.UnattendedMode = true; }))},
        {"a value that looks like an option is the value",
         s("/D \"/Data\""),
         {s("/D \"/Data\"")},
         {},
         QStringList{s("/D"), s("/Data")},
         Auto(Download(s("/Data")))},
        {"a long name's value that looks like an option is the value",
         s("--match-mac \"/U\" /E"),
         {s("/M \"/U\""), s("/E")},
         {},
         QStringList{s("--match-mac"), s("/U"), s("/E")},
         Interactive(With({},
                          [](auto& x) {
                              // The quoted "/U" is the value of /M, so it becomes the MAC text as
                              // it stands and unattended mode stays off.
                              x.TargetMac = "/U";
                              x.EngineeringMode = true;
                          }))},
        {"/D alone names the start folder",
         s("/D"),
         {s("/D")},
         {},
         QStringList{s("/D")},
         Auto(Download(s("/work/start/")))},
        {"/X, /M or /U alone do not request automation",
         s("/X /M 001122334455 /U"),
         {s("/X"), s("/M 001122334455"), s("/U")},
         {},
         QStringList{s("/X"), s("/M"), s("001122334455"), s("/U")},
         Interactive(With({},
                          [](auto& x) {
                              // Three options are set and the row is still interactive, because
                              // none of them names something to carry out.
                              x.ForceNoCneDownload = x.UnattendedMode = true;
                              x.TargetMac = "001122334455";
                          }))},
        {"a first token without '/'",
         s("foo /D a.kpf"),
         {s("foo"), s("/D a.kpf")},
         {kExpectedSlash},
         std::nullopt,
         Auto(Download(s("/work/start/a.kpf"), 7, 3))},
        {"a first argument that is no option word",
         s("\"foo\" /D \"a.kpf\""),
         {s("\"foo\""), s("/D \"a.kpf\"")},
         {kExpectedSlash},
         QStringList{s("foo"), s("/D"), s("a.kpf")},
         Auto(Download(s("/work/start/a.kpf"), 7, 3))},
        {"unmatched quote names the file to the end",
         s("/D \"a.kpf"),
         {s("/D \"a.kpf")},
         {kUnmatched},
         std::nullopt,
         Auto(Download(s("/work/start/a.kpf"), 7, 3))},
        {"unmatched quote with slashes is one token, reported once",
         s("/U /D \"/home/u/a.kpf /S"),
         {s("/U"), s("/D \"/home/u/a.kpf /S")},
         {kUnmatched},
         std::nullopt,
         Auto(With(Download(s("/home/u/a.kpf /S")), [](auto& x) { x.UnattendedMode = true; }))},
        {"quoted absolute path keeps its slashes",
         s("/D \"/home/u/fw.kpf\" /U"),
         {s("/D \"/home/u/fw.kpf\""), s("/U")},
         {},
         QStringList{s("/D"), s("/home/u/fw.kpf"), s("/U")},
         Auto(With(Download(s("/home/u/fw.kpf")), [](auto& x) { x.UnattendedMode = true; }))},
        {"path with blanks and slashes",
         s("/D \"/home/u/my fw/a b.kpf\" /U"),
         {s("/D \"/home/u/my fw/a b.kpf\""), s("/U")},
         {},
         QStringList{s("/D"), s("/home/u/my fw/a b.kpf"), s("/U")},
         Auto(With(Download(s("/home/u/my fw/a b.kpf"), -1, -2), [](auto& x) { x.UnattendedMode = true; }))},
        {"a slash in a later quoted stretch does not cut",
         s("/B \"x y\" \"/opt/boot.bin\" /U"),
         {s("/B \"x y\" \"/opt/boot.bin\""), s("/U")},
         {},
         QStringList{s("/B"), s("x y /opt/boot.bin"), s("/U")},
         Auto(With({},
                   [](auto& x) {
                       // /U follows the second quoted stretch and is still found, so the cut comes
                       // at the slash outside quotes and not at the one in "/opt".
                       x.DownloadBootloaderRequested = x.UnattendedMode = true;
                       // The quotes go and the blank between the two stretches stays, which joins
                       // them into one name.
                       x.BootloaderFileName = "x y /opt/boot.bin";
                   }))},
        {"relative path with a folder",
         s("/D \"fw/a.kpf\""),
         {s("/D \"fw/a.kpf\"")},
         {},
         QStringList{s("/D"), s("fw/a.kpf")},
         Auto(Download(s("/work/start/fw/a.kpf")))},
        {"a trailing lone slash gives no token",
         s("/U /"),
         {s("/U")},
         {},
         std::nullopt,
         Interactive(With({}, [](auto& x) { x.UnattendedMode = true; }))},
        {"a token of only '/' is ignored", s("/"), {s("/")}, {}, std::nullopt, Interactive()},
        {"an unknown option is a token of its own and ignored",
         s("/D f.kpf /U /Z /X"),
         {s("/D f.kpf"), s("/U"), s("/Z"), s("/X")},
         {},
         QStringList{s("/D"), s("f.kpf"), s("/U"), s("/Z"), s("/X")},
         Auto(With(Download(s("/work/start/f.kpf")),
                   [](auto& x) { x.UnattendedMode = x.ForceNoCneDownload = true; }))},
        {"an unknown option with letters leaves the file and the MAC around it alone",
         s("/D f.kpf /Zq /M 000A3D000031"),
         {s("/D f.kpf"), s("/Zq"), s("/M 000A3D000031")},
         {},
         QStringList{s("/D"), s("f.kpf"), s("/Zq"), s("/M"), s("000A3D000031")},
         Auto(With(Download(s("/work/start/f.kpf")), [](auto& x) { x.TargetMac = "000A3D000031"; }))},
        {"an unknown option after the MAC",
         s("/M 000A3D000031 /Z"),
         {s("/M 000A3D000031"), s("/Z")},
         {},
         QStringList{s("/M"), s("000A3D000031"), s("/Z")},
         Interactive(With({}, [](auto& x) { x.TargetMac = "000A3D000031"; }))},
        {"blanks only", s("    "), {}, {}, QStringList{}, Interactive()},
        {"everything at once",
         s("/D a.kpf /C /X /P /I /O /B boot.bin /M aa:bb:cc:dd:ee:ff /E /U /S"),
         {s("/D a.kpf"), s("/C"), s("/X"), s("/P"), s("/I"), s("/O"), s("/B boot.bin"),
          s("/M aa:bb:cc:dd:ee:ff"), s("/E"), s("/U"), s("/S")},
         {},
         QStringList{s("/D"), s("a.kpf"), s("/C"), s("/X"), s("/P"), s("/I"), s("/O"), s("/B"), s("boot.bin"),
                     s("/M"), s("aa:bb:cc:dd:ee:ff"), s("/E"), s("/U"), s("/S")},
         Auto(With(Download(s("/work/start/a.kpf"), 7, 3),
                   [](auto& x) {
                       // /C and /X ask for opposite things and both end up set, so reading the
                       // line does not choose between them.
                       x.ForceCneDownload = x.ForceNoCneDownload = x.PromptForMultipleZubs = true;
                       x.DownloadBootloaderRequested = x.EngineeringMode = x.UnattendedMode = x.ShowStatus =
                           true;
                       x.BootloaderFileName = "boot.bin";
                       // Only the colons are taken out of "aa:bb:cc:dd:ee:ff"; the letters keep
                       // their case, and nothing checks here that the value is a MAC.
                       x.TargetMac = "aabbccddeeff";
                   }))},
    };
}

TEST(CommandLineGrammar, TableAsOneText) {
    for (const Row& row : Table()) {
        const Parsed p = Parse(row.text);
        // The empty text in front stands for index 0, so a line of blanks gives a list of one and
        // not an empty list.
        EXPECT_EQ(p.tokens.args, QStringList{QString()} + row.tokens) << row.name;
        EXPECT_EQ(p.tokens.errors, row.errors) << row.name;
        EXPECT_EQ(p.automation, row.expect.automation) << row.name;
        ExpectSettings(p.settings, row.expect.s, row.name);
    }
}

TEST(CommandLineGrammar, TableThroughTheArgumentVectorRebuild) {
    for (const Row& row : Table()) {
        // Rows without arguments are covered by the test above alone.
        if (!row.argv) {
            continue;
        }
        const CommandLine::RebuiltCommandLine rebuilt = CommandLine::RebuildCommandLine(*row.argv);
        const QString& text = rebuilt.text;
        // A refused line would not be applied by the program, so a row with arguments must be one
        // that the rebuild accepts.
        EXPECT_TRUE(rebuilt.refused.isEmpty()) << row.name;
        const Parsed p = Parse(text);
        // Adds the rebuilt text to the row's name, because a failure may lie in the quoting and
        // not in the parsing.
        const std::string where = std::string(row.name) + " <" + text.toStdString() + ">";
        // Only the number of tokens can be compared, since the rebuild adds quotes: "/D" and
        // "a.kpf" become /D "a.kpf" where the row says /D a.kpf. The 1 is for the empty text at
        // index 0.
        EXPECT_EQ(p.tokens.args.size(), row.tokens.size() + 1) << where;
        EXPECT_EQ(p.tokens.errors, row.errors) << where;
        EXPECT_EQ(p.automation, row.expect.automation) << where;
        ExpectSettings(p.settings, row.expect.s, where);
    }
}

TEST(CommandLineGrammar, RebuildQuotesValuesAndKeepsOptionWords) {
    // An argument is put in quotes when it is the value of the option before it or no option at
    // all, and is left bare when it is an option word. An attached value is quoted only where a
    // slash in it would start a new token: "/Dfw.kpf" stays as it is, and "/D/home/a.kpf" becomes
    // /D"/home/a.kpf".
    const struct {
        QStringList argv;
        QString text;
        // Set for two rows: the first has a long name in third place and "/d2" in lower case, and
        // the other begins with "/d".
        bool refused = false; // the text stays well formed: it is what history.log's banner shows
    } cases[] = {
        {{"/D", "/home/u/fw.kpf", "--eng", "/", "x y", "", "/d2", "-x"},
         R"(/D "/home/u/fw.kpf" --eng "/" "x y" "" /d2 "-x")",
         true},
        {{}, QString()},
        {{"/Dfw.kpf", "/U"}, R"(/Dfw.kpf /U)"}, // an attached value takes no further argument
        {{"/D", "/Data"}, R"(/D "/Data")"},
        {{"/d", "/Data"}, R"(/d "/Data")", true},
        {{"/M", "/U", "/U"}, R"(/M "/U" /U)"},
        {{"/D", "/U"}, R"(/D "/U")"}, // what follows /D is its file name, whatever it looks like
        {{"/D/home/a.kpf"}, R"(/D"/home/a.kpf")"},
        {{"--download", "/x/a.kpf"}, R"(--download "/x/a.kpf")"},
        {{"--DOWNLOAD-BOOTLOADER", "/b"}, R"(--DOWNLOAD-BOOTLOADER "/b")"},
        {{"--download/x/a.kpf"}, R"(--download"/x/a.kpf")"},
        {{"--downloadx.kpf", "/U"}, R"(--downloadx.kpf /U)"},
        {{"/Z", "/home"}, R"(/Z /home)"},          // "/" and any letter stays as typed, known or not
        {{"/home/u/d.kpf"}, R"(/h"ome/u/d.kpf")"}, // its "/" must not cut a token of its own
        {{"/1", "/"}, R"("/1" "/")"},
        {{"--foo", "/U"}, R"("--foo" /U)"},
        {{"/C", "/X"}, R"(/C /X)"}, // options without a value take none
    };
    for (const auto& c : cases) {
        const CommandLine::RebuiltCommandLine rebuilt = CommandLine::RebuildCommandLine(c.argv);
        EXPECT_EQ(rebuilt.text, c.text) << c.argv.join(QLatin1Char('|')).toStdString();
        // Refusal and text are checked separately, as a refused line must still be written out in
        // full.
        EXPECT_EQ(rebuilt.refused.isEmpty(), !c.refused) << c.argv.join(QLatin1Char('|')).toStdString();
    }
}

TEST(CommandLineGrammar, RebuildRefusesEveryArgumentWithADoubleQuote) {
    // The grammar drops every double quote of a value: such a file name would arrive changed.
    const CommandLine::RebuiltCommandLine rebuilt =
        CommandLine::RebuildCommandLine({"/D", R"(my"fw.kpf)", "/U", R"(/M"00:11:22:33:44:55")", R"(")"});
    // Arguments are counted from 1 without the program's name, so the quotes in this list are at
    // 2, 4 and 5. Each gets a message of its own, so the user sees all of them in one go.
    EXPECT_EQ(rebuilt.refused,
              (QStringList{
                  R"(Command Line Error: argument 2 'my"fw.kpf' contains a double quote, which the command )"
                  R"(line cannot carry!)",
                  R"(Command Line Error: argument 4 '/M"00:11:22:33:44:55"' contains a double quote, which )"
                  R"(the command line cannot carry!)",
                  R"(Command Line Error: argument 5 '"' contains a double quote, which the command line )"
                  R"(cannot carry!)",
              }));
    EXPECT_FALSE(rebuilt.text.trimmed().isEmpty())
        << "a refused line still reaches the parser, to be reported";
}

// An option the grammar would not apply (a letter in lower case, a long name after the first
// argument) must not be dropped while the rest of the line runs: the line is refused, naming it.
TEST(CommandLineGrammar, RebuildRefusesAnOptionItWouldNotApply) {
    // The places are the argument's position, the argument as typed, and the same argument with
    // its letter in upper case, so "/mAA:BB" is answered with "/MAA:BB".
    const QString lower =
        QStringLiteral("Command Line Error: argument %1 '%2': option letters are upper case, "
                       "as in '%3'");
    // Takes the position and the argument as typed, including a value attached to it, as in
    // "--match-mac=00:0A".
    const QString late =
        QStringLiteral("Command Line Error: argument %1 '%2': a long name works only as the first argument");
    // The second list holds the refusals in argument order. One argument can earn two: /m"x" is
    // refused first for its quotes and then for its small letter, and the form suggested for it,
    // "/Mx", has lost the quotes. The rows at the end must pass, since a word that follows /D or
    // /M is a value and an unknown letter is ignored in either case.
    const std::pair<QStringList, QStringList> cases[] = {
        {{"/D", "fw.kpf", "/U", "/X", "/m", "00:0A:3D:00:00:99"}, {lower.arg(5).arg("/m", "/M")}},
        {{"/d", "fw.kpf", "/U", "/X", "/M", "00:0A:3D:00:00:2A"}, {lower.arg(1).arg("/d", "/D")}},
        {{"/Dfw.kpf", "/u", "/mAA:BB"},
         {lower.arg(2).arg("/u", "/U"), lower.arg(3).arg("/mAA:BB", "/MAA:BB")}},
        {{"/D", "fw.kpf", "/U", "/X", "--match-mac", "00:0A:3D:00:00:99"}, {late.arg(5).arg("--match-mac")}},
        {{"--download", "fw.kpf", "--Unattended"}, {late.arg(3).arg("--Unattended")}},
        {{"/U", "--download", "fw.kpf"}, {late.arg(2).arg("--download")}},
        {{"/U", "--match-mac=00:0A"}, {late.arg(2).arg("--match-mac=00:0A")}},
        {{R"(/m"x")"},
         {R"(Command Line Error: argument 1 '/m"x"' contains a double quote, which the command line cannot )"
          R"(carry!)",
          lower.arg(1).arg(R"(/m"x")", "/Mx")}},
        // Applied as written, or no option at all.
        {{"--match-mac", "00:0A:3D:00:00:2A", "/U"}, {}},
        {{"/D", "/m"}, {}},              // the file's name
        {{"/M", "--download"}, {}},      // the MAC's value, however odd
        {{"/z", "/Z", "/zq", "/1"}, {}}, // names no option: ignored
    };
    for (const auto& [argv, refused] : cases) {
        // The lists are compared whole, so a missing message, an extra one or a changed order
        // fails.
        EXPECT_EQ(CommandLine::RebuildCommandLine(argv).refused, refused) << argv.join('|').toStdString();
    }
    // Every letter the grammar knows.
    for (const CommandLineOption& option : CommandLine::StandardOptions()) {
        // Taken from the option table itself, so a letter added there is covered without a change
        // here.
        const QString written = QLatin1Char('/') + option.Letter.toLower();
        // /E comes first and is accepted, which puts the small letter at position 2.
        EXPECT_EQ(CommandLine::RebuildCommandLine({"/E", written}).refused,
                  QStringList{lower.arg(2).arg(written, QLatin1Char('/') + option.Letter)})
            << written.toStdString();
    }
}

// Whether a refused line must end the program at once: it named an operation somewhere.
TEST(CommandLineGrammar, RebuildTellsWhetherAnArgumentAsksForAnOperation) {
    // The operations are /D, /B and /I, in either case and also by their long names. The question
    // is asked of each argument by itself: "/M" followed by "/D" counts although "/D" is only the
    // value there, and so does a long name in a later place. "/C", "/X" and "/U" only modify an
    // operation, and "-D" or "D" is no option.
    const std::pair<QStringList, bool> cases[] = {
        {{"/D", "fw.kpf"}, true},
        {{"/Dfw.kpf"}, true},
        {{"/d", "fw.kpf"}, true},
        {{"/B", "boot.bin"}, true},
        {{"/I"}, true},
        {{"--information"}, true},
        {{"/U", "--download", "a.kpf"}, true}, // not the first token, still asked for
        {{"/M", "/D"}, true},
        {{R"(x"y)", "--DOWNLOAD-BOOTLOADER"}, true},
        {{"/C", "/X", "/U"}, false},
        {{"/E", R"(/S"x)"}, false},
        {{"/Z", "-D", "D"}, false},
    };
    for (const auto& [argv, asks] : cases) {
        EXPECT_EQ(CommandLine::RebuildCommandLine(argv).asksForOperation, asks)
            << argv.join('|').toStdString();
    }
}

// Without a display a line runs on the offscreen platform only when no one is needed to end it; a
// line that would wait for a user there would wait unseen for good.
TEST(CommandLineGrammar, NeedsNoOneOnlyForAnOperationThatAsksNoOne) {
    // A line passes in two ways. It is accepted and asks for /I, or for /D together with /U, with
    // neither /P nor /B on it; or it is refused and asks for an operation, so that it ends before
    // a window could wait. The second way needs no /U, as the file name with the quote shows.
    const std::pair<QStringList, bool> cases[] = {
        {{"/D", "fw.kpf", "/U", "/X", "/M", "00:11:22:33:44:55"}, true},
        {{"--download", "fw.kpf", "/U"}, true},
        {{"/I"}, true},
        {{"--information"}, true},
        {{"/I", "/D", "fw.kpf", "/U"}, true},
        {{"/D", R"(my"fw.kpf)"}, true}, // refused, and so ended before any window
        {{}, false},                    // an interactive start
        {{"/E"}, false},
        {{"/D", "fw.kpf"}, false},              // the wizard waits at its confirmation step
        {{"/D", "fw.kpf", "/u"}, true},         // refused, and ended before any window
        {{"/U", "--download", "fw.kpf"}, true}, // the same
        {{"/d", "fw.kpf", "/U"}, true},         // the same
        {{"/E", "/s"}, false},                  // refused without an operation: an interactive start
        {{"/C", "/U"}, false},
        {{"/D", "fw.kpf", "/U", "/P"}, false},
        {{"/I", "/P"}, false},
        {{"/B", "boot.bin", "/U"}, false},
        {{"/D", "fw.kpf", "/U", "/B", "boot.bin"}, false},
        {{"/E", R"(/S"x)"}, false}, // refused without an operation: an interactive start
    };
    for (const auto& [argv, noOne] : cases) {
        // The question is put to the rebuilt line and not to the arguments, because the answer
        // depends on the refusals that the rebuild found.
        EXPECT_EQ(CommandLine::NeedsNoOne(CommandLine::RebuildCommandLine(argv)), noOne)
            << argv.join('|').toStdString();
    }
}

TEST(CommandLineGrammar, OptionLinesAreLoggedInTokenOrder) {
    // The options are deliberately out of alphabetical order, so that a fixed order of reporting
    // would show. Of the eleven, /D, /M, /I and /B add no line to this list, which leaves seven.
    const Parsed p = Parse(QStringLiteral("/P /O /C /X /S /U /E /D a.kpf /M 1 /I /B b"));
    EXPECT_EQ(p.userLines, (QStringList{
                               "Prompt user to select if multiple devices are present.",
                               "Override Hardware Compatibility checking is enabled.",
                               "Forcing a CNE download.",
                               "Forcing no CNE download (image only).",
                               "Automatically showing output file on exit.",
                               "Unattended mode is enabled.",
                               "Engineering mode is enabled.",
                           }));
}

// A start folder that has no name (removed, or deeper than a path may be long) cannot complete a
// relative name, which must then not be looked up from "/" or anywhere else.
TEST(CommandLineGrammar, RelativeNamesWithoutAStartFolderAreRefused) {
    // Handed in by the caller and repeated at the end of the message, so that the user learns what
    // went wrong with the folder.
    const QString why = QStringLiteral("No such file or directory");
    // The first place takes the option's letter form and the second the name without its quotes,
    // so "/D \"fw/z.kpf\"" is reported as fw/z.kpf.
    const QString refusal =
        QStringLiteral("Command Line Error: %1 names '%2' relative to the folder the program "
                       "was started in, which cannot be known: No such file or directory");
    // An empty start folder means that its name is not known. Each relative name then gets its own
    // refusal in token order, and "/D" without a name counts as relative with an empty name.
    // Absolute names and options without a file pass, and so does everything in the last row,
    // where the folder is known.
    const struct {
        const char* text;
        QString startDir;
        QStringList refusals;
    } cases[] = {
        {"/D z.kpf /U", QString(), {refusal.arg("/D", "z.kpf")}},
        {"/D \"fw/z.kpf\" /B boot.bin",
         QString(),
         {refusal.arg("/D", "fw/z.kpf"), refusal.arg("/B", "boot.bin")}},
        {"/D", QString(), {refusal.arg("/D", "")}},
        {"--download z.kpf", QString(), {refusal.arg("/D", "z.kpf")}},
        {"/D \"/srv/z.kpf\" /B \"/srv/boot.bin\" /M 00:0A /U", QString(), {}},
        {"/I /E /U", QString(), {}},
        {"/D z.kpf /B boot.bin", kStart, {}},
    };
    for (const auto& c : cases) {
        CommandLine::Tokens tokens = CommandLine::Tokenize(QString::fromLatin1(c.text));
        // Done first, as in Parse, which is why "--download z.kpf" is reported under /D.
        CommandLine::SubstituteFriendlyArgNames(tokens.args, CommandLine::StandardOptions());
        // The reason is passed in the last row too, where the folder is known, and must then have
        // no effect.
        EXPECT_EQ(CommandLine::UnknownStartFolderRefusals(tokens.args, c.startDir, why), c.refusals)
            << c.text;
    }
}

TEST(CommandLineGrammar, StartFolderJoin) {
    // The root folder already ends in a slash, and a second one must not be added: the result is
    // "/a.kpf" and not "//a.kpf".
    EXPECT_EQ(CommandLine::DownloadFileName(QStringLiteral("/D a.kpf"), QStringLiteral("/")),
              QStringLiteral("/a.kpf"));
    // The same for a longer folder that ends in a slash; one without it, such as kStart, gets the
    // slash added.
    EXPECT_EQ(CommandLine::DownloadFileName(QStringLiteral("/D a.kpf"), QStringLiteral("/w/")),
              QStringLiteral("/w/a.kpf"));
    // An absolute name ignores the start folder. The blanks around the quotes must be removed
    // before the name is judged, or it would not begin with "/" and would be joined to "/w".
    EXPECT_EQ(CommandLine::DownloadFileName(QStringLiteral("/D  \"/x/a.kpf\"  "), QStringLiteral("/w")),
              QStringLiteral("/x/a.kpf"));
}

} // namespace
