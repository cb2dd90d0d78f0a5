// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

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

// Where the mount tables are read from (the system's when empty), for a
// test that stands in for a disk that is not mounted.
void setMountTablesForTesting(const QString& fstab, const QString& mounts);

} // namespace stillwick::FilePresence
