// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace stillwick {

// A PNG reader that takes apart what PngEncoder writes on all cores: its
// strips are independent deflate streams joined at full-flush points, so each
// can be inflated on its own thread; the Adler-32 of the whole stream checks
// the result. Other writers' 8-bit RGB and RGBA files without interlacing
// and without colour chunks are read here too, their stream inflated on one
// thread while another undoes the rows' filters. Any other PNG, and any other
// picture format, is read by Qt's readers. The picture's size is read from
// its header first: one of more than `maxPixels` pixels is refused before
// anything is allocated, and whatever its data holds, reading it takes no
// more memory than the picture it declares: its raw rows and the picture.
class PngDecoder {
public:
    // RGB32 for opaque PNGs, ARGB32 for those with alpha (as Qt's reader
    // gives them); whatever Qt's reader gives for other files. Null when the
    // data cannot be decoded or the picture is too large.
    static QImage decode(const QByteArray& data, qint64 maxPixels);
    // Only a file laid out as PngEncoder writes it, read on all cores; null
    // for any other. decode() tries it first.
    static QImage decodeStrips(const QByteArray& data, qint64 maxPixels);
};

} // namespace stillwick
