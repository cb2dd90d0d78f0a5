// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/UnwritableFolder.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace stillwick::test {

namespace {

// Switches a folder between refusing and accepting new entries, through the inode's immutable flag
// for root and permission bits for other users.
bool setImmutable(const QString& folder, bool immutable)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // SETFLAGS replaces the whole set, so the flags just read are kept and one bit changed.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

bool makeUnwritable(const QString& folder)
{
    if (::geteuid() == 0)
        return setImmutable(folder, true);
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
}

void makeWritable(const QString& folder)
{
    // The flag goes first: permissions of an immutable folder cannot be changed, even by root.
    if (::geteuid() == 0)
        setImmutable(folder, false);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace stillwick::test
