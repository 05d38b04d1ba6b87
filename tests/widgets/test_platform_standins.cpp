#include "MailClient.h"
#include "OsFacts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    }
    void TearDown() override { qputenv("PATH", oldPath); }
    void Script(int exitCode) {
        QFile script(QDir(bin.path()).filePath("xdg-email"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                .arg(QDir(bin.path()).filePath("args"))
                .arg(exitCode)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList Arguments() const {
        QFile file(QDir(bin.path()).filePath("args"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir bin;
    QByteArray oldPath;
};

TEST_F(XdgEmailTest, HandsTheMessageOverAsAnArgumentList) {
    Script(0);
    XdgEmailClient client;
    ASSERT_TRUE(client.SignOn());
    const MailClient::Outcome outcome = client.Send(
        {"a b@example.com", "Veltrona Zorvo audio Manager - Debug Log", "body", "/tmp/x y/debug_log.mdb"});
    EXPECT_EQ(outcome.result, MailClient::Result::Sent);
    EXPECT_EQ(Arguments(),
              (QStringList{"--utf8", "--subject", "Veltrona Zorvo audio Manager - Debug Log", "--body",
                           "body", "--attach", "/tmp/x y/debug_log.mdb", "mailto:a%20b@example.com"}));
}

TEST_F(XdgEmailTest, AFailingMailClientIsAFailure) {
    Script(3);
    XdgEmailClient client;
    const MailClient::Outcome outcome = client.Send({"", "s", " ", "/tmp/debug_log.mdb"});
    EXPECT_EQ(outcome.result, MailClient::Result::Failed);
    EXPECT_TRUE(outcome.description.contains("exit code 3"));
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
