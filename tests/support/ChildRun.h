// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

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

// The prefix that runs a program as the unprivileged user "nobody".
QStringList asNobody();

// Root can read every folder, whatever its mode. Run as root, runs the
// current test once more as "nobody", expects it to pass there, and returns
// true: the caller then returns. Returns false in any other process.
bool rerunAsNobodyWhenRoot();

} // namespace stillwick::test
