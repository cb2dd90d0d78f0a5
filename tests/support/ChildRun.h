// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace stillwick::test {

// Runs the current test once more in a child process started through
// `prefix` (for example setpriv as another user, or unshare in namespaces of
// its own), for the parts of a test that need other rights than this
// process has. In the child, isChildRun() is true.
struct ChildRun {
    int exitCode = -1;
    QString output;
};
ChildRun runThisTestUnder(const QStringList& prefix);
bool isChildRun();

// Runs the current test once more in a child process, as above, and ends it
// once it has run `timeoutMs` or its resident memory has passed
// `memoryLimitMB`: for a test whose fault is a loop that never returns to
// the event loop, where no wait inside the test could end it.
struct BoundedRun {
    int exitCode = -1;
    QString output;
    bool outOfTime = false;
    bool outOfMemory = false;
    // The child's resident memory at its highest, as last seen.
    double peakMB = 0;
};
BoundedRun runThisTestBounded(int timeoutMs, double memoryLimitMB);

// How a program run to its end went: its exit status (-1 when it crashed or
// was killed after the time-out), what it printed and how long it took.
struct ScriptRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 milliseconds = 0;
};
// Starts `program` in `process`, set up by the caller (environment, folder),
// and waits for its end; one still running after `timeoutMs` is killed.
ScriptRun runToEnd(QProcess& process, const QString& program, const QStringList& arguments, int timeoutMs);

// The prefix that runs a program as the unprivileged user "nobody".
QStringList asNobody();

// Root can read every folder, whatever its mode. Run as root, runs the
// current test once more as "nobody", expects it to pass there, and returns
// true: the caller then returns. Returns false in any other process.
bool rerunAsNobodyWhenRoot();

// Unless this is that child already, runs the current test once more in a
// mount namespace of its own, as root of a user namespace of its own (where
// it may mount a small file system), expects it to pass there, and returns
// true: the caller then returns.
bool rerunInMountNamespace();

} // namespace stillwick::test
