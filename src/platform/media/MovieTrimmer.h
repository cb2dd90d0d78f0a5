// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"

#include <QString>

#include <functional>

namespace stillwick::media {

// Writes a stretch of a movie as a new MPEG-4 movie. The pictures are
// encoded again in the source's own family (H.264 with libx264, HEVC with
// libx265 tagged "hvc1"), and the sound is encoded again as AAC from the
// same stretch, so the cut falls on the requested picture rather than on
// the key frame before it.
class MovieTrimmer {
public:
    // Fractions 0…1 of the stretch written so far; called on the trimming
    // thread.
    using Progress = std::function<void(double fraction)>;

    // The part from `start` to `end` seconds of `source` into `output`,
    // replacing a file there. Throws MediaError, or CancelledError once
    // `cancel` is cancelled; what a failed run left at `output` is the
    // caller's to remove. Blocks: run it off the main thread.
    static void trim(const QString& source, const QString& output, double start, double end,
                     const Progress& progress = {}, const CancellationToken& cancel = CancellationToken());

    // Whether the movie's first video track is HEVC. Throws MediaError when
    // the file cannot be read.
    static bool isHEVC(const QString& path);
};

} // namespace stillwick::media
