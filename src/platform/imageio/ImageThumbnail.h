// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace stillwick {

// Small pictures of still images for lists: PNG and JPEG decoded at the size
// asked for (JPEG in the decoder itself), HEIC through libheif (its stored
// thumbnail when that is large enough), the first frame of a GIF; a file
// over the limits of every still picture (ImageLimits::stills) gives none,
// whatever it holds besides. Safe on any thread.
class ImageThumbnail {
public:
    // The file's first picture, upright, scaled to fit `box` keeping its
    // shape (never enlarged). A null image when it cannot be read.
    static QImage read(const QString& path, QSize box);

    // `size` scaled down, keeping its shape, to fit into `box`; never up.
    // Sizes come out whole and at least 1 pixel.
    static QSize fitting(QSize size, QSize box);
};

} // namespace stillwick
