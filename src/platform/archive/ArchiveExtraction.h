// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

namespace stillwick::archive {

// Why an archive could not be unpacked, in words that follow "Couldn't
// unpack the update: ".
class ExtractionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The room the entries of the archive at `archivePath` take once unpacked
// on a file system of `blockSize`-byte blocks: each file's size rounded up
// to whole blocks, and a block for every other entry. Reads every entry
// whole: throws ExtractionError when the archive can't be read, and "the
// archive is damaged." when an entry holds another amount than it states,
// fails its checksum or doesn't decompress. Safe on any thread.
qint64 unpackedSize(const QString& archivePath, qint64 blockSize);

// Unpacks the archive at `archivePath` (zip, tar with any common
// compression) into the existing folder `destination`, keeping the entries'
// permission bits but not their owners. Refuses the whole archive, before or
// while writing, when an entry would land outside `destination`: an absolute
// name, a ".." component, a link whose target is absolute or climbs out
// (also by way of other links in the unpacked tree), a path through a
// symbolic link, or a device, pipe or socket. A file that cannot be written
// whole (a disk out of room or inodes: "the disk is full.") fails it too, as
// does an entry that is damaged as unpackedSize() tells; no file is written
// past what its entry holds and states, nor padded to it. Throws
// ExtractionError; what was written before the refusal stays inside
// `destination`. Safe on any thread.
void extractArchive(const QString& archivePath, const QString& destination);

} // namespace stillwick::archive
