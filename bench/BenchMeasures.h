// SPDX-License-Identifier: GPL-3.0-or-later
// What several benches measure the same way.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

#include <unistd.h>

namespace stillwick::bench {

// CPU seconds a running process has used so far (all its threads).
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": utime and stime are the 14th and 15th fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Counts the paint events that reach the widgets it is installed on.
class PaintWatch : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace stillwick::bench
