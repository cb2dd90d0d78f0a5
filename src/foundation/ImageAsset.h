// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include <memory>

namespace stillwick {

// One picture held by reference: the payload of image annotations, the
// decoration's backdrop picture, the video export's background and pointer.
// An asset is an object with an identity, never a value: two assets holding
// equal pixels are still different, and every copy of an annotation shares the
// one asset of its picture. Hold it through `std::shared_ptr<const ImageAsset>`,
// whose comparison and hash are by identity; the last owner releases the
// picture.
class ImageAsset final {
public:
    explicit ImageAsset(QImage image);

    ImageAsset(const ImageAsset&) = delete;
    ImageAsset& operator=(const ImageAsset&) = delete;

    static std::shared_ptr<const ImageAsset> make(QImage image);

    const QImage& image() const { return m_image; }

private:
    const QImage m_image;
};

using ImageAssetRef = std::shared_ptr<const ImageAsset>;

} // namespace stillwick
