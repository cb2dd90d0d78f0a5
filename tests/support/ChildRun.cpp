// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ChildRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace stillwick::test {

namespace {
constexpr char kChildVariable[] = "STILLWICK_TEST_CHILD_RUN";
} // namespace

ScriptRun runToEnd(QProcess& process, const QString& program, const QStringList& arguments, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    ScriptRun result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.milliseconds = timer.elapsed();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

ChildRun runThisTestUnder(const QStringList& prefix)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    // The child makes its own private folders; ours are not its user's.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = prefix.mid(1);
    arguments << QCoreApplication::applicationFilePath() << filter;
    child.start(prefix.first(), arguments);
    ChildRun run;
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromUtf8(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit)
        run.exitCode = child.exitCode();
    return run;
}

bool isChildRun()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

QStringList asNobody()
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

bool rerunAsNobodyWhenRoot()
{
    if (::geteuid() != 0)
        return false;
    const ChildRun child = runThisTestUnder(asNobody());
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    return true;
}

bool rerunInMountNamespace()
{
    if (isChildRun())
        return false;
    const ChildRun child = runThisTestUnder({QStringLiteral("unshare"), QStringLiteral("--map-root-user"),
                                             QStringLiteral("--mount"), QStringLiteral("--")});
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    return true;
}

} // namespace stillwick::test
