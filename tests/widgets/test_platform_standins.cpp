#include "MailClient.h"
#include "OsFacts.h"
#include "ServeEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(OsFacts, DistributionNameFromOsRelease) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME='Alpine Linux'\nID=alpine\n", "Alpine Linux"},
        {"NAME=Arch\nPRETTY_NAME=\n", "Arch"},
        {"garbage\n=x\n", "Linux"},
        {"", "Linux"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsFacts::DistributionName(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
    }
    const OsFacts::Facts facts = OsFacts::Query();
    EXPECT_TRUE(facts.readable);
    EXPECT_FALSE(facts.kernelRelease.isEmpty());
}

// xdg-email as the mail client layer runs it: a stand-in on PATH records its arguments.
class XdgEmailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin.isValid());
        oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);
        client.handOffEnded = [this](const MailClient::Outcome& outcome) { ends.push_back(outcome); };
    }
    void TearDown() override {
        qputenv("PATH", oldPath);
        // A hand-off that ended deletes its process later; the event loop these tests serve never
        // returns to that point, so the deletion is made here (else the process counts as leaked).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The stand-in: waits for the file "go" when asked to, records its arguments, exits with the code.
    void Script(int exitCode, bool waitForGo = false, const char* interpreter = "/bin/sh") {
        QFile script(Path("xdg-email"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        const QString wait =
            waitForGo ? QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\n").arg(Path("go"))
                      : QString();
        script.write(
            QStringLiteral("#!%1\n%2for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%3'\nexit %4\n")
                .arg(QString::fromLatin1(interpreter), wait, Path("args"))
                .arg(exitCode)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Path(const char* name) const { return QDir(bin.path()).filePath(QString::fromLatin1(name)); }
    QStringList Arguments() const {
        QFile file(Path("args"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir bin;
    QByteArray oldPath;
    XdgEmailClient client;
    std::vector<MailClient::Outcome> ends;
};

TEST_F(XdgEmailTest, HandsTheMessageOverAsAnArgumentList) {
    Script(0);
    ASSERT_TRUE(client.SignOn());
    const MailClient::Outcome outcome = client.Send(
        {"a b@example.com", "Veltrona Zorvo audio Manager - Debug Log", "body", "/tmp/x y/debug_log.mdb"});
    EXPECT_EQ(outcome.result, MailClient::Result::Sent);
    const QStringList expected{"--utf8",
                               "--subject",
                               "Veltrona Zorvo audio Manager - Debug Log",
                               "--body",
                               "body",
                               "--attach",
                               "/tmp/x y/debug_log.mdb",
                               "mailto:a%20b@example.com"};
    EXPECT_TRUE(ServeEventsUntil([&] { return Arguments() == expected; })) << Arguments().join('|').toStdString();
    // Its end says the mail client has taken the request; it may read the attachment later still.
    ASSERT_TRUE(ServeEventsUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(ends[0].result, MailClient::Result::Sent);
}

// Send returns while the mail client still deals with the message; a failure that it reports
// when it ends arrives through the event loop.
TEST_F(XdgEmailTest, SendDoesNotWaitForTheMailClientWhoseFailureComesLater) {
    Script(3, true);
    const MailClient::Outcome outcome = client.Send({"", "s", " ", "/tmp/debug_log.mdb"});
    EXPECT_EQ(outcome.result, MailClient::Result::Sent);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ends.empty());
    QFile go(Path("go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(ServeEventsUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(ends[0].result, MailClient::Result::Failed);
    EXPECT_EQ(ends[0].errorNumber, 32002);
    EXPECT_TRUE(ends[0].description.contains("exit code 3"));
}

TEST_F(XdgEmailTest, AMailClientThatCannotStartFailsTheSend) {
    Script(0, false, "/nonexistent/sh");
    const MailClient::Outcome outcome = client.Send({"", "s", " ", "/tmp/debug_log.mdb"});
    EXPECT_EQ(outcome.result, MailClient::Result::Failed);
    EXPECT_TRUE(outcome.description.startsWith("Could not start xdg-email"))
        << outcome.description.toStdString();
}

TEST(XdgEmailMissing, NoMailClientMeansNoSession) {
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    XdgEmailClient client;
    EXPECT_FALSE(client.SignOn());
    EXPECT_EQ(client.Send({"", "s", " ", "/tmp/x"}).result, MailClient::Result::Failed);
    qputenv("PATH", oldPath);
}

} // namespace
