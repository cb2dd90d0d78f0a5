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

    // The primary image with its transformations applied, as RGBA8888 (or
    // RGB888 without alpha). A null image when the data cannot be decoded.
    static QImage decode(const QByteArray& data);

    // A picture of the primary image for a box of `box` pixels: the file's
    // own thumbnail when it covers the box, else the primary image itself.
    // The caller scales it down to the box, to the shape of `primarySize`
    // when given: the size of the primary image as shown, which a stored
    // thumbnail matches only to within a pixel. Null when nothing decodes.
    static QImage decodeThumbnail(const QByteArray& data, QSize box, QSize* primarySize = nullptr);
};

} // namespace stillwick
