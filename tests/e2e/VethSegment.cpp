/*
 * Sets up and tears down simulated network segments by running external commands, and re-runs the
 * test binary inside one of them. The expected order is Up, StartSimulator, then RunInPcNamespace,
 * whose child process recognises itself through InPcNamespace and does the real work. Steps that
 * return an optional string give a reason on failure and no value on success. The destructors undo
 * what was set up, also after a setup that stopped halfway.
 */
#include "VethSegment.h"

#include "OwnNetNamespace.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
// RunSelfInPcNamespace puts this into the child's environment. Only its presence is tested, not
// its value.
constexpr char kChildVariable[] = "ZUBI_E2E_IN_PC_NAMESPACE";

// Gives the program's exit code, or -1 when it could not start or crashed, so callers need only
// compare with 0. Standard error is merged into output, which lets the callers quote a tool's own
// message in their reason.
int Run(const QString& program, const QStringList& arguments, QString& output, int timeoutMs = 30000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        output = process.errorString();
        return -1;
    }
    process.waitForFinished(timeoutMs);
    output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

VethSegment::VethSegment(QString prefix) : prefix_(std::move(prefix)) {}

VethSegment::~VethSegment() {
    // The simulator is stopped before the down script runs, because it is still working inside the
    // -sim namespace. It gets three seconds to end by itself before it is killed.
    if (simulator_) {
        simulator_->terminate();
        if (!simulator_->waitForFinished(3000)) {
            simulator_->kill();
            simulator_->waitForFinished(3000);
        }
    }
    if (up_) {
        QString ignored;
        Run(Script(), {QStringLiteral("down"), prefix_}, ignored);
    }
}

QString VethSegment::Script() const {
    return ProgramFolder::File(QStringLiteral("netns-veth.sh"));
}

bool VethSegment::InPcNamespace() {
    // The variable alone is not trusted: the real adapter library may only run where the namespace
    // holds nothing but the simulated segment's end.
    return qEnvironmentVariableIsSet(kChildVariable) &&
           OwnNetNamespace::HoldsOnly({"lo", "veth-pc", kTunnelName});
}

std::optional<QString> VethSegment::Up() {
    if (geteuid() != 0) {
        return QStringLiteral(
            "making network namespaces (ip netns) needs root; run the tests as root, as CI does");
    }
    QString output;
    // A script that failed midway may have left part of the setup behind, so it is taken down at
    // once. up_ stays false then, and the destructor does not repeat it.
    if (Run(Script(), {QStringLiteral("up"), prefix_}, output) != 0) {
        QString ignored;
        Run(Script(), {QStringLiteral("down"), prefix_}, ignored);
        return QStringLiteral("cannot make the network namespaces: ") + output.trimmed();
    }
    up_ = true;
    return std::nullopt;
}

std::optional<QString> VethSegment::StartSimulator(const QStringList& devices, const QStringList& options) {
    QStringList arguments{QStringLiteral("netns"),          QStringLiteral("exec"),
                          prefix_ + QStringLiteral("-sim"), ProgramFolder::File(QStringLiteral("zubisim")),
                          QStringLiteral("--interface"),    QStringLiteral("veth-sim")};
    arguments << options;
    // Each device gets an option of its own: the devices a and b become --device a --device b.
    for (const QString& device : devices) {
        arguments << QStringLiteral("--device") << device;
    }
    simulator_ = std::make_unique<QProcess>();
    simulator_->setProcessChannelMode(QProcess::MergedChannels);
    simulator_->start(QStringLiteral("ip"), arguments);
    QByteArray seen;
    // Output can arrive in pieces, such as "rea" and then "dy", so the search runs over everything
    // gathered so far. The five seconds apply to each wait for more output, not to the whole
    // start; a simulator that exits early ends the wait as well.
    while (!seen.contains("ready")) {
        if (!simulator_->waitForReadyRead(5000)) {
            return QStringLiteral("zubisim did not start: ") +
                   QString::fromLocal8Bit(seen + simulator_->readAll());
        }
        seen += simulator_->readAll();
    }
    return std::nullopt;
}

EchoHost::~EchoHost() {
    if (!name_.isEmpty()) {
        // The namespace takes its end of the pair, and so the whole pair, with it.
        QString ignored;
        Run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name_}, ignored);
    }
}

