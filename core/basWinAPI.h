#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// File and folder tests, file size and the user's language.
namespace basWinAPI {

// True when a search by name finds a file or a folder. Every "*" is first removed from the caller's
// own text; "?" stays and matches any one character of the last path element.
bool FileExists(QString& path);
// The same search without the removal of "*" (which then matches any run of characters).
bool DirExists(const QString& path);
// Size of the first entry the search finds; all 64 bits set when nothing is found.
int64_t GetFileLength(const QString& path);
// The system's reason why `path` cannot be looked up (a folder on the way this user may not enter, a
// loop of links, a name too long); empty when it can be, whether or not anything is there.
QString LookupFailure(const QString& path);
// The name of the current folder; empty when the system can give none that a path may hold (the
// folder was removed, or it lies deeper than a path may be long), and `whyNone` then says why.
QString CurrentFolder(QString& whyNone);

// English name of the language of the user's locale ("English" for the C/POSIX locale).
QString GetLocalLanguage();
QString LanguageName(const QLocale& locale);
// Whether a language name may become part of a table name or a folder name.
bool IsSafeLanguageName(const QString& language);

} // namespace basWinAPI
