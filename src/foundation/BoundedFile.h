// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Reading a file that another program may have replaced by something else:
// only a regular file is read, and only up to a size. A named pipe would
// block the reader for ever, a device (a link to /dev/zero) would never end,
// and a huge file would keep the reader busy for as long as it takes.
namespace stillwick::BoundedFile {

struct Contents {
    enum class State {
        missing, // nothing at the path
        read, // `bytes` hold the whole file
        refused, // not a regular file, or larger than allowed: `problem` says which
        unreadable, // there, but it could not be read (permissions, I/O): `problem` says why
    };
    State state = State::missing;
    QByteArray bytes;
    QString problem;
};

// Whether a symbolic link at the path itself is followed, or refused as not
// the file asked for.
enum class Links { follow, refuse };

// Reads the file at `path` whole when it is a regular file of at most
// `maximumSize` bytes. Never blocks on what is not a regular file.
Contents read(const QString& path, qint64 maximumSize, Links links = Links::follow);

} // namespace stillwick::BoundedFile
