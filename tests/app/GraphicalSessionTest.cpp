// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Starts the built app as a child process with the variables that point to a display or a Qt
// platform removed, and expects a normal exit with a non-zero code, a message on standard error
// and nothing on standard output.
TEST(GraphicalSession, WithoutOneTheAppSaysSoAndFails)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // An inherited platform such as offscreen would let Qt start without a display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(STILLWICK_BINARY_DIR "/stillwick-app"), {});
    ASSERT_TRUE(app.waitForFinished(15000)) << app.errorString().toStdString();

    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "a clean exit, not a crash";
    EXPECT_NE(app.exitCode(), 0);
    const QString message = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_TRUE(message.contains(QStringLiteral("no graphical session"))) << message.toStdString();
    EXPECT_TRUE(app.readAllStandardOutput().isEmpty());
}
