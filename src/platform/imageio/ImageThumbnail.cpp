// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imageio/ImageThumbnail.h"

#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <cmath>

namespace stillwick {

// Computes sizes that fit a box, and reads thumbnails through ImageSource, turning an
// ImageReadError into a null image.
QSize ImageThumbnail::fitting(QSize size, QSize box)
{
    if (size.isEmpty() || box.isEmpty())
        return {};
    const double scale = std::min({1.0, double(box.width()) / size.width(), double(box.height()) / size.height()});
    // A 1000x2 picture in a 100x100 box scales by 0.1: its height, 0.2, rounds to 0 and is raised
    // to 1.
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

QImage ImageThumbnail::read(const QString& path, QSize box)
{
    try {
        return ImageSource::open(path, ImageLimits::stills())->thumbnail(box);
    } catch (const ImageReadError&) {
        return {};
    }
}

} // namespace stillwick
