// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace stillwick {

// Reads the still images the system writes: HEIC through libheif, PNG
// through our parallel reader (which hands PNGs of other writers to Qt),
// everything else (JPEG, GIF, …) through Qt's image readers. The format is
// told by the content, not by the file name.
class ImageDecoder {
public:
    // A null image when the file cannot be read or decoded.
    static QImage read(const QString& path);
    static QImage decode(const QByteArray& data);
    // Whether the file looks like a picture one of the readers takes (by its
    // first bytes; nothing is decoded).
    static bool canRead(const QString& path);
};

} // namespace stillwick
