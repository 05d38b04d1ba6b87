#include "CommandLine.h"

#include "basUtils.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

QChar CharAt(const QString& text, qsizetype position) {
    return position >= 1 && position <= text.size() ? text.at(position - 1) : QChar();
}

// Position (from 1) of the first `c` after `position`, 0 when there is none.
qsizetype FindAfter(const QString& text, QChar c, qsizetype position) {
    const qsizetype at = text.indexOf(c, position);
    return at < 0 ? 0 : at + 1;
}

// Text from position `from` to position `to`, both counted from 1 and included.
QString Mid(const QString& text, qsizetype from, qsizetype to) {
    return text.mid(from - 1, to - from + 1);
}

// The token from its third character on, without leading and trailing blanks.
QString Rest(const QString& token) {
    return basUtils::TrimBlanks(token.mid(2));
}

QString LowerSimple(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        c = c.toLower();
    }
    return out;
}

// How an argument of the argument vector is an option word: "/" and a letter, or a long name at its
// start (the longest, ignoring case). A letter that names no option still makes an option word, so
// that the token it becomes is ignored on its own instead of swallowing its neighbours.
struct OptionWord {
    const CommandLineOption* option = nullptr; // null: a letter that names no option
    qsizetype length = 0;                      // of the option's own part; the rest is an attached value
};
std::optional<OptionWord> AsOptionWord(const QString& argument) {
    const std::vector<CommandLineOption>& options = CommandLine::StandardOptions();
    if (argument.size() >= 2 && argument.at(0) == QLatin1Char('/')) {
        if (!argument.at(1).isLetter()) {
            return std::nullopt;
        }
        for (const CommandLineOption& option : options) {
            if (argument.at(1).toUpper() == option.Letter) {
                return OptionWord{&option, 2};
            }
        }
        return OptionWord{nullptr, 2};
    }
    const QString lower = LowerSimple(argument);
    OptionWord best;
    for (const CommandLineOption& option : options) {
        for (const QString& alias : option.Aliases) {
            if (lower.startsWith(alias) && alias.size() > best.length) {
                best = {&option, alias.size()};
            }
        }
    }
    return best.option != nullptr ? std::optional(best) : std::nullopt;
}

// The options that ask the program to do something for its caller (/C only changes how an upload
// runs).
bool AsksForOperation(const CommandLineOption& option) {
    return QStringLiteral("DBI").contains(option.Letter);
}

