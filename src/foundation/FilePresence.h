// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

// Whether files we keep records of are still there. A file that cannot be
// seen is not always gone: its folder may be unreadable, or lie on a disk
// that is not mounted. Only a definite absence may cost a record.
namespace stillwick::FilePresence {

enum class Presence {
    present,
    // Definitely gone: its folder is there and readable, and says so.
    missing,
    // Nothing can be said: the folder cannot be read, is gone itself, or
    // lies on a disk that is not mounted. What refers to it is kept.
    unknown,
};

// The presence of each path, in order; folders are looked at once each.
std::vector<Presence> of(const std::vector<QString>& paths);

// The same, knowing which file system each of some folders was on when its
// files were recorded (folder → fileSystemOf then). A folder on another
// file system now, such as the empty folder left where a disk was mounted
// without the system being told of it, says nothing of those files.
std::vector<Presence> of(const std::vector<QString>& paths, const QHash<QString, QString>& fileSystems);

// The folder part of a path, as the folders above are named.
QString folderOf(const QString& path);

// Which file system holds `folder` now: where it is mounted, from what, of
// which type and which part of it. The same disk mounted at the same place
// again reads the same. Nothing when the folder cannot be looked at.
std::optional<QString> fileSystemOf(const QString& folder);

// Where the mount tables are read from (the system's when empty), for a
// test that stands in for a disk that is not mounted.
void setMountTablesForTesting(const QString& fstab, const QString& mounts);

} // namespace stillwick::FilePresence
