#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A simulated segment over a real veth pair: two network namespaces made by netns-veth.sh, zubisim in
// one of them, and the test's own binary re-run inside the other (the PC side), so that the real
// adapter library sees only the simulated segment and no frame leaves this machine.
class VethSegment {
public:
    explicit VethSegment(QString prefix);
    ~VethSegment();
    VethSegment(const VethSegment&) = delete;
    VethSegment& operator=(const VethSegment&) = delete;

    // Makes the namespaces; on failure, the reason to skip with.
    std::optional<QString> Up();
    // Starts zubisim on the simulator side with these --device values (and other options of its own);
    // on failure, the reason.
    std::optional<QString> StartSimulator(const QStringList& devices, const QStringList& options = {});
    // Runs one test of this binary inside the PC namespace (as user nobody when unprivileged); returns
    // its exit code, its output in output.
    int RunInPcNamespace(const QString& testName, QString& output, bool unprivileged = false);
    // Runs this binary with these arguments inside the PC namespace, as RunInPcNamespace does.
    int RunSelfInPcNamespace(const QStringList& arguments, QString& output, bool unprivileged);

    // Calls open inside the simulator's namespace (on this thread only) and returns its result: a socket
    // opened there stays on that namespace's interfaces. -1 with errno when the namespace cannot be entered.
    int OpenInSimNamespace(const std::function<int()>& open) const;

    // Gives zubi-rawsock its capability, as the run script does; on failure, the reason to skip with.
    static std::optional<QString> GrantHelperCapability();

    // True inside the re-run: the test then does the real work.
    static bool InPcNamespace();
    // A tunnel interface a test may add to the PC side: no Ethernet, and it leads nowhere.
    static constexpr char kTunnelName[] = "zubi-tun0";

private:
    QString Script() const;

    QString prefix_;
    bool up_ = false;
    std::unique_ptr<QProcess> simulator_;
};

// For a test running inside the PC namespace: a host beside the PC that answers echo requests at
// kAddress, in a namespace of its own behind a second veth pair (kInterface on the PC's side), so that
// an answered ping comes from another host than the PC. Removed with the object.
class EchoHost {
public:
    EchoHost() = default;
    ~EchoHost();
    EchoHost(const EchoHost&) = delete;
    EchoHost& operator=(const EchoHost&) = delete;

    // On failure, the reason.
    std::optional<QString> Up();

    static constexpr char kAddress[] = "10.78.0.2";
    static constexpr char kInterface[] = "veth-echo";

private:
    QString name_;
};

// A file's bytes, such as a block the simulator stored with --store; empty when it cannot be read.
std::vector<uint8_t> ReadAll(const QString& path);
