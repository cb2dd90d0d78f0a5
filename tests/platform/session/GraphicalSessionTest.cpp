// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BuildPaths.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Started where no desktop can be reached, the app explains and exits
// instead of letting the toolkit abort.
TEST(GraphicalSession, WithoutOneTheAppSaysSoAndFails)
{
    // Nothing listens on this display: no socket, and no TCP by default.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X4242")));
    struct Case {
        const char* display; // nullptr: not set
        QString message;
    };
    const Case cases[] = {
        {nullptr, QStringLiteral("no graphical session found (DISPLAY is not set).")},
        {":4242", QStringLiteral("can't open the display \":4242\" named by DISPLAY.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (c.display)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));

        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(stillwick::test::binaryPath("stillwick-app"), {});
        ASSERT_TRUE(app.waitForFinished(15000)) << app.errorString().toStdString();

        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "a clean exit, not a crash";
        EXPECT_EQ(app.exitCode(), 1);
        const QString message = QString::fromLocal8Bit(app.readAllStandardError());
        EXPECT_TRUE(message.startsWith(QStringLiteral("stillwick-app: ") + c.message)) << message.toStdString();
        EXPECT_TRUE(app.readAllStandardOutput().isEmpty());
    }
}
