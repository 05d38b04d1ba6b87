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
    EXPECT_FALSE(UserPrompt::OpenFileName({QStringLiteral("Open"), QStringLiteral("Kpf (*.kpf)"), QString()}));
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

} // namespace
