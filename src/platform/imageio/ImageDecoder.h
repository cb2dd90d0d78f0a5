// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace stillwick {

// Reads the still images the system writes: HEIC through libheif, everything
// else (PNG, JPEG, GIF, …) through Qt's image readers. The format is told by
// the content, not by the file name.
class ImageDecoder {
public:
    // A null image when the file cannot be read or decoded.
    static QImage read(const QString& path);
    static QImage decode(const QByteArray& data);
};

} // namespace stillwick