// Why an option word (argument number `index`, from 0) would not be applied; empty when it would be.
QString WhyNotApplied(const OptionWord& word, const QString& argument, qsizetype index) {
    if (word.option == nullptr) {
        return QString(); // names no option: ignored, as it always was
    }
    if (argument.at(0) == QLatin1Char('/')) {
        if (argument.at(1) == word.option->Letter) {
            return QString();
        }
        return QStringLiteral("option letters are upper case, as in '/%1%2'")
            .arg(word.option->Letter, argument.mid(2));
    }
    return index == 0 ? QString() : QStringLiteral("a long name works only as the first argument");
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

namespace CommandLine {

const std::vector<CommandLineOption>& StandardOptions() {
    static const std::vector<CommandLineOption> options = {
        {QStringLiteral("DownloadImage"), u'D', {QStringLiteral("--download")}, 1, 1, true},
        {QStringLiteral("DownloadBootloader"), u'B', {QStringLiteral("--download-bootloader")}, 1, 1, true},
        {QStringLiteral("ForceCneDownload"), u'C', {QStringLiteral("--force-cne")}, 0, 0, true},
        {QStringLiteral("ForceNoCneDownload"), u'X', {QStringLiteral("--no-cne")}, 0, 0, false},
        {QStringLiteral("Override"), u'O', {QStringLiteral("--override")}, 0, 0, false},
        {QStringLiteral("SetGuid"), u'M', {QStringLiteral("--match-mac")}, 1, 1, false},
        {QStringLiteral("ShowStatus"), u'S', {QStringLiteral("--show-status")}, 0, 0, false},
        {QStringLiteral("GetSystemInformation"), u'I', {QStringLiteral("--information")}, 0, 0, true},
        {QStringLiteral("UnattendedMode"), u'U', {QStringLiteral("--unattended")}, 0, 0, false},
        {QStringLiteral("EngineeringMode"), u'E', {QStringLiteral("--eng")}, 0, 0, false},
        {QStringLiteral("PromptForMultipleZubs"), u'P', {QStringLiteral("--prompt")}, 0, 0, false},
    };
    return options;
}

RebuiltCommandLine RebuildCommandLine(const QStringList& arguments) {
    RebuiltCommandLine result;
    QStringList words;
    words.reserve(arguments.size());
    bool valueExpected = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        const bool isValue = valueExpected;
        valueExpected = false;
        if (argument.contains(QLatin1Char('"'))) {
            result.refused << QStringLiteral("Command Line Error: argument %1 '%2' contains a double quote, "
                                             "which the command line cannot carry!")
                                  .arg(i + 1)
                                  .arg(argument);
            // Nothing of a refused line is applied, but the line still says what was asked for (the
            // exit code tells whether an operation was): the argument goes on without its quotes.
            argument.remove(QLatin1Char('"'));
        }
        const std::optional<OptionWord> named = AsOptionWord(argument);
        if (named && named->option != nullptr && AsksForOperation(*named->option)) {
            result.asksForOperation = true;
        }
        const std::optional<OptionWord> word = isValue ? std::nullopt : named;
        if (!word) {
            words << Quoted(argument);
            continue;
        }
        // The grammar applies an option letter only in upper case and a long name only first: any
        // other way of naming an option would be dropped without a word while the rest runs.
        if (const QString why = WhyNotApplied(*word, argument, i); !why.isEmpty()) {
            result.refused << QStringLiteral("Command Line Error: argument %1 '%2': %3")
                                  .arg(i + 1)
                                  .arg(arguments.at(i), why);
        }
        const QString value = argument.mid(word->length);
        valueExpected = value.isEmpty() && word->option != nullptr && word->option->ArgsMax > 0;
        // An attached value keeps its "/" from cutting the token when it is quoted.
        words << (value.contains(QLatin1Char('/')) ? argument.left(word->length) + Quoted(value) : argument);
    }
    result.text = words.join(QLatin1Char(' '));
    return result;
}

Tokens Tokenize(const QString& input) {
    Tokens result;
    result.args << QString();
    const QString text = basUtils::TrimBlanks(input);
    if (text.isEmpty()) {
        return result;
    }
    const QChar slash = QLatin1Char('/');
    const QChar quote = QLatin1Char('"');
    std::set<qsizetype> unmatchedReported;
    // The mate of the quote at q1, or 0 with the error reported (once per quotation mark).
    auto closingQuote = [&](qsizetype q1) -> qsizetype {
        if (q1 == 0) {
            return 0;
        }
        const qsizetype q2 = FindAfter(text, quote, q1);
        if (q2 == 0 && unmatchedReported.insert(q1).second) {
            result.errors << QStringLiteral(
                "Command Line Error: Begin quotation with no matching end quotation!");
        }
        return q2;
    };

    const qsizetype length = text.size();
    qsizetype p = 1;
    do {
        if (CharAt(text, p) != slash &&
            !(CharAt(text, p) == QLatin1Char('-') && CharAt(text, p + 1) == QLatin1Char('-'))) {
            result.errors << QStringLiteral("ERROR: expected '/' in command line position %1").arg(p);
        }
        qsizetype s = FindAfter(text, slash, p);
        // A token that itself begins with a quotation mark (only the first can: a rebuilt argument
        // that is no option word) opens its quoted stretch there.
        qsizetype q1 = CharAt(text, p) == quote ? p : FindAfter(text, quote, p);
        // Walk the quoted stretches up to the candidate "/": one inside a stretch moves on to the
        // next "/" after it; an unmatched quotation runs to the end of the text.
        while (true) {
            const qsizetype q2 = closingQuote(q1);
            if (q1 == 0 || s == 0 || s < q1) {
                break;
            }
            if (q2 == 0) {
                s = 0;
                break;
            }
            if (s < q2) {
                s = FindAfter(text, slash, q2);
            }
            q1 = FindAfter(text, quote, q2);
        }
        if (s == 0) {
            result.args << basUtils::TrimBlanks(Mid(text, p, length));
            p = length;
        } else {
            result.args << basUtils::TrimBlanks(Mid(text, p, s - 1));
            p = s;
        }
    } while (p < length);
    return result;
}

bool SubstituteFriendlyArgNames(QStringList& args, const std::vector<CommandLineOption>& options) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString lower = LowerSimple(args[i]);
        const CommandLineOption* best = nullptr;
        qsizetype bestLength = 0;
        for (const CommandLineOption& option : options) {
            for (const QString& alias : option.Aliases) {
                if (lower.startsWith(alias) && alias.size() > bestLength) {
                    best = &option;
                    bestLength = alias.size();
                }
            }
        }
        if (best != nullptr) {
            args[i] = QLatin1Char('/') + best->Letter + args[i].mid(bestLength);
            return true;
        }
    }
    return false;
}

bool IsAutomationModeRequest(const QStringList& args, const std::vector<CommandLineOption>& options) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString head = args[i].left(2).toUpper();
        for (const CommandLineOption& option : options) {
            if (option.RequestsAutomation && head == QLatin1Char('/') + option.Letter) {
                return true;
            }
        }
    }
    return false;
}

