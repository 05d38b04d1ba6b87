// The command-line grammar over arbitrary texts and argument vectors: no crash, and the tokens keep
// the shape the settings pass relies on.
#include "CommandLine.h"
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

CommandLine::Tokens Parse(const QString& text) {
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
    return tokens;
}

bool IsSlashWord(const QString& a) {
    if (a.size() < 2 || a.at(0) != QLatin1Char('/')) {
        return false;
    }
    for (qsizetype i = 1; i < a.size(); ++i) {
        const char16_t c = a.at(i).unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Parse(text);

    // The same bytes as an argument vector split at NUL, through the rebuild start-up uses.
    const QStringList argv = text.split(QChar(u'\0'));
    const CommandLine::Tokens tokens = Parse(CommandLine::RebuildCommandLine(argv));
    // Without quotation marks inside the arguments (and no "/" inside a "--" word, which is kept
    // as typed), each "/" option word starts a token and nothing else does, but a first argument.
    bool plain = true;
    qsizetype expected = 0;
    for (const QString& a : argv) {
        plain = plain && !a.contains(QLatin1Char('"')) &&
                !(a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('/')));
        expected += IsSlashWord(a) ? 1 : 0;
    }
    if (plain && !IsSlashWord(argv[0])) {
        ++expected;
    }
    if (plain) {
        FUZZ_CHECK(tokens.args.size() - 1 == expected);
        FUZZ_CHECK(tokens.errors.size() <= 1);
    }
    return 0;
}
