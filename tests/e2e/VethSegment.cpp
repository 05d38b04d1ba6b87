#include "VethSegment.h"

#include "OwnNetNamespace.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

namespace {
constexpr char kChildVariable[] = "ZUBI_E2E_IN_PC_NAMESPACE";
constexpr char kThroughHelperVariable[] = "ZUBI_E2E_THROUGH_HELPER";
constexpr char kUnprivilegedUser[] = "nobody";
constexpr char kUnprivilegedGroup[] = "nogroup";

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
           OwnNetNamespace::HoldsOnly({"lo", "veth-pc", kTunnelName, EchoHost::kInterface});
}

namespace {
// What a run through the helper needs besides root; the reason when this machine lacks it.
std::optional<QString> ReadyThroughHelper() {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!VethSegment::UnprivilegedIds(uid, gid)) {
        return QStringLiteral("no user '%1' or group '%2' to run the program as")
            .arg(QLatin1String(kUnprivilegedUser), QLatin1String(kUnprivilegedGroup));
    }
    if (auto reason = VethSegment::GrantHelperCapability()) {
        return reason;
    }
    // Program copies live in temporary folders: their helper needs its capability there too.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("zubi-rawsock"));
    if (!folder.isValid() || !QFile::copy(ProgramFolder::File(QStringLiteral("zubi-rawsock")), copy)) {
        return QStringLiteral("cannot copy the helper into %1").arg(QDir::tempPath());
    }
    if (auto reason = VethSegment::GrantCapability(copy)) {
        return reason;
    }
    QString output;
    // The unprivileged user must reach this test program and the helper through their folders.
    const QStringList reach{
        QStringLiteral("test"), QStringLiteral("-x"), QCoreApplication::applicationFilePath(),
        QStringLiteral("-a"),   QStringLiteral("-x"), ProgramFolder::File(QStringLiteral("zubi-rawsock"))};
    const QStringList command = VethSegment::AsUnprivilegedUser() + reach;
    if (Run(command.first(), command.mid(1), output, 10000) != 0) {
        return QStringLiteral("user '%1' cannot run the programs in %2 (%3)")
            .arg(QLatin1String(kUnprivilegedUser), ProgramFolder::Path(), output.trimmed());
    }
    return std::nullopt;
}
} // namespace

bool VethSegment::ThroughHelper() {
    return qEnvironmentVariableIsSet(kThroughHelperVariable);
}

QStringList VethSegment::AsUnprivilegedUser() {
    // Changing to another user drops every capability the process held.
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(kUnprivilegedUser)),
            QStringLiteral("--regid=%1").arg(QLatin1String(kUnprivilegedGroup)),
            QStringLiteral("--clear-groups")};
}

bool VethSegment::UnprivilegedIds(uid_t& uid, gid_t& gid) {
    const passwd* user = getpwnam(kUnprivilegedUser);
    const group* users = getgrnam(kUnprivilegedGroup);
    if (user == nullptr || users == nullptr) {
        return false;
    }
    uid = user->pw_uid;
    gid = users->gr_gid;
    return true;
}

QString VethSegment::HelperRefusals(const QString& output) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("zubi-rawsock: ")) && line.contains(QLatin1String("refused"))) {
            return line;
        }
    }
    return QString();
}

std::optional<QString> VethSegment::Up() {
    if (geteuid() != 0) {
        return QStringLiteral(
            "making network namespaces (ip netns) needs root; run the tests as root, as CI does");
    }
    if (ThroughHelper()) {
        if (auto reason = ReadyThroughHelper()) {
            return QStringLiteral(
                       "the run through the helper as an unprivileged user cannot be made here: ") +
                   *reason;
        }
    }
    QString output;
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
    for (const QString& device : devices) {
        arguments << QStringLiteral("--device") << device;
    }
    simulator_ = std::make_unique<QProcess>();
    simulator_->setProcessChannelMode(QProcess::MergedChannels);
    simulator_->start(QStringLiteral("ip"), arguments);
    QByteArray seen;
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

std::optional<QString> EchoHost::Up(const QString& pcNamespace) {
    const QString name = QStringLiteral("zubiecho%1").arg(getpid());
    const QString pcSide = QString::fromLatin1(kInterface);
    const QString hostSide = QStringLiteral("veth-host");
    const QStringList steps[] = {
        {QStringLiteral("netns"), QStringLiteral("add"), name},
        {QStringLiteral("-n"), pcNamespace, QStringLiteral("link"), QStringLiteral("add"), pcSide,
         QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
         hostSide, QStringLiteral("netns"), name},
        {QStringLiteral("-n"), pcNamespace, QStringLiteral("addr"), QStringLiteral("add"),
         QStringLiteral("10.78.0.1/24"), QStringLiteral("dev"), pcSide},
        {QStringLiteral("-n"), pcNamespace, QStringLiteral("link"), QStringLiteral("set"), pcSide,
         QStringLiteral("up")},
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
        if (name_.isEmpty()) {
            name_ = name;
        }
    }
    return std::nullopt;
}

QString VethSegment::PcNamespace() const {
    return prefix_ + QStringLiteral("-pc");
}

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
    if (unprivileged || ThroughHelper()) {
        arguments << AsUnprivilegedUser();
    }
    arguments << QCoreApplication::applicationFilePath() << selfArguments;
    process.start(QStringLiteral("ip"), arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(120000)) {
        output = process.errorString() + QString::fromLocal8Bit(process.readAll());
        return -1;
    }
    output = QString::fromLocal8Bit(process.readAll());
    const QString refused = ThroughHelper() ? HelperRefusals(output) : QString();
    if (!refused.isEmpty()) {
        output.prepend(QStringLiteral("the helper refused frames of the program: %1\n").arg(refused));
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int VethSegment::OpenInSimNamespace(const std::function<int()>& open) const {
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other = ::open(
        QFile::encodeName(QStringLiteral("/var/run/netns/") + prefix_ + QStringLiteral("-sim")).constData(),
        O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0) {
        fd = open();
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
    return GrantCapability(ProgramFolder::File(QStringLiteral("zubi-rawsock")));
}

std::optional<QString> VethSegment::GrantCapability(const QString& helper) {
    QString output;
    if (Run(QStringLiteral("setcap"), {QStringLiteral("cap_net_raw+ep"), helper}, output, 10000) != 0) {
        return QStringLiteral("cannot set the capability of %1: %2").arg(helper, output);
    }
    return std::nullopt;
}

std::vector<uint8_t> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
