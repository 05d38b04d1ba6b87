/*
 * Hands a message to the desktop by running xdg-email as a child process, with the outcome
 * reported in two stages. Send finds the program through SignOn, starts it and returns once it
 * runs; the exit status follows through the copy of handOffEnded that Send took, so the callback
 * must be set before Send. A failed start is reported by the return value alone.
 */
#include "MailClient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
// Starting a program takes a fork and an exec; only a machine in deep trouble takes longer.
constexpr int kStartMs = 5000;
constexpr int kMailFailed = 32002;
} // namespace

bool XdgEmailClient::SignOn() {
    // A found path is kept, but a failed lookup is repeated at the next call, so a program
    // installed meanwhile is found.
    if (program_.isEmpty()) {
        program_ = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    }
    return !program_.isEmpty();
}

QString XdgEmailClient::MailtoUrl(const QString& recipient) {
    // Only "@" is exempt from encoding among the reserved characters: "a?b@c" becomes
    // "mailto:a%3Fb@c", so a "?" cannot start a list of mail header fields.
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(recipient, "@"));
}

QStringList XdgEmailClient::Arguments(const Message& message) {
    QStringList arguments{QStringLiteral("--utf8"),
                          QStringLiteral("--subject"),
                          message.subject,
                          QStringLiteral("--body"),
                          message.body,
                          QStringLiteral("--attach"),
                          message.attachmentPath};
    // Without a recipient the list ends after the attachment, with no empty argument behind it.
    if (!message.recipient.isEmpty()) {
        arguments << MailtoUrl(message.recipient);
    }
    return arguments;
}

MailClient::Outcome XdgEmailClient::Send(const Message& message) {
    Outcome outcome;
    if (!SignOn()) {
        outcome.errorNumber = kMailFailed;
        outcome.description = QStringLiteral("No desktop mail client (xdg-email) found");
        return outcome;
    }
    // No parent: the hand-over belongs to nobody in the program, so closing a window (or the
    // program) neither kills it nor waits for it. It deletes itself when it ends.
    auto* process = new QProcess();
    process->setProgram(program_);
    process->setArguments(Arguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(kStartMs)) {
        outcome.errorNumber = kMailFailed;
        outcome.description = QStringLiteral("Could not start xdg-email: %1").arg(process->errorString());
        // After a timeout the child may still come up, so it is stopped before the failure is
        // reported.
        process->kill();
        process->deleteLater();
        return outcome;
    }
    QObject::connect(process, &QProcess::finished, process,
                     [process, ended = handOffEnded](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // The exit code means nothing after a crash, so a crash counts as -1 and
                         // takes the failure branch.
                         const int code = status == QProcess::NormalExit ? exitCode : -1;
                         Outcome later;
                         if (code == 0) {
                             later.result = Result::Sent;
                         } else {
                             later.errorNumber = kMailFailed;
                             later.description =
                                 QStringLiteral("xdg-email failed with exit code %1").arg(code);
                         }
                         if (ended) {
                             ended(later);
                         }
                     });
    outcome.result = Result::Sent;
    return outcome;
}
