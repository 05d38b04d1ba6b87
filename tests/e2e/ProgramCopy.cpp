/*
 * Builds a private folder holding a runnable zubi, launches the program from it through unshare or
 * ip netns exec, and reads back what the runs left there. The constructor does the copying and
 * records a failure in a flag instead of throwing, so callers check Valid before they use Start.
 * Successive starts of one object share the folder, so a later run finds the database and error
 * file of the earlier one.
 */
#include "ProgramCopy.h"

#include "ProgramFolder.h"
#include "VethSegment.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <sqlite3.h>
#include <unistd.h>

namespace {
constexpr char kErrorFile[] = "zubi-stderr.log";
} // namespace

ProgramCopy::ProgramCopy(bool asAnotherAccount)
    : unprivileged_(asAnotherAccount || VethSegment::ThroughHelper()),
      environment_(QProcessEnvironment::systemEnvironment()) {
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    valid_ = folder_.isValid();
    // The first copy that fails turns valid_ false; the && then skips the remaining copies, and
    // the ownership step below is skipped too.
    for (const char* name : {"zubi", "libzubi_utils.so", "libzubisupp.so", "zubi-rawsock", "db1_clean.mdb"}) {
        valid_ = valid_ &&
                 QFile::copy(ProgramFolder::File(QString::fromLatin1(name)), File(QString::fromLatin1(name)));
    }
    if (valid_ && unprivileged_) {
        uid_t uid = 0;
        gid_t gid = 0;
        // QTemporaryDir gives access to the folder's owner alone, so the other user could not
        // enter it or create files there without the chown. The copied files themselves keep their
        // owner.
        valid_ = VethSegment::UnprivilegedIds(uid, gid) &&
                 chown(QFile::encodeName(folder_.path()).constData(), uid, gid) == 0 &&
                 !VethSegment::GrantCapability(File(QStringLiteral("zubi-rawsock")));
    }
}

QString ProgramCopy::ErrorOutput() const {
    QFile errors(File(QString::fromLatin1(kErrorFile)));
    return errors.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(errors.readAll()) : QString();
}

std::unique_ptr<QProcess> ProgramCopy::Start(const QString& netNamespace, const QStringList& arguments,
                                             const QStringList& launcher) const {
    auto zubi = std::make_unique<QProcess>();
    zubi->setProcessEnvironment(environment_);
    zubi->setWorkingDirectory(startFolder_.isEmpty() ? folder_.path() : startFolder_);
    // unshare -rn maps the caller to root inside a new user namespace, so this branch works
    // without real root rights. With the launcher {"prlimit", "--nofile=64"} the command becomes:
    // unshare -rn prlimit --nofile=64 <folder>/zubi <arguments>.
    if (netNamespace.isEmpty()) {
        zubi->setProcessChannelMode(QProcess::MergedChannels);
        zubi->start(QStringLiteral("unshare"), QStringList{QStringLiteral("-rn")} + launcher +
                                                   QStringList{File(QStringLiteral("zubi"))} + arguments);
    } else {
        QStringList command{QStringLiteral("netns"), QStringLiteral("exec"), netNamespace};
        if (unprivileged_) {
            command << VethSegment::AsUnprivilegedUser();
            // The helper writes its count of refused frames there.
            zubi->setStandardErrorFile(File(QString::fromLatin1(kErrorFile)), QIODevice::Append);
        } else {
            zubi->setProcessChannelMode(QProcess::MergedChannels);
        }
        zubi->start(QStringLiteral("ip"), command << launcher << File(QStringLiteral("zubi")) << arguments);
    }
    // This confirms only that unshare or ip itself started. If zubi then fails to launch, it shows
    // later in the exit code and output of the returned process.
    if (!zubi->waitForStarted(5000)) {
        return nullptr;
    }
    return zubi;
}

QStringList ProgramCopy::StatusLog() const {
    return Column("SELECT Message FROM tblStatus ORDER BY rowid");
}

QStringList ProgramCopy::StatusLogModules() const {
    return Column("SELECT DISTINCT strModule FROM tblStatus");
}

QStringList ProgramCopy::Column(const char* sql) const {
    QStringList messages;
    sqlite3* db = nullptr;
    const QByteArray database = QFile::encodeName(File(QStringLiteral("db1.mdb")));
    // Opening read-only keeps a query from creating an empty database before the program has made
    // one; the list then stays empty.
    if (sqlite3_open_v2(database.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program may be writing at this moment, so a locked database is retried for up to two
        // seconds.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                messages << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        // The statement has to be finalized before the close, since sqlite3_close refuses a
        // connection that still has one. Both calls accept null, which covers a failed prepare or
        // open.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return messages;
}

int IndexOf(const QStringList& lines, const QString& start) {
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start)) {
            return i;
        }
    }
    return -1;
}
