#pragma once

// Tests that send real frames or echo requests do so only inside a network namespace of their own,
// so that nothing they send can leave on one of this machine's real adapters. A test re-runs itself
// there (RunTest) and does its work only when Inside() says the namespace holds nothing else.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

namespace OwnNetNamespace {

// True when this process's network namespace holds no interface but the named ones.
inline bool HoldsOnly(const std::set<std::string>& allowed) {
    struct if_nameindex* list = if_nameindex();
    if (list == nullptr) {
        return false;
    }
    bool only = true;
    for (const struct if_nameindex* i = list; i->if_index != 0; ++i) {
        only = only && allowed.count(i->if_name) != 0;
    }
    if_freenameindex(list);
    return only;
}

inline constexpr char kChildVariable[] = "ZUBI_TEST_IN_OWN_NETNS";

// True inside the re-run that RunTest makes: a namespace with loopback only.
inline bool Inside() {
    return qEnvironmentVariableIsSet(kChildVariable) && HoldsOnly({"lo"});
}

struct Result {
    std::optional<QString> skipReason; // set when no namespace can be made here
    int exitCode = -1;
    QString output;
};

// Runs one test of this binary again in a fresh network namespace with its loopback up: as an
// unprivileged user namespace where the system allows one, else (as root) a plain network namespace.
inline Result RunTest(const QString& testName) {
    Result result;
    const QString script = QStringLiteral("ip link set lo up && exec \"$0\" --gtest_filter=\"$1\"");
    QStringList options{QStringLiteral("-rn")};
    if (geteuid() == 0) {
        options << QStringLiteral("-n");
    }
    QString failures;
    for (const QString& option : options) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral("unshare"), {option, QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("ip link set lo up")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0) {
            failures +=
                QStringLiteral("unshare %1: %2 ").arg(option, QString::fromLocal8Bit(probe.readAll()));
            continue;
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"), {option, QStringLiteral("sh"), QStringLiteral("-c"), script,
                                                QCoreApplication::applicationFilePath(), testName});
        if (!child.waitForStarted(5000) || !child.waitForFinished(120000)) {
            result.output = child.errorString() + QString::fromLocal8Bit(child.readAll());
            return result;
        }
        result.output = QString::fromLocal8Bit(child.readAll());
        result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        return result;
    }
    result.skipReason = QStringLiteral("cannot make a network namespace here: ") + failures.trimmed();
    return result;
}

// For the body of a test: inside the namespace of the test's own, inside is true and the test does
// its work; outside, this runs the named test again in such a namespace and reports its outcome (or
// skips visibly), and the caller returns.
inline void RunTestInside(const char* testName, bool& inside) {
    inside = Inside();
    if (inside) {
        return;
    }
    const Result run = RunTest(QString::fromLatin1(testName));
    if (run.skipReason) {
        GTEST_SKIP() << run.skipReason->toStdString();
    }
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

} // namespace OwnNetNamespace
