/*
 * Turns the error code of a refused open into a Refusal, and that into advice for the user.
 * Explain builds a longer text with a command to run, taking its wording from the caller's lookup
 * by text id, and OneText joins the two; Hint gives a fixed single line instead. FileGroup and
 * UserName supply the group and user that Explain needs to choose its command.
 */
#include "RawAccess.h"

#include <QFileInfo>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace RawAccess {

namespace {
// Makes the path one literal shell word. A quote inside it closes the string, adds an escaped
// quote and opens the string again: a'b becomes 'a'\''b'.
QString Quoted(const QString& path) {
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

Refusal FromErrorCode(int code) {
    switch (code) {
    case ENOENT:
        return Refusal::HelperMissing;
    case EACCES:
        return Refusal::NotAllowedToRun;
    case EPERM:
        return Refusal::NoCapability;
    default:
        return Refusal::None;
    }
}

QString GrantCommand(const QString& helperPath) {
    return QStringLiteral("sudo setcap cap_net_raw+ep ") + Quoted(helperPath);
}

Explanation Explain(Refusal refusal, const QString& helperPath, const QString& group, const QString& user,
                    const std::function<QString(int)>& text) {
    QString cause;
    // The capability command is the starting value; the branches for a helper that may not be run
    // replace it.
    QString command = GrantCommand(helperPath);
    switch (refusal) {
    case Refusal::HelperMissing:
        cause = text(kHelperMissingTextId).arg(helperPath);
        break;
    case Refusal::NotAllowedToRun:
        // A helper kept for one group is run by joining that group (which takes a new log-in); one
        // that nobody may run is opened to all.
        if (!group.isEmpty() && group != QLatin1String("root")) {
            cause = text(kNotInGroupTextId).arg(helperPath, group);
            // With -a the user keeps the groups they already have. An unknown login name leaves
            // $USER for the shell to fill in when the command is run.
            command = QStringLiteral("sudo usermod -aG %1 %2")
                          .arg(group, user.isEmpty() ? QStringLiteral("$USER") : user);
        } else {
            cause = text(kNotAllowedTextId).arg(helperPath, QStringLiteral("root"));
            // Mode 755 lets everyone run the helper but leaves writing to its owner.
            command = QStringLiteral("sudo chmod 755 ") + Quoted(helperPath);
        }
        break;
    case Refusal::NoCapability:
    // None shares this branch, so the explanation has a cause and a command for every Refusal
    // value.
    case Refusal::None:
        cause = text(kNoCapabilityTextId).arg(helperPath);
        break;
    }
    return {text(kRefusedTextId) + QStringLiteral("\n\n") + cause, command};
}

QString RefusedMessage(Refusal refusal, const QString& helperPath, const QString& group, const QString& user,
                       const std::function<QString(int)>& text) {
    return OneText(Explain(refusal, helperPath, group, user, text));
}

QString OneText(const Explanation& explained) {
    return explained.text + QStringLiteral("\n\n    ") + explained.command;
}

QString Hint(Refusal refusal, const QString& helperPath) {
    switch (refusal) {
    case Refusal::HelperMissing:
        return QStringLiteral(
                   "Raw network access is refused: the helper %1 is missing; build or install Zubi "
                   "again")
            .arg(Quoted(helperPath));
    case Refusal::NotAllowedToRun:
        return QStringLiteral("Raw network access is refused: this user may not run the helper %1")
            .arg(Quoted(helperPath));
    case Refusal::NoCapability:
        return QStringLiteral("Raw network access is refused; grant it with: ") + GrantCommand(helperPath);
    case Refusal::None:
        break;
    }
    return QString();
}

// An empty result makes Explain suggest chmod rather than joining a group.
QString FileGroup(const QString& path) {
    return QFileInfo(path).group();
}

QString UserName() {
    // Looks up the real user id, which has no entry when the account is not in the user database;
    // the name is then empty. The entry lies in storage that a later getpwuid may overwrite, so
    // the name is copied at once.
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_name != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace RawAccess
