#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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

    // True inside the re-run: the test then does the real work.
    static bool InPcNamespace();

private:
    QString Script() const;

    QString prefix_;
    bool up_ = false;
    std::unique_ptr<QProcess> simulator_;
};
