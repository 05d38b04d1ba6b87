// The box that tells a user whose raw network access is refused why, and which command grants it.
#include "RawAccess.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {
QString Text(int id) {
    switch (id) {
    case RawAccess::kRefusedTextId:
        return QStringLiteral("Refused.");
    case RawAccess::kHelperMissingTextId:
        return QStringLiteral("%1 is missing:");
    case RawAccess::kNoCapabilityTextId:
        return QStringLiteral("%1 lacks its right:");
    case RawAccess::kNotAllowedTextId:
        return QStringLiteral("%1 is for group %2:");
    case RawAccess::kNotInGroupTextId:
        return QStringLiteral("%1 is for group %2 (log in again):");
    default:
        return QString();
    }
}

TEST(RawAccess, EachRefusalNamesItsCauseAndTheCommandThatGrantsAccess) {
    struct Case {
        int code;
        const char* helper;
        const char* group;
        const char* message;
    };
    const Case cases[] = {
        {EPERM, "/opt/zubi/zubi-rawsock", "root",
         "Refused.\n\n/opt/zubi/zubi-rawsock lacks its right:\n\n    sudo setcap cap_net_raw+ep "
         "'/opt/zubi/zubi-rawsock'"},
        {ENOENT, "/opt/zubi/zubi-rawsock", "",
         "Refused.\n\n/opt/zubi/zubi-rawsock is missing:\n\n    sudo setcap cap_net_raw+ep "
         "'/opt/zubi/zubi-rawsock'"},
        // A helper kept for one group: the user joins it.
        {EACCES, "/opt/zubi/zubi-rawsock", "zubi",
         "Refused.\n\n/opt/zubi/zubi-rawsock is for group zubi (log in again):\n\n    sudo usermod -aG zubi "
         "alice"},
        // Nobody but root may run it: it is opened to everyone again.
        {EACCES, "/opt/zubi/zubi-rawsock", "root",
         "Refused.\n\n/opt/zubi/zubi-rawsock is for group root:\n\n    sudo chmod 755 "
         "'/opt/zubi/zubi-rawsock'"},
        // The command stays one word for the shell, whatever the folder is called.
        {EPERM, "/home/o'neil/my zubi/zubi-rawsock", "root",
         "Refused.\n\n/home/o'neil/my zubi/zubi-rawsock lacks its right:\n\n    sudo setcap cap_net_raw+ep "
         "'/home/o'\\''neil/my zubi/zubi-rawsock'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(RawAccess::RefusedMessage(RawAccess::FromErrorCode(c.code), QString::fromUtf8(c.helper),
                                            QString::fromUtf8(c.group), QStringLiteral("alice"), Text),
                  QString::fromUtf8(c.message));
    }
    EXPECT_EQ(RawAccess::FromErrorCode(ENODEV), RawAccess::Refusal::None);
    EXPECT_EQ(RawAccess::FromErrorCode(0), RawAccess::Refusal::None);
}

// The log's one-line hint names the capability only where a missing capability is the cause.
TEST(RawAccess, HintRecommendsTheCapabilityOnlyWhenItIsTheCure) {
    struct Case {
        int code;
        const char* hint;
    };
    const Case cases[] = {
        {EPERM, "Raw network access is refused; grant it with: sudo setcap cap_net_raw+ep '/z/zubi-rawsock'"},
        {ENOENT,
         "Raw network access is refused: the helper '/z/zubi-rawsock' is missing; build or install Zubi "
         "again"},
        {EACCES, "Raw network access is refused: this user may not run the helper '/z/zubi-rawsock'"},
        {ETIMEDOUT, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawAccess::Hint(RawAccess::FromErrorCode(c.code), QStringLiteral("/z/zubi-rawsock")),
                  QString::fromUtf8(c.hint));
    }
}
} // namespace
