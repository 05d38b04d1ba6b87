#include "DisplayChoice.h"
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
#include <optional>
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
    EXPECT_TRUE(ServeEventsUntil([&] { return Arguments() == expected; }))
        << Arguments().join('|').toStdString();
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

// The application object takes -platform and -display (one dash or two, in lower case) with the next
// argument, whatever it is, from anywhere on the line; the program takes exactly those first, so that
// none of them reaches the command-line grammar as a word and none is left for the application object.
TEST(DisplayChoice, TakesWhatTheApplicationObjectWouldTakeFromTheLine) {
    using Named = std::optional<std::pair<QString, QString>>;
    struct Case {
        QStringList arguments;
        Named platform;
        Named display;
        std::vector<qsizetype> kept;
        QString refused;
    };
    const Case cases[] = {
        {{"/D", "fw.kpf", "/U"}, {}, {}, {0, 1, 2}, {}},
        {{"-platform", "xcb", "/D", "fw.kpf"}, {{"-platform", "xcb"}}, {}, {2, 3}, {}},
        {{"/I", "--platform", "offscreen"}, {{"--platform", "offscreen"}}, {}, {0}, {}},
        {{"-display", ":5", "/I", "--display", ":6"}, {}, {{"--display", ":6"}}, {2}, {}},
        {{"-platform", "xcb", "-platform", "offscreen"}, {{"-platform", "offscreen"}}, {}, {}, {}},
        {{"-platform", "/D", "fw.kpf"}, {{"-platform", "/D"}}, {}, {2}, {}},
        {{"-display", "-platform", "xcb"}, {}, {{"-display", "-platform"}}, {2}, {}},
        {{"-Platform", "x", "-platform=xcb", "---display", "/platform", "-displays"},
         {},
         {},
         {0, 1, 2, 3, 4, 5},
         {}},
        {{"/D", "fw.kpf", "-platform"},
         {},
         {},
         {0, 1},
         "Command Line Error: argument 3 '-platform': no platform name follows it"},
        {{"--display"}, {}, {}, {}, "Command Line Error: argument 1 '--display': no display name follows it"},
    };
    const auto asPair = [](const std::optional<DisplayChoice::NamedOnLine>& named) -> Named {
        return named ? Named{{named->option, named->value}} : std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const DisplayChoice::LineChoice line = DisplayChoice::TakeFromArguments(c.arguments);
        EXPECT_EQ(asPair(line.platform), c.platform);
        EXPECT_EQ(asPair(line.display), c.display);
        EXPECT_EQ(line.kept, c.kept);
        EXPECT_EQ(line.refused, c.refused);
    }
}

// What the line names counts as the variable it stands for, and wins over the environment's: the
// application object is given its platform before offscreen, a caller's offscreen is his choice, and a
// refusal names what the caller named as he wrote it.
TEST(DisplayChoice, LineCountsAsTheEnvironmentDoesAndWinsOverIt) {
    const char* const variables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
    std::vector<std::optional<QByteArray>> saved;
    for (const char* variable : variables) {
        saved.push_back(qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable))
                                                            : std::nullopt);
    }
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> environment;
        QStringList line;
        QByteArray given; // QT_QPA_PLATFORM as the application object reads it
        QByteArray display;
        bool fallsBack;
        QString named;
    };
    const Case cases[] = {
        {"-platform offscreen over a working DISPLAY",
         {{"DISPLAY", ":181"}},
         {"-platform", "offscreen"},
         "offscreen",
         ":181",
         false,
         "DISPLAY=:181 -platform offscreen"},
        {"-display over a DISPLAY",
         {{"DISPLAY", ":181"}},
         {"-display", ":97"},
         "xcb;offscreen",
         ":97",
         true,
         "-display :97"},
        {"-display alone", {}, {"--display", ":97"}, "xcb;offscreen", ":97", true, "--display :97"},
        {"-platform over QT_QPA_PLATFORM=offscreen",
         {{"QT_QPA_PLATFORM", "offscreen"}},
         {"-platform", "xcb"},
         "xcb;offscreen",
         "",
         true,
         "-platform xcb"},
        {"an empty -display counts as an empty DISPLAY",
         {{"DISPLAY", ":181"}},
         {"-display", ""},
         "offscreen",
         "",
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* variable : variables) {
            qunsetenv(variable);
        }
        for (const auto& [variable, value] : c.environment) {
            qputenv(variable, value);
        }
        const DisplayChoice::Choice choice = DisplayChoice::Prepare(DisplayChoice::TakeFromArguments(c.line));
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), c.given);
        EXPECT_EQ(qgetenv("DISPLAY"), c.display);
        EXPECT_EQ(choice.fallsBack, c.fallsBack);
        EXPECT_EQ(choice.named, c.named);
        if (c.fallsBack) {
            EXPECT_TRUE(DisplayChoice::RefusalText(choice).contains(
                c.named.isEmpty() ? QStringLiteral("are not set")
                                  : c.named + QStringLiteral(" could not be used")))
                << DisplayChoice::RefusalText(choice).toStdString();
        }
    }
    for (size_t i = 0; i < std::size(variables); ++i) {
        if (saved[i]) {
            qputenv(variables[i], *saved[i]);
        } else {
            qunsetenv(variables[i]);
        }
    }
}

} // namespace
