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

// One line of the kernel's table of this process's mounts.
struct Mount {
    QString point;
    QString description;
};

// A field of the mount table, whose spaces, tabs, newlines and backslashes
// are written as octal escapes.
QString unescaped(const QByteArray& field)
{
    QByteArray plain;
    plain.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                plain.append(char(code));
                i += 3;
                continue;
            }
        }
        plain.append(field[i]);
    }
    return QFile::decodeName(plain);
}

std::vector<Mount> currentMounts()
{
    std::vector<Mount> mounts;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return mounts;
    // id, parent, device, root, mount point, options, optional fields up
    // to "-", then type, source and the file system's options. The device
    // number is left out: a network file system gets a new one at every
    // mount.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() < 6 || separator < 0 || separator + 2 >= fields.size())
            continue;
        const QString root = unescaped(fields[3]);
        const QString point = unescaped(fields[4]);
        const QString type = unescaped(fields[separator + 1]);
        const QString source = unescaped(fields[separator + 2]);
        mounts.push_back(
            Mount{point, type + QLatin1Char(' ') + source + QLatin1Char(' ') + root + QStringLiteral(" at ") + point});
    }
    return mounts;
}

std::optional<QString> fileSystemIn(const QString& folder, const std::vector<Mount>& mounts)
{
    const QString at = QFileInfo(folder).canonicalFilePath();
    if (at.isEmpty())
        return std::nullopt;
    // The deepest mount point above it; of several at one place the last,
    // which covers the others.
    const Mount* holder = nullptr;
    for (const Mount& mount : mounts) {
        const bool above = mount.point == QLatin1String("/") || at == mount.point
            || (at.startsWith(mount.point) && at.at(mount.point.size()) == QLatin1Char('/'));
        if (above && (!holder || mount.point.size() >= holder->point.size()))
            holder = &mount;
    }
    if (!holder)
        return std::nullopt;
    return holder->description;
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

} // namespace

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<QString> fileSystemOf(const QString& folder)
{
    return fileSystemIn(folder, currentMounts());
}

std::vector<Presence> of(const std::vector<QString>& paths)
{
    return of(paths, {});
}

std::vector<Presence> of(const std::vector<QString>& paths, const QHash<QString, QString>& fileSystems)
{
    if (paths.empty())
        return {};
    // Each folder once, however many of the files it holds.
    QHash<QString, bool> folders;
    const QSet<QString> unmounted = unmountedPoints();
    std::optional<std::vector<Mount>> mounts;
    const auto tellableFolder = [&](const QString& folder) {
        if (!canTellAbsence(folder, unmounted))
            return false;
        const auto remembered = fileSystems.constFind(folder);
        if (remembered == fileSystems.cend())
            return true;
        if (!mounts)
            mounts = currentMounts();
        return fileSystemIn(folder, *mounts) == *remembered;
    };
    std::vector<char> tellable(paths.size(), 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString folder = folderOf(paths[i]);
        auto it = folders.constFind(folder);
        if (it == folders.cend())
            it = folders.insert(folder, tellableFolder(folder));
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