QString DownloadFileName(const QString& token, const QString& startDir) {
    QString name = Rest(token);
    name.remove(QLatin1Char('"'));
    if (name.startsWith(QLatin1Char('/'))) {
        return name;
    }
    QString folder = startDir;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QStringList UnknownStartFolderRefusals(const QStringList& args, const QString& startDir,
                                       const QString& whyUnknown) {
    QStringList refusals;
    if (!startDir.isEmpty()) {
        return refusals;
    }
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& token = args[i];
        if (!token.startsWith(QLatin1String("/D")) && !token.startsWith(QLatin1String("/B"))) {
            continue;
        }
        QString name = Rest(token);
        name.remove(QLatin1Char('"'));
        if (!name.startsWith(QLatin1Char('/'))) {
            refusals << QStringLiteral(
                            "Command Line Error: %1 names '%2' relative to the folder the program was "
                            "started in, which cannot be known%3")
                            .arg(token.left(2), name,
                                 whyUnknown.isEmpty() ? QString() : QStringLiteral(": ") + whyUnknown);
        }
    }
    return refusals;
}

QString TargetMac(const QString& token) {
    QString mac = Rest(token);
    mac.remove(QLatin1Char('"'));
    mac.remove(QLatin1Char(' '));
    mac.remove(QLatin1Char(':'));
    return mac;
}

void ApplyTokens(const QStringList& args, const QString& startDir, AutomationSettings& settings,
                 const HardwareReader& readHardware, const std::function<void(const QString&)>& logUser) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& token = args[i];
        if (token == QLatin1String("/E")) {
            settings.EngineeringMode = true;
            logUser(QStringLiteral("Engineering mode is enabled."));
        } else if (token == QLatin1String("/U")) {
            settings.UnattendedMode = true;
            logUser(QStringLiteral("Unattended mode is enabled."));
        } else if (token == QLatin1String("/O")) {
            logUser(QStringLiteral("Override Hardware Compatibility checking is enabled."));
        } else if (token == QLatin1String("/S")) {
            settings.ShowStatus = true;
            logUser(QStringLiteral("Automatically showing output file on exit."));
        } else if (token.startsWith(QLatin1String("/D"))) {
            settings.ImageFileName = DownloadFileName(token, startDir);
            settings.DownloadImageRequested = true;
            if (const auto hardware = readHardware(settings.ImageFileName)) {
                settings.ImageHardwareID = hardware->first;
                settings.ImageHardwareVersion = hardware->second;
            }
        } else if (token.startsWith(QLatin1String("/M"))) {
            settings.TargetMac = TargetMac(token);
        } else if (token.startsWith(QLatin1String("/C"))) {
            settings.ForceCneDownload = true;
            logUser(QStringLiteral("Forcing a CNE download."));
        } else if (token.startsWith(QLatin1String("/X"))) {
            settings.ForceNoCneDownload = true;
            logUser(QStringLiteral("Forcing no CNE download (image only)."));
        } else if (token.startsWith(QLatin1String("/B"))) {
            QString name = Rest(token);
            name.remove(QLatin1Char('"'));
            settings.BootloaderFileName = name;
            settings.DownloadBootloaderRequested = true;
        } else if (token.startsWith(QLatin1String("/I"))) {
            // Automated mode without an operation.
        } else if (token.startsWith(QLatin1String("/P"))) {
            settings.PromptForMultipleZubs = true;
            logUser(QStringLiteral("Prompt user to select if multiple devices are present."));
        }
    }
}

namespace {

// What an automated-mode command line asks for, read without the user's folder or a log; none when
// the line does not start the automated mode.
struct Request {
    AutomationSettings settings;
    bool information = false; // /I
};

std::optional<Request> ReadRequest(const QString& commandLine) {
    Tokens tokens = Tokenize(commandLine);
    SubstituteFriendlyArgNames(tokens.args, StandardOptions());
    if (!IsAutomationModeRequest(tokens.args, StandardOptions())) {
        return std::nullopt;
    }
    Request request;
    ApplyTokens(
        tokens.args, QString(), request.settings, [](QString&) { return std::nullopt; }, [](const QString&) {});
    request.information = std::any_of(tokens.args.begin(), tokens.args.end(), [](const QString& token) {
        return token.startsWith(QLatin1String("/I"));
    });
    return request;
}

} // namespace

bool RequestsOperation(const QString& commandLine) {
    const std::optional<Request> request = ReadRequest(commandLine);
    return request && (request->settings.DownloadImageRequested ||
                       request->settings.DownloadBootloaderRequested || request->information);
}

bool NeedsNoOne(const RebuiltCommandLine& line) {
    if (!line.refused.isEmpty()) {
        return line.asksForOperation;
    }
    const std::optional<Request> request = ReadRequest(line.text);
    if (!request || request->settings.DownloadBootloaderRequested || request->settings.PromptForMultipleZubs) {
        return false;
    }
    if (request->settings.DownloadImageRequested) {
        return request->settings.UnattendedMode;
    }
    return request->information;
}

} // namespace CommandLine
