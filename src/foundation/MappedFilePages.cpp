// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/MappedFilePages.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <vector>

#include <sys/mman.h>

namespace stillwick {
namespace {

struct Mapping {
    quintptr start = 0;
    quintptr end = 0;
    bool writable = true;
    QString path;
    qint64 residentKb = 0;
    // Pages of the process's own: written copies, and those swapped out.
    qint64 ownKb = 0;
};

// "7f34c4000000-7f34c5f76000 r-xp 00000000 08:01 1234   /usr/lib/libfoo.so"
bool parseHeader(const QByteArray& line, Mapping* mapping)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 5)
        return false;
    const qsizetype dash = fields[0].indexOf('-');
    if (dash <= 0)
        return false;
    bool startOk = false;
    bool endOk = false;
    mapping->start = quintptr(fields[0].left(dash).toULongLong(&startOk, 16));
    mapping->end = quintptr(fields[0].mid(dash + 1).toULongLong(&endOk, 16));
    if (!startOk || !endOk || fields[1].size() < 4)
        return false;
    mapping->writable = fields[1][1] == 'w';
    // The path may hold spaces: it is the rest of the line after the inode.
    mapping->path.clear();
    const qsizetype slash = line.indexOf(" /");
    if (slash >= 0)
        mapping->path = QString::fromLocal8Bit(line.mid(slash + 1).trimmed());
    mapping->residentKb = 0;
    mapping->ownKb = 0;
    return true;
}

// The kilobytes of a "Name:   123 kB" line.
qint64 kilobytes(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    return line.mid(colon + 1).trimmed().split(' ').first().toLongLong();
}

} // namespace

qint64 dropReadOnlyFilePages(const std::function<bool(QStringView path)>& matches)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    // Read whole before any page is given back: the list must describe the
    // mappings as they were.
    const QByteArray text = smaps.readAll();
    std::vector<Mapping> chosen;
    Mapping current;
    bool inMapping = false;
    auto finish = [&] {
        if (inMapping && !current.writable && current.ownKb == 0 && current.residentKb > 0 && !current.path.isEmpty()
            && matches(current.path))
            chosen.push_back(current);
    };
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        // Field lines start with a capitalised name; mapping lines with an
        // address in lower-case hexadecimal.
        const char first = line[0];
        if ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) {
            finish();
            inMapping = parseHeader(line, &current);
            continue;
        }
        if (!inMapping)
            continue;
        if (line.startsWith("Rss:")) {
            current.residentKb = kilobytes(line);
        } else if (line.startsWith("Anonymous:") || line.startsWith("Swap:")) {
            current.ownKb += kilobytes(line);
        } else if (line.startsWith("VmFlags:") && line.contains(" lo")) {
            // Locked in memory on purpose.
            inMapping = false;
        }
    }
    finish();

    qint64 dropped = 0;
    for (const Mapping& mapping : chosen) {
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0)
            dropped += mapping.residentKb;
    }
    return dropped;
}

} // namespace stillwick
