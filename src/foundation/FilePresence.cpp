// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/FilePresence.h"

#include "foundation/ParallelSlices.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>

#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::FilePresence {
namespace {

QString& fstabPath()
{
    static QString path;
    return path;
}

QString& mountsPath()
{
    static QString path;
    return path;
}

QSet<QString> mountPoints(const QString& table)
{
    QSet<QString> points;
    FILE* file = ::setmntent(QFile::encodeName(table).constData(), "r");
    if (!file)
        return points;
    while (const mntent* entry = ::getmntent(file)) {
        const QString point = QFile::decodeName(entry->mnt_dir);
        if (point.startsWith(QLatin1Char('/')))
            points.insert(point.size() > 1 && point.endsWith(QLatin1Char('/')) ? point.chopped(1) : point);
    }
    ::endmntent(file);
    return points;
}

// Mount points the system is told to mount (fstab) that are not mounted now:
// their folder is there, empty, and says nothing of the disk's files.
QSet<QString> unmountedPoints()
{
    QSet<QString> expected = mountPoints(fstabPath().isEmpty() ? QStringLiteral("/etc/fstab") : fstabPath());
    if (expected.isEmpty())
        return expected;
    const QSet<QString> mounted =
        mountPoints(mountsPath().isEmpty() ? QStringLiteral("/proc/self/mounts") : mountsPath());
    expected.subtract(mounted);
    return expected;
}

bool liesOnUnmountedPoint(const QString& folder, const QSet<QString>& unmounted)
{
    if (unmounted.isEmpty())
        return false;
    QString at = QFileInfo(folder).canonicalFilePath();
    if (at.isEmpty())
        at = folder;
    for (;;) {
        if (unmounted.contains(at))
            return true;
        const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return unmounted.contains(QStringLiteral("/"));
        at.truncate(slash);
    }
}

// Whether an absent file in this folder is really gone.
bool canTellAbsence(const QString& folder, const QSet<QString>& unmounted)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (::access(native.constData(), R_OK | X_OK) != 0)
        return false;
    return !liesOnUnmountedPoint(folder, unmounted);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

std::vector<Presence> of(const std::vector<QString>& paths)
{
    if (paths.empty())
        return {};
    // Each folder once, however many of the files it holds.
    QHash<QString, bool> folders;
    const QSet<QString> unmounted = unmountedPoints();
    std::vector<char> tellable(paths.size(), 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString folder = folderOf(paths[i]);
        auto it = folders.constFind(folder);
        if (it == folders.cend())
            it = folders.insert(folder, canTellAbsence(folder, unmounted));
        tellable[i] = it.value();
    }
    std::vector<Presence> result(paths.size(), Presence::unknown);
    forEachSlice(paths.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            struct stat info {};
            if (::stat(QFile::encodeName(paths[i]).constData(), &info) == 0)
                result[i] = Presence::present;
            else if (errno == ENOENT && tellable[i])
                result[i] = Presence::missing;
        }
    });
    return result;
}

void setMountTablesForTesting(const QString& fstab, const QString& mounts)
{
    fstabPath() = fstab;
    mountsPath() = mounts;
}

} // namespace stillwick::FilePresence
