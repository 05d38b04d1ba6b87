// The command-line grammar over arbitrary texts and argument vectors: no crash, the tokens keep the
// shape the settings pass relies on, and the display options never reach it.
#include "CommandLine.h"
#include "DisplayChoice.h"
#include "FuzzCheck.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

std::optional<std::pair<int32_t, int32_t>> FakeHardware(QString& path) {
    if (path.endsWith(QLatin1String(".kpf"))) {
        return std::make_pair(int32_t{7}, int32_t{3});
    }
    return std::nullopt;
}

CommandLine::Tokens Parse(const QString& text, AutomationSettings* settingsOut = nullptr) {
    CommandLine::Tokens tokens = CommandLine::Tokenize(text);
    FUZZ_CHECK(!tokens.args.isEmpty() && tokens.args[0].isEmpty());
    for (qsizetype i = 2; i < tokens.args.size(); ++i) {
        FUZZ_CHECK(tokens.args[i].startsWith(QLatin1Char('/'))); // cuts happen only in front of "/"
    }
    QStringList args = tokens.args;
    CommandLine::SubstituteFriendlyArgNames(args, CommandLine::StandardOptions());
    AutomationSettings settings;
    CommandLine::ApplyTokens(args, QStringLiteral("/start"), settings, FakeHardware, [](const QString&) {});
    (void)CommandLine::IsAutomationModeRequest(args, CommandLine::StandardOptions());
    if (settingsOut != nullptr) {
        *settingsOut = settings;
    }
    return tokens;
}

// "/" and a letter, an option's or not: a word that starts a token of its own.
bool IsSlashOption(const QString& a) {
    return a.size() >= 2 && a.at(0) == QLatin1Char('/') && a.at(1).isLetter();
}

// An option written alone that takes the next argument as its value.
bool TakesNextArgument(const QString& a) {
    const QString upper = a.toUpper();
    return upper == QLatin1String("/D") || upper == QLatin1String("/B") || upper == QLatin1String("/M") ||
           upper == QLatin1String("--DOWNLOAD") || upper == QLatin1String("--DOWNLOAD-BOOTLOADER") ||
           upper == QLatin1String("--MATCH-MAC");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Parse(text);

    // The same bytes as an argument vector split at NUL, through the rebuild start-up uses.
    const QStringList argv = text.split(QChar(u'\0'));
    // Before the grammar, the platform and display options leave the line with their values: none
    // of their words is left for the grammar (or the application object).
    const DisplayChoice::LineChoice line = DisplayChoice::TakeFromArguments(argv);
    for (size_t k = 0; k < line.kept.size(); ++k) {
        FUZZ_CHECK(line.kept[k] >= 0 && line.kept[k] < argv.size() &&
                   (k == 0 || line.kept[k - 1] < line.kept[k]));
        const QString& kept = argv[line.kept[k]];
        for (const char* option : {"-platform", "--platform", "-display", "--display"}) {
            FUZZ_CHECK(kept != QLatin1String(option));
        }
    }
    // Each goes with its value, but one that ends the line without it.
    const qsizetype taken = argv.size() - static_cast<qsizetype>(line.kept.size());
    FUZZ_CHECK(line.refused.isEmpty() ? taken % 2 == 0 : taken % 2 == 1);
    const CommandLine::RebuiltCommandLine rebuilt = CommandLine::RebuildCommandLine(argv);
    AutomationSettings settings;
    const CommandLine::Tokens tokens = Parse(rebuilt.text, &settings);
    if (text.contains(QLatin1Char('"'))) {
        FUZZ_CHECK(!rebuilt.refused.isEmpty()); // a quote cannot be carried: refused, never changed
        return 0;
    }
    // Without a quote, only an option the grammar would not apply refuses the line.
    for (const QString& refusal : rebuilt.refused) {
        FUZZ_CHECK(refusal.contains(QLatin1String("option letters are upper case")) ||
                   refusal.contains(QLatin1String("a long name works only as the first argument")));
    }
    if (!rebuilt.refused.isEmpty()) {
        return 0;
    }
    // Each "/" option word that is no value starts a token and nothing else does, but a first
    // argument; a value never cuts, whatever it holds.
    qsizetype expected = 0;
    bool value = false;
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString& a = argv[i];
        const bool option = !value && IsSlashOption(a);
        expected += option || i == 0 ? 1 : 0;
        value = !value && TakesNextArgument(a);
    }
    FUZZ_CHECK(tokens.args.size() - 1 == expected);
    FUZZ_CHECK(tokens.errors.size() <= 1);
    // The file of /D arrives exactly as given.
    if (argv.size() == 2 && argv[0] == QLatin1String("/D")) {
        const QString& name = argv[1];
        FUZZ_CHECK(settings.ImageFileName ==
                   (name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/start/") + name));
    }
    return 0;
}
