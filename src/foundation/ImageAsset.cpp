// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/ImageAsset.h"

namespace stillwick {

// Moves the picture in, so that making a shared asset copies no pixels along the way.
ImageAsset::ImageAsset(QImage image) : m_image(std::move(image)) {}

std::shared_ptr<const ImageAsset> ImageAsset::make(QImage image)
{
    return std::make_shared<const ImageAsset>(std::move(image));
}

} // namespace stillwick
