// End to end: the real zubi program, offscreen, in its own network namespace on one end of a veth
// pair, lists the zubisim devices of the other end. What it did is read from its status log in
// db1.mdb while it runs; a terminate signal then closes the main window, which shuts down in order.
#include "ProgramCopy.h"
#include "VethSegment.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(MainWindowOverVeth, ZubiListsTheSimulatedDevicesAndShutsDownInOrder) {
    const QString prefix = QStringLiteral("zubim%1").arg(getpid());
    VethSegment segment(prefix);
    if (auto reason = segment.Up()) {
        GTEST_SKIP() << reason->toStdString();
    }
    const auto failed = segment.StartSimulator({QStringLiteral("02AA00000021,name=Kitchen"),
                                                QStringLiteral("02AA00000022,name=Lounge,loader"),
                                                QStringLiteral("02AA00000023,name=Garage,hw=0x4321")});
    ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    const ProgramCopy program;
    ASSERT_TRUE(program.Valid());
    const std::unique_ptr<QProcess> started = program.Start(prefix + QStringLiteral("-pc"), {});
    ASSERT_NE(started, nullptr);
    QProcess& zubi = *started;

    const QString listed = QStringLiteral("frmDiscover_Activate: 3 ZUBs found.");
    const QString clicked = QStringLiteral("lvZub_ItemClick: Item=02:AA:00:00:00:2");
    QStringList log;
    const QDeadlineTimer deadline(60000);
    // The dialog logs its count before the main window fills the list: wait for the row click too.
    while ((IndexOf(log, listed) < 0 || IndexOf(log, clicked) < 0) && !deadline.hasExpired() &&
           zubi.state() == QProcess::Running) {
        zubi.waitForFinished(200);
        log = program.StatusLog();
    }
    ASSERT_GE(IndexOf(log, listed), 0)
        << log.join(QLatin1Char('\n')).toStdString()
        << (QString::fromLocal8Bit(zubi.readAll()) + program.ErrorOutput()).toStdString();
    for (const char* answer : {"MAC='02AA00000021', name='Kitchen', DownloadMode=False",
                               "MAC='02AA00000022', name='Lounge', DownloadMode=True",
                               "MAC='02AA00000023', name='Garage', DownloadMode=False"}) {
        EXPECT_GE(IndexOf(log, QStringLiteral("Received discovery response, ") + QString::fromLatin1(answer)),
                  0)
            << answer;
    }
    // The window selected its first row once the list was filled.
    const int selected = IndexOf(log, clicked);
    EXPECT_GT(selected, IndexOf(log, listed));

    zubi.terminate();
    ASSERT_TRUE(zubi.waitForFinished(20000));
    EXPECT_EQ(zubi.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zubi.exitCode(), 0);
    EXPECT_EQ(VethSegment::HelperRefusals(program.ErrorOutput()), QString());
    log = program.StatusLog();
    EXPECT_GT(IndexOf(log, QStringLiteral("Stop driver service")), selected)
        << log.join(QLatin1Char('\n')).toStdString();
}
