// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace stillwick {

// Baseline JPEG through libjpeg. JPEG has no transparency: an alpha channel is
// dropped as it is, so callers flatten transparent images first.
class JpegEncoder {
public:
    // `quality` is 0…100. Nothing for a null image or when the library fails.
    static std::optional<QByteArray> encode(const QImage& image, int quality);
};

} // namespace stillwick
