#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <string>

// A working X display of the test's own for as long as the object lives: Xvfb, on a display number
// that it picks among those no one uses.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (const char* tool : {"Xvfb", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                why_ = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
                return;
            }
        }
        // Xvfb writes the number once it accepts clients.
        server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp"});
        const QDeadlineTimer deadline(20000);
        while (!server_.canReadLine() && server_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            server_.waitForReadyRead(100);
        }
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (number.isEmpty()) {
            why_ = "Xvfb did not start: " + server_.readAllStandardError().toStdString();
            return;
        }
        name_ = QLatin1Char(':') + number;
    }
    ~VirtualDisplay() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"; empty when there is none, and why_ says why.
    const QString& Name() const { return name_; }
    const std::string& Why() const { return why_; }

    // Every window on the display, with its name and class.
    QString Windows() const {
        QProcess listing;
        listing.start(QStringLiteral("xwininfo"), {"-display", name_, "-root", "-tree"});
        listing.waitForFinished(10000);
        return QString::fromLocal8Bit(listing.readAllStandardOutput());
    }

private:
    QProcess server_;
    QString name_;
    std::string why_;
};
