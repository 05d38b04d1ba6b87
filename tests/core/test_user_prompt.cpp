#include "UserPrompt.h"

#include <gtest/gtest.h>

namespace {

class UserPromptTest : public ::testing::Test {
protected:
    void SetUp() override { UserPrompt::ResetForTesting(); }
    void TearDown() override { UserPrompt::ResetForTesting(); }
};

// With nobody to ask, every question takes the answer that changes nothing.
TEST_F(UserPromptTest, UnansweredQuestionsGetTheirSafeDefault) {
    struct Row {
        UserPrompt::Buttons buttons;
        UserPrompt::Answer expected;
    };
    const Row rows[] = {
        {UserPrompt::Buttons::Ok, UserPrompt::Answer::Ok},
        {UserPrompt::Buttons::OkCancel, UserPrompt::Answer::Cancel},
        {UserPrompt::Buttons::YesNo, UserPrompt::Answer::No},
        {UserPrompt::Buttons::YesNoCancel, UserPrompt::Answer::Cancel},
        {UserPrompt::Buttons::RetryCancel, UserPrompt::Answer::Cancel},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UserPrompt::Show(QStringLiteral("t"), QStringLiteral("title"), row.buttons), row.expected);
    }
    EXPECT_FALSE(
        UserPrompt::OpenFileName({QStringLiteral("Open"), QStringLiteral("Kpf (*.kpf)"), QString()}));
}

// Once the program ends, nobody answers: the box open at that moment and every later one take the
// answer that changes nothing, whatever the window would have said; nothing new waits for the user.
TEST_F(UserPromptTest, EndedQuestionsGetTheirSafeDefaultWithoutWaiting) {
    int closed = 0;
    UserPrompt::SetOpenQuestionsCloser([&] { ++closed; });
    int shown = 0;
    const UserPrompt::Handler previous = UserPrompt::SetHandler([&](const UserPrompt::Request&) {
        ++shown;
        UserPrompt::EndQuestions(); // the end arrives while this box is open
        return UserPrompt::Answer::Yes;
    });
    EXPECT_EQ(UserPrompt::Show(QStringLiteral("open"), QString(), UserPrompt::Buttons::YesNo),
              UserPrompt::Answer::No);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(UserPrompt::Show(QStringLiteral("later"), QString(), UserPrompt::Buttons::RetryCancel),
              UserPrompt::Answer::Cancel);
    EXPECT_EQ(shown, 1);
    UserPrompt::SetFileHandler(
        [](const UserPrompt::FileRequest&) { return std::optional<QString>(QStringLiteral("/x")); });
    EXPECT_FALSE(UserPrompt::OpenFileName({}));
    UserPrompt::SetInteractive(true);
    EXPECT_TRUE(UserPrompt::AnsweredWithoutWaiting(1101, QStringLiteral("text")));
    UserPrompt::SetInteractive(false);
    UserPrompt::SetFileHandler({});
    UserPrompt::SetHandler(previous);
    UserPrompt::SetOpenQuestionsCloser({});
}

TEST_F(UserPromptTest, FileChoicesAreAnsweredInOrderAndRecorded) {
    UserPrompt::SetNextFileName(QStringLiteral("/tmp/a.kpf"));
    UserPrompt::SetNextFileName(std::nullopt);
    const UserPrompt::FileRequest request{QStringLiteral("Open"), QStringLiteral("Kpf (*.kpf)"),
                                          QStringLiteral("/home")};
    EXPECT_EQ(UserPrompt::OpenFileName(request), QStringLiteral("/tmp/a.kpf"));
    EXPECT_FALSE(UserPrompt::OpenFileName(request));
    ASSERT_EQ(UserPrompt::History().size(), 2u);
    const UserPrompt::Asked& first = UserPrompt::History()[0];
    EXPECT_EQ(first.kind, UserPrompt::Kind::OpenFile);
    EXPECT_EQ(first.request.title, QStringLiteral("Open"));
    EXPECT_EQ(first.request.text, QStringLiteral("Kpf (*.kpf)"));
    EXPECT_EQ(first.inputDefault, QStringLiteral("/home"));
    EXPECT_EQ(UserPrompt::History()[1].answer, UserPrompt::Answer::Cancel);
}

// Without a display a waiting question is seen nowhere: each one that waits for someone says on
// standard error, as one line, what it waits for, so that a script's log shows what its timeout
// ended. A question answered without waiting says nothing, and with a display nothing is said.
TEST_F(UserPromptTest, UnseenQuestionsThatWaitSayWhatTheyWaitForOnStandardError) {
    UserPrompt::SetHandler([](const UserPrompt::Request&) { return UserPrompt::Answer::Ok; });
    UserPrompt::SetInputHandler([](const UserPrompt::Request&, const QString&) {
        return std::optional<QString>(QStringLiteral("x"));
    });
    UserPrompt::SetFileHandler(
        [](const UserPrompt::FileRequest&) { return std::optional<QString>(QStringLiteral("/x")); });
    UserPrompt::SetInteractive(true);
    const auto askEverything = [] {
        UserPrompt::Show(QStringLiteral("The database is large.\n\nCompact it?"),
                         QStringLiteral("SERIOUS WARNING"), UserPrompt::Buttons::YesNo);
        UserPrompt::InputBox(QStringLiteral("Name:"), QStringLiteral("Rename"));
        UserPrompt::OpenFileName({QStringLiteral("Open"), QStringLiteral("Kpf (*.kpf)"), QString()});
        UserPrompt::AnsweredWithoutWaiting(1017, QStringLiteral("No adapters found."),
                                           QStringLiteral("ZUBI - Message"));
        UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
        UserPrompt::Show(QStringLiteral("answered in advance"), QStringLiteral("Quiet"));
    };
    testing::internal::CaptureStderr();
    askEverything();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string()) << "a display shows them";

    UserPrompt::SetUnseen(true);
    testing::internal::CaptureStderr();
    askEverything();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zubi: waiting for an answer - \"SERIOUS WARNING\": The database is large. Compact it?\n"
              "zubi: waiting for an answer - \"Rename\": Name:\n"
              "zubi: waiting for a file to open - \"Open\" (Kpf (*.kpf))\n"
              "zubi: waiting for an answer - \"ZUBI - Message\": No adapters found.\n");
    UserPrompt::SetInteractive(false);
    UserPrompt::SetHandler({});
    UserPrompt::SetInputHandler({});
    UserPrompt::SetFileHandler({});
}

} // namespace
