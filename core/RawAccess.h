#pragma once

#include <QString>

#include <functional>

// Why the adapters could not be opened when raw network access is refused, and what grants it. The
// adapter library reports the cause as an error code of its open: the helper zubi-rawsock missing,
// not to be run by this user, or without its capability.
namespace RawAccess {

enum class Refusal { None, HelperMissing, NotAllowedToRun, NoCapability };

// The text and help page of the box that says so.
constexpr int kRefusedTextId = 1120;
constexpr int kHelperMissingTextId = 1121;
constexpr int kNoCapabilityTextId = 1122;
constexpr int kNotAllowedTextId = 1123;
constexpr int kNotInGroupTextId = 1124;

// The refusal an open's error code stands for; None for any other failure.
Refusal FromErrorCode(int code);

// The command that gives the helper its capability, as the run script does.
QString GrantCommand(const QString& helperPath);

// What the user is told: that access is refused and why, and the exact command that grants it.
struct Explanation {
    QString text;
    QString command;
};

// group is the group of the helper file, user the user's login name.
Explanation Explain(Refusal refusal, const QString& helperPath, const QString& group, const QString& user,
                    const std::function<QString(int)>& text);
// The explanation as one text (for the log): the command on a line of its own at the end.
QString OneText(const Explanation& explained);
QString RefusedMessage(Refusal refusal, const QString& helperPath, const QString& group, const QString& user,
                       const std::function<QString(int)>& text);

// One line for a log or standard error when an open was refused: what to do about it, naming the
// granting command only where that is the cure; "" for a failure that is no refusal.
QString Hint(Refusal refusal, const QString& helperPath);

// The group owning a file ("" when it cannot be read), and the login name of this process's user.
QString FileGroup(const QString& path);
QString UserName();

} // namespace RawAccess
