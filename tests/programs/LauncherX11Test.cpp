// SPDX-License-Identifier: GPL-3.0-or-later
// A second start of stillwick-app without links, while the session's
// Stillwick holds its name on the bus: it says so in a plain sentence and
// leaves, starting nothing.
#include "foundation/Folders.h"
#include "support/BuildPaths.h"

#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

using namespace stillwick;

TEST(LauncherX11, ASecondStartSaysStillwickIsAlreadyRunningAndLeaves)
{
    // The running instance's name, held by this test on the session's bus.
    QDBusConnection running = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("running"));
    ASSERT_TRUE(running.isConnected());
    ASSERT_TRUE(running.registerService(Folders::appId()));

    QProcess second;
    second.start(stillwick::test::binaryPath("stillwick-app"), {});
    if (!second.waitForFinished(10000)) {
        // It became the app instead: end it, it is a failure.
        second.kill();
        second.waitForFinished();
        FAIL() << "the second start did not leave";
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()), QStringLiteral("Stillwick is already running.\n"));
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()), QString());

    running.unregisterService(Folders::appId());
    QDBusConnection::disconnectFromBus(QStringLiteral("running"));
}
