// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ChildRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace stillwick::test {

namespace {
// Runs programs to their end under a time limit, and runs the current gtest test again in a child
// process, bounded in time and memory, as another user or in its own mount namespace. The child is
// this same test program filtered to the one test, and this variable in its environment tells it
// that it is the child. The rerun functions return true when the child has done the test, so the
// caller should then return, and false when the body should run here.
constexpr char kChildVariable[] = "STILLWICK_TEST_CHILD_RUN";
} // namespace

// The caller may prepare `process` first, with an environment for example. On a timeout, or when
// the program can't start, the result keeps its initial values and no output is read.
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
    // A crash has no meaningful exit code, so it is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

namespace {

// Starts the current test in `child`, through `prefix` when one is given.
void startThisTest(QProcess& child, const QStringList& prefix)
{
    // Null outside a running test, so these functions must be called from within a test's body.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    // The child makes its own private folders; ours are not its user's.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The prefix's first entry is the program to start and the rest come before our own path;
    // mid(1) of an empty prefix is just empty.
    QStringList arguments = prefix.mid(1);
    arguments << QCoreApplication::applicationFilePath() << filter;
    if (prefix.isEmpty())
        child.start(arguments.takeFirst(), arguments);
    else
        child.start(prefix.first(), arguments);
}

// The "VmHWM:" line of a process's status (its highest resident size), in
// megabytes; -1 when the process is gone.
double peakResidentMB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmHWM: 204800 kB" leaves "204800 kB" after the label, and 204800 / 1024 gives 200 MB.
        if (line.startsWith("VmHWM:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    }
    return -1;
}

} // namespace

BoundedRun runThisTestBounded(int timeoutMs, double memoryLimitMB)
{
    QProcess child;
    startThisTest(child, {});
    BoundedRun run;
    // A child caught in a loop may print without end: its first and last
    // words are kept.
    constexpr qsizetype kept = 8192;
    QByteArray head;
    QByteArray tail;
    qint64 dropped = 0;
    const auto keep = [&] {
        QByteArray bytes = child.readAll();
        // The head fills first and the rest goes to the tail. A first read of 10000 bytes puts
        // 8192 in the head and 1808 in the tail; 8000 more make the tail 9808, so 1616 are
        // dropped.
        const qsizetype toHead = std::min(bytes.size(), kept - head.size());
        head += bytes.left(toHead);
        tail += bytes.mid(toHead);
        dropped += std::max<qsizetype>(tail.size() - kept, 0);
        tail = tail.right(kept);
    };
    QElapsedTimer timer;
    timer.start();
    // Each turn waits up to 20 ms, then drains the output so that the child can't block on a full
    // pipe.
    while (!child.waitForFinished(20)) {
        keep();
        // waitForFinished() also returns false when the child is no longer running, so without
        // this the loop would go on until the time limit.
        if (child.state() == QProcess::NotRunning)
            break;
        // The kernel keeps the highest value itself, so a short peak between two turns still
        // counts; the -1 of a vanished process changes nothing.
        run.peakMB = std::max(run.peakMB, peakResidentMB(child.processId()));
        run.outOfMemory = run.peakMB > memoryLimitMB;
        run.outOfTime = timer.elapsed() > timeoutMs;
        if (run.outOfMemory || run.outOfTime) {
            child.kill();
            child.waitForFinished();
            break;
        }
    }
    // Picks up what was printed between the last turn and the end.
    keep();
    run.output = QString::fromUtf8(head);
    if (dropped > 0)
        run.output += QStringLiteral("\n[… %1 bytes …]\n").arg(dropped);
    run.output += QString::fromUtf8(tail);
    // A killed or crashed child leaves exitCode at its initial value.
    if (child.exitStatus() == QProcess::NormalExit)
        run.exitCode = child.exitCode();
    return run;
}

ChildRun runThisTestUnder(const QStringList& prefix)
{
    QProcess child;
    startThisTest(child, prefix);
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
    // The closing "--" ends setpriv's own options, so the test program and its filter can follow
    // directly.
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

bool rerunAsNobodyWhenRoot()
{
    // The child runs as user 65534, gets false here and goes on into the test's body.
    if (::geteuid() != 0)
        return false;
    const ChildRun child = runThisTestUnder(asNobody());
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // Exit code 0 is not enough: a filter that matches nothing, or a skipped test, also ends with
    // 0 but reports no passed test.
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    return true;
}

bool rerunInMountNamespace()
{
    // The user id can't tell the child apart here, since --map-root-user makes it root in its
    // namespace; the variable does.
    if (isChildRun())
        return false;
    const ChildRun child = runThisTestUnder({QStringLiteral("unshare"), QStringLiteral("--map-root-user"),
                                             QStringLiteral("--mount"), QStringLiteral("--")});
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    return true;
}

} // namespace stillwick::test
