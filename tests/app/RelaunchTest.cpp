// SPDX-License-Identifier: GPL-3.0-or-later
// Relaunching: the new instance is started with the id of the old one and
// waits for it to end; the old one quits whether or not the start worked.
#include "app/Relaunch.h"
#include "foundation/Folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace stillwick;

namespace {

// Whether the process has ended (a zombie has).
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.at(line.lastIndexOf(')') + 2) == 'Z';
}

} // namespace

TEST(Relaunch, StartsTheProgramAsARelaunchAndQuitsThisInstance)
{
    QTemporaryDir dir(Folders::temporary() + QStringLiteral("/relaunch-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    const QString script = dir.filePath(QStringLiteral("app.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"$STILLWICK_RELAUNCHED_BY\" > \"" + QFile::encodeName(marker) + "\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTimer::singleShot(0, [&] { relaunchApp(script); });
    // Quits the event loop; the safety net ends a run that would hang.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    ASSERT_TRUE(test::waitUntil([&] { return QFile(marker).size() > 0; }));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
}

TEST(Relaunch, QuitsEvenWhenTheNewInstanceCannotStart)
{
    QTimer::singleShot(0, [] { relaunchApp(QStringLiteral("/nonexistent/stillwick-app")); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(Relaunch, TheNewInstanceWaitsForTheOldOneToEnd)
{
    QProcess old;
    old.start(QStringLiteral("sleep"), {QStringLiteral("0.4")});
    ASSERT_TRUE(old.waitForStarted());
    const qint64 pid = old.processId();
    qputenv("STILLWICK_RELAUNCHED_BY", QByteArray::number(pid));

    waitForRelaunchingInstance(std::chrono::seconds(20));
    EXPECT_TRUE(hasEnded(pid));
    // What this instance starts later is not a relaunch.
    EXPECT_FALSE(qEnvironmentVariableIsSet("STILLWICK_RELAUNCHED_BY"));
    old.waitForFinished();
}

TEST(Relaunch, WaitingEndsAtTheTimeLimitOrAtOnceWhenNotARelaunch)
{
    QProcess old;
    old.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(old.waitForStarted());
    qputenv("STILLWICK_RELAUNCHED_BY", QByteArray::number(old.processId()));
    waitForRelaunchingInstance(std::chrono::milliseconds(100));
    EXPECT_FALSE(hasEnded(old.processId())) << "gave up waiting, the old instance still runs";
    old.kill();
    old.waitForFinished();

    for (const QByteArray& value : {QByteArray(), QByteArray("garbage"), QByteArray("-4")}) {
        if (value.isNull())
            qunsetenv("STILLWICK_RELAUNCHED_BY");
        else
            qputenv("STILLWICK_RELAUNCHED_BY", value);
        waitForRelaunchingInstance(std::chrono::hours(1)); // returns at once, or the test times out
    }
}
