#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One row of the option table.
struct CommandLineOption {
    QString Name;        // informational
    QChar Letter;        // the option is written "/" and this letter
    QStringList Aliases; // long forms, lower case, beginning with "--"
    int16_t ArgsMin = 0; // declared, never checked
    int16_t ArgsMax = 0;
    bool RequestsAutomation = false;
};

// What the options of a command line leave behind for the automated run.
struct AutomationSettings {
    bool EngineeringMode = false;
    bool UnattendedMode = false;
    bool DownloadImageRequested = false;
    QString ImageFileName;
    int32_t ImageHardwareID = 0;
    int32_t ImageHardwareVersion = 0;
    QString TargetMac;
    bool DownloadBootloaderRequested = false;
    QString BootloaderFileName;
    bool ForceCneDownload = false;
    bool ForceNoCneDownload = false;
    bool ShowStatus = false;
    bool PromptForMultipleZubs = false;
};

// The command-line grammar as pure functions over texts: no files, no logging, no globals.
namespace CommandLine {

// The 11 options in table order (the order matters for alias matching).
const std::vector<CommandLineOption>& StandardOptions();

// The command-line text from the arguments the shell split. An argument that follows an option
// taking a value (/D, /B, /M or their long names, written alone) is that value and is wrapped in
// double quotes, so that a "/" inside it never starts a new token. Any other argument whose first
// two characters are "/" and a letter (an option's or not: an unknown one becomes a token of its own,
// which the settings pass ignores), or that begins with a long name, stays as typed, its attached
// value included (a "/" in that value is quoted). Everything else is wrapped in double
// quotes. Arguments are joined by a blank. Every option on the line is applied, or the line is
// refused: an argument is refused, with an error naming it, when it holds a double quote (the
// grammar removes every one from a value, so it could only arrive changed; it stands in the text
// without them), and when it names an option the grammar would not apply: a letter in lower case
// (`/m`), or a long name anywhere but first. Nothing of a refused line is applied.
struct RebuiltCommandLine {
    QString text;
    QStringList refused; // one command-line error per refused argument (two when both befall one)
    // An argument, wherever it stands, names /D, /B or /I (the letter in either case, or a long name
    // of one): with a refused argument the program ends at once instead of waiting for a user in a
    // window.
    bool asksForOperation = false;
};
RebuiltCommandLine RebuildCommandLine(const QStringList& arguments);

struct Tokens {
    QStringList args;   // element 0 empty, tokens from index 1
    QStringList errors; // command-line errors in the order found
};
// Splits a command line into tokens, cutting only in front of a "/" outside a quoted stretch. A
// quotation mark without its mate extends to the end of the text and is reported once.
Tokens Tokenize(const QString& text);

// Replaces the longest long alias that a token (from index 1) begins with, ignoring case, by "/"
// and the option's letter; stops after the first token changed. Returns whether one was changed.
bool SubstituteFriendlyArgNames(QStringList& args, const std::vector<CommandLineOption>& options);

// True when a token's first two characters, upper-cased, name an option that requests automation.
bool IsAutomationModeRequest(const QStringList& args, const std::vector<CommandLineOption>& options);

// The file name of /D: quotes removed; a name starting with "/" is absolute, any other is joined to
// the start folder.
QString DownloadFileName(const QString& token, const QString& startDir);
// The errors that refuse the /D and /B tokens (from index 1) whose file names are relative while the
// start folder cannot be known (`startDir` empty; `whyUnknown` is the system's reason): such a name
// must not be looked up anywhere else. Empty when there is none.
QStringList UnknownStartFolderRefusals(const QStringList& args, const QString& startDir,
                                       const QString& whyUnknown);
// The MAC of /M: quotes, blanks and colons removed, its case kept (the lines that name it show it
// as typed; the target choice compares without regard to case).
QString TargetMac(const QString& token);

// Reads the hardware identifier and version (sign-extended) of a firmware file; nullopt when the
// file does not exist or cannot be read. Its existence test may shorten the name it is given (the
// program's file test drops every "*").
using HardwareReader = std::function<std::optional<std::pair<int32_t, int32_t>>(QString& path)>;

// Applies the tokens (from index 1) in order to the settings; a later /D, /M or /B overwrites an
// earlier one; switches stay on once set. Each option's log line (level USER) goes to `logUser`.
// Exceptions of `readHardware` pass to the caller with the settings made so far kept.
void ApplyTokens(const QStringList& args, const QString& startDir, AutomationSettings& settings,
                 const HardwareReader& readHardware, const std::function<void(const QString&)>& logUser);
// True when a command line asks the automated mode for an operation (/D, /B, or /I: the information
// of the one device), judged by the grammar alone: no file is read and nothing is logged.
bool RequestsOperation(const QString& commandLine);
// True when a command line runs to its end with no one at the program, judged by the grammar alone:
// it asks for an unattended upload (/D with /U) or the information of the one device (/I), and for
// nothing that waits for a user (/B, whose message waits for its OK, or /P, a choice among several
// devices); or it was refused and asks for an operation, and so ends before any window.
bool NeedsNoOne(const RebuiltCommandLine& line);

} // namespace CommandLine
