// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace stillwick::test {

// How much memory this process holds, as the system counts it: what a
// memory cap in a session would kill it for.
class ResidentMemory {
public:
    // Starts measuring: the peak is set back to what is resident now.
    ResidentMemory();
    // The same for another process of the user's (the app under test).
    explicit ResidentMemory(qint64 pid);
    // The highest resident size since the start, less what was resident
    // at the start, in megabytes.
    double peakGrowthMB() const;

private:
    void start();

    QString m_process;
    qint64 m_startKb = 0;
};

} // namespace stillwick::test
