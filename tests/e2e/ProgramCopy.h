#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real zubi program copied into a folder of its own, so that a run starts from the pristine
// database and writes its files (db1.mdb, history.log) there; started offscreen inside a network
// namespace, so that it sees only a simulated segment. In a run through the helper
// (VethSegment::ThroughHelper) the program runs as an unprivileged user, the folder is that user's and
// the copy of the helper holds its capability, as after the run script; its standard error (where the
// helper counts the frames it refused) is then kept apart, in ErrorOutput.
class ProgramCopy {
public:
    // `asAnotherAccount`: the program runs as that unprivileged user, with its folder and helper set up
    // as through the helper, also when this test runs as root (not for a start without a namespace).
    explicit ProgramCopy(bool asAnotherAccount = false);

    bool Valid() const { return valid_; }
    QString File(const QString& name) const { return folder_.filePath(name); }

    // The environment the program starts with: this process's own, with Qt's offscreen platform,
    // until a test changes it.
    QProcessEnvironment& Environment() { return environment_; }
    // The folder the program is started from: its own folder, until a test names another.
    void SetStartFolder(const QString& folder) { startFolder_ = folder; }

    // Starts zubi with these arguments in the namespace, or, when `netNamespace` is empty, in a new
    // network namespace of its own that holds no adapter; null when it could not start. A `launcher`
    // (a command that runs its arguments, such as prlimit) is put in front of the program.
    std::unique_ptr<QProcess> Start(const QString& netNamespace, const QStringList& arguments,
                                    const QStringList& launcher = {}) const;

    // The status log's messages in db1.mdb, in the order they were written; empty while there is none.
    QStringList StatusLog() const;
    // The modules that wrote to the status log.
    QStringList StatusLogModules() const;
    // In a run through the helper, what the runs wrote to standard error so far; else empty.
    QString ErrorOutput() const;

private:
    QStringList Column(const char* sql) const;

    QTemporaryDir folder_;
    bool unprivileged_ = false;
    bool valid_ = false;
    QProcessEnvironment environment_;
    QString startFolder_;
};

// The index of the first line that starts with `start`; -1 when none does.
int IndexOf(const QStringList& lines, const QString& start);
