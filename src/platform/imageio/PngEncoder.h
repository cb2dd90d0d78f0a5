// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

class QIODevice;

namespace stillwick {

// A PNG writer built for speed on screen-sized images. The rows are cut into
// one strip per core; each strip is deflated on its own thread (zlib level 3,
// no row filter) and the pieces are joined into one zlib stream with flush
// points and a combined Adler-32, inside a single IDAT chunk. The result is an
// ordinary 8-bit RGB or RGBA PNG that every reader opens; it is about as small
// as a default-level writer's output for screenshots, in a fraction of the time.
class PngEncoder {
public:
    // Writes `image` to `device`. Images with an alpha channel are written as
    // RGBA (straight alpha), others as RGB. Returns false for a null image or
    // when compressing or writing fails; the device may then hold a part.
    static bool write(const QImage& image, QIODevice& device);

    // The whole file in memory; empty on failure.
    static QByteArray encode(const QImage& image);
};

} // namespace stillwick
