// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

namespace stillwick {

// Keeps a second Stillwick off the same home folder. The bus name keeps one
// instance per session, but a second session of the same user (another
// display, or none with a bus of its own) has a bus of its own, and two
// instances would each write history.json and the settings over the other's.
// An exclusive lock on a file in the data folder, held while the process
// lives, closes that gap: the system drops it when the process ends, even
// on a crash.
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // <data folder>/local.stillwick.Stillwick/instance.lock
    static QString defaultPath();

    // Takes the lock, without waiting. Nothing when another process holds it
    // or the file cannot be made; `problem` then says so in a sentence for
    // the user.
    static std::unique_ptr<InstanceLock> acquire(const QString& path, QString* problem);

private:
    explicit InstanceLock(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor;
};

} // namespace stillwick
