#pragma once

#include <QString>
#include <QStringList>

// The desktop's mail client, as the error report uses it: a session that is signed on when none
// exists, and a message with an optional recipient, a subject, a body and one attachment that the
// user sees (and may send or drop) before it goes out.
class MailClient {
public:
    struct Message {
        QString recipient; // may be empty: the user fills it in
        QString subject;
        QString body;
        QString attachmentPath;
    };
    enum class Result { Sent, Cancelled, Failed };
    struct Outcome {
        Result result = Result::Failed;
        int errorNumber = 0;
        QString description;
    };

    virtual ~MailClient() = default;
    // True when a mail session exists after the call (signing on when there was none).
    virtual bool SignOn() = 0;
    virtual Outcome Send(const Message& message) = 0;
};

// The mail client through xdg-email. The recipient travels only inside a percent-encoded mailto:
// URL, so no address (even one that starts with "-") can become an option of xdg-email.
class XdgEmailClient : public MailClient {
public:
    bool SignOn() override;
    Outcome Send(const Message& message) override;

    // The argument list handed to xdg-email.
    static QStringList Arguments(const Message& message);
    // "mailto:" and the percent-encoded address.
    static QString MailtoUrl(const QString& recipient);

private:
    QString program_;
};
