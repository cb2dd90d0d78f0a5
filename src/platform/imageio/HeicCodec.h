// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace stillwick {

// HEIC (HEVC in a HEIF container) through libheif. Encoding a screen-sized
// image takes about a second: call it off the main thread.
class HeicCodec {
public:
    // `quality` is 0…100. Images with an alpha channel keep it. A picture
    // larger than 512 pixels gets a thumbnail of 512 pixels stored beside it,
    // which lists of captures read instead of the whole picture. Nothing for
    // a null image or when no HEVC encoder is available.
    static std::optional<QByteArray> encode(const QImage& image, int quality);

    // Whether `data` starts like a HEIF file that libheif can read.
    static bool canDecode(const QByteArray& head);

    // What reading a HEIF file gave.
    struct Decoded {
        enum class Outcome { decoded, unreadable, tooLarge };
        Outcome outcome = Outcome::unreadable;
        // The primary image with its transformations applied, as RGBA8888
        // (or RGB888 without alpha), or a picture of it for a box (below).
        QImage image;
        // The size of the primary image as shown, once its header was read.
        QSize primarySize;
    };

    // Reads the HEIF file in `data`, or `size` bytes from `descriptor`
    // (through pread: only the boxes that are needed, never the whole file;
    // the descriptor stays the caller's). The primary image's size is read
    // from the header first: more than `maxPixels` pixels is tooLarge before
    // anything is decoded. Without a box, the primary image itself. With a
    // valid `box`, a picture for that box: the file's own thumbnail when it
    // covers the box, else the primary image; the caller scales it down to
    // the box, to the shape of `primarySize`, which a stored thumbnail
    // matches only to within a pixel. The limit holds for whatever is
    // decoded, thumbnails too.
    static Decoded read(const QByteArray& data, QSize box, qint64 maxPixels);
    static Decoded read(int descriptor, qint64 size, QSize box, qint64 maxPixels);

    // The primary image, or a null image when the data cannot be decoded or
    // holds more than `maxPixels` pixels.
    static QImage decode(const QByteArray& data, qint64 maxPixels);
};

} // namespace stillwick