std::optional<QString> EchoHost::Up() {
    // The process id keeps the namespace names of test processes running at the same time apart.
    const QString name = QStringLiteral("zubiecho%1").arg(getpid());
    const QString pcSide = QString::fromLatin1(kInterface);
    const QString hostSide = QStringLiteral("veth-host");
    const QStringList steps[] = {
        {QStringLiteral("netns"), QStringLiteral("add"), name},
        {QStringLiteral("link"), QStringLiteral("add"), pcSide, QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), hostSide,
         QStringLiteral("netns"), name},
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.78.0.1/24"), QStringLiteral("dev"),
         pcSide},
        {QStringLiteral("link"), QStringLiteral("set"), pcSide, QStringLiteral("up")},
        {QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
         QStringLiteral("up")},
        {QStringLiteral("-n"), name, QStringLiteral("addr"), QStringLiteral("add"),
         QString::fromLatin1(kAddress) + QStringLiteral("/24"), QStringLiteral("dev"), hostSide},
        {QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("set"), hostSide,
         QStringLiteral("up")},
    };
    for (const QStringList& step : steps) {
        QString output;
        if (Run(QStringLiteral("ip"), step, output) != 0) {
            return QStringLiteral("ip %1: %2").arg(step.join(QLatin1Char(' ')), output.trimmed());
        }
        // Set once the first step, the netns add, has succeeded. If a later step fails, the
        // destructor still deletes the namespace; if the add itself fails, perhaps because the
        // name is taken, name_ stays empty and nothing is deleted.
        if (name_.isEmpty()) {
            name_ = name;
        }
    }
    return std::nullopt;
}

// The child runs the same test that called this, chosen by its full name: Suite.Case becomes
// --gtest_filter=Suite.Case.
int VethSegment::RunInPcNamespace(const QString& testName, QString& output, bool unprivileged) {
    return RunSelfInPcNamespace({QStringLiteral("--gtest_filter=") + testName}, output, unprivileged);
}

int VethSegment::RunSelfInPcNamespace(const QStringList& selfArguments, QString& output, bool unprivileged) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("netns"), QStringLiteral("exec"), prefix_ + QStringLiteral("-pc")};
    // ip needs root to enter the namespace, so the change of user comes after netns exec and
    // before the test binary.
    if (unprivileged) {
        // Changing to another user drops every capability the process held.
        arguments << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody")
                  << QStringLiteral("--regid=nogroup") << QStringLiteral("--clear-groups");
    }
    arguments << QCoreApplication::applicationFilePath() << selfArguments;
    process.start(QStringLiteral("ip"), arguments);
    // A run that exceeds two minutes returns -1 with the output so far, and the child is killed
    // when process is destroyed on return.
    if (!process.waitForStarted(5000) || !process.waitForFinished(120000)) {
        output = process.errorString() + QString::fromLocal8Bit(process.readAll());
        return -1;
    }
    output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// setns moves only the calling thread, and a socket keeps belonging to the namespace it was
// created in. The descriptor therefore stays on the simulator's side after the thread has come
// back.
int VethSegment::OpenInSimNamespace(const std::function<int()>& open) const {
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other = ::open(
        QFile::encodeName(QStringLiteral("/var/run/netns/") + prefix_ + QStringLiteral("-sim")).constData(),
        O_RDONLY | O_CLOEXEC);
    int fd = -1;
    // The switch is made only when own is open too, since that descriptor is the way back.
    if (own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0) {
        fd = open();
        // The setns that follows may overwrite errno, so the value left by open is kept and
        // restored for the caller.
        const int saved = errno;
        if (setns(own, CLONE_NEWNET) != 0) {
            std::abort(); // nothing may go on in the other namespace by mistake
        }
        errno = saved;
    }
    for (const int ns : {own, other}) {
        if (ns >= 0) {
            close(ns);
        }
    }
    return fd;
}

std::optional<QString> VethSegment::GrantHelperCapability() {
    if (geteuid() != 0) {
        return QStringLiteral("setting a file capability needs root; run the tests as root, as CI does");
    }
    QString output;
    const QString helper = ProgramFolder::File(QStringLiteral("zubi-rawsock"));
    // The +ep sets the capability as permitted and effective, so the helper holds it from its
    // start, whichever user runs it. It is stored on the file and outlasts this process.
    if (Run(QStringLiteral("setcap"), {QStringLiteral("cap_net_raw+ep"), helper}, output, 10000) != 0) {
        return QStringLiteral("cannot set the helper's capability: ") + output;
    }
    return std::nullopt;
}

// An unreadable file and an empty one both give an empty vector, so a caller cannot tell them
// apart by the result.
std::vector<uint8_t> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
