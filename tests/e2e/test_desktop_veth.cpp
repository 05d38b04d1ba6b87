// End to end on a desktop: the real zubi program on a virtual X display of the test's own, driven with
// real input (xdotool's mouse and keys), in its own network namespace on one end of a veth pair, with a
// zubisim device on the other that records every frame it is sent.
#include "ProgramCopy.h"
#include "VethSegment.h"
#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMac[] = "02AA00000041";
// The frame kinds in the simulator's record.
constexpr char kRead[] = "0";
constexpr char kWrite[] = "1";

// The windows' designed widths in twips: a click's place is designed in twips too, and becomes pixels
// at the window's actual width.
constexpr int kMainWindowTwips = 9795;
constexpr int kEditorTwips = 9660;

// xdotool on the virtual display: runs one command and gives its output, trimmed.
class Input {
public:
    explicit Input(QString display) : display_(std::move(display)) {}

    QString Run(const QStringList& arguments) const {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"), arguments);
        xdotool.waitForFinished(10000);
        return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose name matches `name`; empty when none does within `ms`.
    QString WaitForWindow(const QString& name, int ms = 30000) const {
        const QDeadlineTimer deadline(ms);
        do {
            const QString found = Run({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
            if (!found.isEmpty()) {
                return found;
            }
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return QString();
    }

    bool Visible(const QString& name) const {
        return !Run({"search", "--onlyvisible", "--name", name}).isEmpty();
    }

    // Clicks (`count` times) at a place of `window` given in the twips of a window `designTwips` wide.
    void Click(const QString& window, int designTwips, int xTwips, int yTwips, int count = 1) const {
        const QString shell = Run({"getwindowgeometry", "--shell", window});
        const QRegularExpressionMatch width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(shell);
        const double scale = width.hasMatch() ? width.captured(1).toDouble() / designTwips : 1.0 / 15;
        Run({"mousemove", "--window", window, QString::number(qRound(xTwips * scale)),
             QString::number(qRound(yTwips * scale)), "click", "--repeat", QString::number(count), "--delay",
             "120", "1"});
    }

    // Keys to `window`, which gets the keyboard first.
    void Keys(const QString& window, const QStringList& keys) const {
        Run({"windowfocus", "--sync", window});
        Run(QStringList{"key", "--window", window, "--clearmodifiers"} + keys);
    }
    void Type(const QString& window, const QString& text) const {
        Run({"windowfocus", "--sync", window});
        Run({"type", "--delay", "30", text});
    }

private:
    QString display_;
};

// What the simulator received, a line per frame: "<kind> <group|MAC> <label>".
QStringList Received(const QString& record) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool IsRequest(const QString& line) {
    const QString kind = line.section(QLatin1Char(' '), 0, 0);
    return kind == QLatin1String(kRead) || kind == QLatin1String(kWrite);
}

// Waits until the record holds a line after `from` that `wanted` accepts; its index, or -1.
int WaitForReceived(const QString& record, int from, const std::function<bool(const QString&)>& wanted,
                    QProcess& zubi, int ms = 20000) {
    const QDeadlineTimer deadline(ms);
    do {
        const QStringList lines = Received(record);
        for (int i = from; i < lines.size(); ++i) {
            if (wanted(lines[i])) {
                return i;
            }
        }
        zubi.waitForFinished(20);
    } while (!deadline.hasExpired() && zubi.state() == QProcess::Running);
    return -1;
}

// The result of SQLite's own check of the whole database file.
QString IntegrityOf(const QString& path) {
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                result += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

class DesktopOverVeth : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
        }
        if (display.Name().isEmpty()) {
            GTEST_SKIP() << display.Why();
        }
        if (auto reason = segment.Up()) {
            GTEST_SKIP() << reason->toStdString();
        }
        ASSERT_TRUE(folder.isValid());
    }

    // A device as it left the factory, with its everyday profiles (the first active), and a record of
    // its own: the simulator started anew.
    std::optional<QString> NewDevice() {
        QFile::remove(record);
        return segment.StartSimulator({QString::fromLatin1(kMac) + QStringLiteral(",name=Kitchen,realistic")},
                                      {QStringLiteral("--record"), record});
    }

    // Starts the program on the display with a status log of its own; null when it did not start.
    std::unique_ptr<QProcess> StartOnDisplay(ProgramCopy& program) const {
        program.Environment().insert(QStringLiteral("DISPLAY"), display.Name());
        program.Environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Qt's runtime folder stays in the test's own.
        const QString runtime = program.File(QStringLiteral("runtime"));
        if (mkdir(QFile::encodeName(runtime).constData(), 0700) != 0) {
            return nullptr;
        }
        program.Environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return program.Start(segment.PcNamespace(), {});
    }

    // Waits until the editor has read a profile from the device after the record's line `from`: the
    // read reached the device, and the command dialog that sent it (shown for a second at least, the
    // pause after every exchange) has closed again.
    bool ReadDone(int from, QProcess& zubi) const {
        const QString read = QLatin1String(kRead) + QLatin1Char(' ') + QString::fromLatin1(kMac);
        if (WaitForReceived(
                record, from, [&](const QString& line) { return line.startsWith(read); }, zubi) < 0) {
            return false;
        }
        zubi.waitForFinished(1200);
        const QDeadlineTimer deadline(30000);
        while (input.Visible(QStringLiteral("^Retrieving profile settings$"))) {
            if (deadline.hasExpired() || zubi.state() != QProcess::Running) {
                return false;
            }
            QThread::msleep(50);
        }
        return zubi.state() == QProcess::Running;
    }

    const VirtualDisplay display;
    const Input input{display.Name()};
    const QString prefix = QStringLiteral("zubid%1").arg(getpid());
    VethSegment segment{prefix};
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("received"));
};

// A session that ends (SIGTERM; SIGINT, a terminal's Ctrl+C; SIGHUP, a terminal closed) while the
// profile editor's command dialog waits for the device to come back after a write — the Apply of a
// changed field, the device name's own Apply, Make Active — ends the program in order within a few
// seconds: exit code 0, no window destroyed under the code still using it, the database whole. The wait
// ends at once and nothing follows it: once the signal has come, no request reaches the device, and the
// status log says the program ended while waiting for the device after it acknowledged the write.
TEST_F(DesktopOverVeth, TerminationWhileTheEditorWaitsForTheDeviceToComeBackEndsInOrder) {
    enum class Edit { ChangedField, DeviceName, MakeActive };
    const struct {
        const char* name;
        Edit edit;
        int signal;
        bool inThePause; // right after the write was answered; else in the wait for the restarted device
    } cases[] = {
        {"a changed field's Apply, SIGTERM in the restart wait", Edit::ChangedField, SIGTERM, false},
        {"the name's Apply, SIGTERM in the restart wait", Edit::DeviceName, SIGTERM, false},
        {"Make Active, SIGTERM in the restart wait", Edit::MakeActive, SIGTERM, false},
        {"a changed field's Apply, SIGINT in the restart wait", Edit::ChangedField, SIGINT, false},
        {"Make Active, SIGHUP in the restart wait", Edit::MakeActive, SIGHUP, false},
        {"a changed field's Apply, SIGTERM in the pause after the write", Edit::ChangedField, SIGTERM, true},
    };
    const QString mac = QString::fromLatin1(kMac);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = NewDevice();
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
        ProgramCopy program;
        ASSERT_TRUE(program.Valid());
        const std::unique_ptr<QProcess> started = StartOnDisplay(program);
        ASSERT_NE(started, nullptr);
        QProcess& zubi = *started;
        const auto output = [&] { return QString::fromLocal8Bit(zubi.readAll()).toStdString(); };

        // The main window, with its first row selected once the discovery has listed the device.
        const QString main = input.WaitForWindow(QStringLiteral("^Zubi v"));
        ASSERT_FALSE(main.isEmpty()) << output();
        const QString selected = QStringLiteral("lvZub_ItemClick: Item=02:AA:00:00:00:41");
        QDeadlineTimer listed(30000);
        while (IndexOf(program.StatusLog(), selected) < 0 && !listed.hasExpired() &&
               zubi.state() == QProcess::Running) {
            zubi.waitForFinished(100);
        }
        ASSERT_GE(IndexOf(program.StatusLog(), selected), 0) << output();

        // A double click on the row opens the editor, which reads the active profile.
        const int listedAt = static_cast<int>(Received(record).size());
        input.Click(main, kMainWindowTwips, 900, 3015, 2);
        const QString editor = input.WaitForWindow(QStringLiteral("Profiles$"));
        ASSERT_FALSE(editor.isEmpty()) << output();
        ASSERT_TRUE(ReadDone(listedAt, zubi)) << output();

        const int before = static_cast<int>(Received(record).size());
        switch (c.edit) {
        case Edit::ChangedField:
            input.Click(editor, kEditorTwips, 460, 2630); // Allow Ad-hoc connection
            input.Click(editor, kEditorTwips, 960, 5327); // Apply
            break;
        case Edit::DeviceName:
            input.Click(editor, kEditorTwips, 4297, 338); // the device name
            input.Keys(editor, {"ctrl+a"});
            input.Type(editor, QStringLiteral("Lounge"));
            input.Click(editor, kEditorTwips, 6540, 347); // its own Apply
            break;
        case Edit::MakeActive: {
            input.Click(editor, kEditorTwips, 3000, 750); // the tab of profile 2
            ASSERT_TRUE(ReadDone(before, zubi)) << output();
            input.Click(editor, kEditorTwips, 8700, 5327); // Make Active
            const QString question = input.WaitForWindow(QStringLiteral("^WARNING$"), 10000);
            ASSERT_FALSE(question.isEmpty()) << output();
            input.Keys(question, {"Return"}); // Yes
            break;
        }
        }
        const int write = WaitForReceived(
            record, before,
            [&](const QString& line) { return line.startsWith(QLatin1String(kWrite) + ' ' + mac); }, zubi);
        ASSERT_GE(write, 0) << "no write reached the device: " << output();
        if (c.inThePause) {
            // The write is answered within milliseconds; the pause after it lasts a second.
            zubi.waitForFinished(250);
        } else {
            // The first discovery request of the wait comes after the pause; the device, restarting,
            // answers none, and the next comes only after a listening window of half a second and more.
            ASSERT_GE(WaitForReceived(
                          record, write,
                          [](const QString& line) { return line.startsWith(QLatin1String("0 group")); },
                          zubi),
                      0)
                << output();
        }
        ASSERT_EQ(zubi.state(), QProcess::Running) << output();
        const int atSignal = static_cast<int>(Received(record).size());
        QElapsedTimer ending;
        ending.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(zubi.processId()), c.signal), 0);
        const bool ended = zubi.waitForFinished(20000);
        const qint64 endedMs = ending.elapsed();
        std::printf("%s: ended %lld ms after the signal\n", c.name, static_cast<long long>(endedMs));
        if (!ended) {
            zubi.kill();
            zubi.waitForFinished(5000);
        }
        const std::string said = output();
        ASSERT_TRUE(ended) << said;
        EXPECT_LT(endedMs, 5000) << "the program went on waiting";
        EXPECT_EQ(zubi.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(zubi.exitCode(), 0) << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
        EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
        EXPECT_EQ(IntegrityOf(program.File(QStringLiteral("db1.mdb"))), QStringLiteral("ok"));

        const QStringList received = Received(record);
        for (int i = atSignal; i < received.size(); ++i) {
            EXPECT_FALSE(IsRequest(received[i])) << "sent after the signal: " << received[i].toStdString();
        }
        if (c.inThePause) {
            for (int i = write + 1; i < received.size(); ++i) {
                EXPECT_FALSE(IsRequest(received[i])) << "sent after the pause: " << received[i].toStdString();
            }
        }
        const QStringList log = program.StatusLog();
        EXPECT_GE(
            IndexOf(log, QStringLiteral("Form_Activate: the program ended while waiting for device '%1' to "
                                        "come back after it acknowledged the write.")
                             .arg(mac)),
            0)
            << log.join('\n').toStdString();
        // Nothing says the write failed, nor that the device could not be looked for or found.
        for (const char* failure : {"SaveChanges: fCmd.InitSend returned failure", "SendDiscover Error",
                                    "WaitForZubReboot: cDiscover.FindZub",
                                    "Form_Activate: ZUB.WaitForZubReboot returned failure"}) {
            EXPECT_LT(IndexOf(log, QString::fromLatin1(failure)), 0) << failure << '\n'
                                                                     << log.join('\n').toStdString();
        }
        // Every window closed at the end, the database last.
        EXPECT_EQ(log.value(log.size() - 1), QStringLiteral("Closing database..."))
            << log.join('\n').toStdString();
    }
}

} // namespace
