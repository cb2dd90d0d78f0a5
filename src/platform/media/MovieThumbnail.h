// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace stillwick::media {

// The first picture of a movie (MP4, MOV and what else FFmpeg reads), for
// lists of captures. Safe on any thread.
class MovieThumbnail {
public:
    // The first frame of the file's main video track, upright (the track's
    // rotation applied), at its display shape, scaled to fit `box` (never
    // enlarged). A null image when the file holds no decodable video.
    static QImage firstFrame(const QString& path, QSize box);
};

} // namespace stillwick::media
