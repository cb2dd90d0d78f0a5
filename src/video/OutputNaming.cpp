// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/OutputNaming.h"

#include "capture/CaptureStore.h"
#include "foundation/PartialFile.h"

namespace stillwick {

// Commits a finished export over the output itself or under a free name claimed during the commit,
// and turns a failed claim into PartialFile::CommitError, so callers have one error to catch.
QUrl putInPlace(PartialFile& partial, const QUrl& output, OutputNaming naming)
{
    if (naming == OutputNaming::replace) {
        partial.commit();
        return output;
    }
    try {
        return QUrl::fromLocalFile(partial.commit([&output](const QString& finished) {
            return CaptureStore::claimUniqueURL(finished, output).toLocalFile();
        }));
    } catch (const CaptureStore::FileError& error) {
        throw PartialFile::CommitError(error.description());
    }
}

} // namespace stillwick
