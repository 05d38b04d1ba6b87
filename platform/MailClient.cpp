#include "MailClient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
// xdg-email returns once the mail client has the message; a client that keeps the launcher
// waiting longer is left running with the message it got.
constexpr int kHandOverMs = 20000;
} // namespace

bool XdgEmailClient::SignOn() {
    if (program_.isEmpty()) {
        program_ = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    }
    return !program_.isEmpty();
}

QString XdgEmailClient::MailtoUrl(const QString& recipient) {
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
    if (!message.recipient.isEmpty()) {
        arguments << MailtoUrl(message.recipient);
    }
    return arguments;
}

MailClient::Outcome XdgEmailClient::Send(const Message& message) {
    Outcome outcome;
    if (!SignOn()) {
        outcome.errorNumber = 32002;
        outcome.description = QStringLiteral("No desktop mail client (xdg-email) found");
        return outcome;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program_);
    process->setArguments(Arguments(message));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        outcome.errorNumber = 32002;
        outcome.description = QStringLiteral("Could not start xdg-email: %1").arg(process->errorString());
        delete process;
        return outcome;
    }
    if (!process->waitForFinished(kHandOverMs)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        outcome.result = Result::Sent;
        return outcome;
    }
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    delete process;
    if (code != 0) {
        outcome.errorNumber = 32002;
        outcome.description = QStringLiteral("xdg-email failed with exit code %1").arg(code);
        return outcome;
    }
    outcome.result = Result::Sent;
    return outcome;
}
