// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ResidentMemory.h"

#include <QFile>

#include <malloc.h>

namespace stillwick::test {
namespace {

// A "VmRSS:" or "VmHWM:" line of the process's status, in kilobytes.
qint64 statusKb(const QString& process, const char* field)
{
    QFile status(process + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

ResidentMemory::ResidentMemory() : m_process(QStringLiteral("/proc/self"))
{
    // What earlier steps freed is given back first, so that it does not
    // count as ours.
    ::malloc_trim(0);
    start();
}

ResidentMemory::ResidentMemory(qint64 pid) : m_process(QStringLiteral("/proc/%1").arg(pid))
{
    start();
}

void ResidentMemory::start()
{
    // Writing 5 sets the peak back to the resident size now.
    QFile clear(m_process + QStringLiteral("/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    m_startKb = statusKb(m_process, "VmRSS:");
}

double ResidentMemory::peakGrowthMB() const
{
    return double(statusKb(m_process, "VmHWM:") - m_startKb) / 1024.0;
}

} // namespace stillwick::test
