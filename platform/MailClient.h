#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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
    // Hands the message to the mail client and returns without waiting for the user to deal with
    // it; the outcome says whether the hand-over got under way.
    virtual Outcome Send(const Message& message) = 0;

    // The end of a hand-over that Send reported as under way, delivered through the event loop:
    // Sent when the mail client has taken the message, Failed when it gave up. It may come after
    // this object is gone, so it must not refer to the object's owner. It never comes when the
    // program ends first.
    std::function<void(const Outcome&)> handOffEnded;
};

// The mail client through xdg-email. The recipient travels only inside a percent-encoded mailto:
// URL, so no address (even one that starts with "-") can become an option of xdg-email. Send waits
// only until xdg-email runs; its exit status arrives later (handOffEnded), and it keeps running when
// the program ends first.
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
