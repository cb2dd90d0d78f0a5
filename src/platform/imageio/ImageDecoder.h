// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/imageio/ImageSource.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace stillwick {

// Reads the still images the app opens, all through ImageSource within
// ImageLimits::stills(): HEIC through libheif, PNG through our parallel
// reader (which hands PNGs of other writers to Qt), everything else (JPEG,
// GIF, …) through Qt's image readers. The format is told by the content,
// not by the file name. Blocking: call it off the GUI thread.
class ImageDecoder {
public:
    // The picture. Throws ImageReadError: unreadable, or too large (the file,
    // or the pixels its header declares, checked before decoding).
    static QImage load(const QString& path);
    // The same, a null image for any failure (the reason is logged).
    static QImage read(const QString& path);
    // A picture held in memory, within the same limit of pixels; null when
    // it does not decode or is too large.
    static QImage decode(const QByteArray& data);
    // Whether the file looks like a picture one of the readers takes (by its
    // first bytes; nothing is decoded, and nothing else is read). Never
    // blocks on what is not a regular file.
    static bool canRead(const QString& path);
};

} // namespace stillwick
