// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/ZXingBarcodes.h"

#include "platform/vision/PlaneBuffers.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace stillwick::vision {

std::vector<BarcodeObservation> readBarcodes(const QImage& image)
{
    // Format_RGB32 is B, G, R, X in memory on the little-endian machines we
    // run on; transparent parts count as black, as they are shown.
    const QImage pixels = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    // The reader searches the luminance: made here as it makes it, in memory
    // kept from earlier readings rather than in fresh memory of its own.
    QImage luminance = PlaneBuffers::shared().image(pixels.size());
    if (!luminance.isNull()) {
        // The size is read once: QImage's accessors are calls, and this loop
        // runs for every pixel of the screen.
        const int width = pixels.width();
        const int height = pixels.height();
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            uchar* out = luminance.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = ZXing::RGBToLum(unsigned(qRed(row[x])), unsigned(qGreen(row[x])), unsigned(qBlue(row[x])));
        }
    }
    const ZXing::ImageView view = luminance.isNull()
        ? ZXing::ImageView(pixels.constBits(), pixels.width(), pixels.height(), ZXing::ImageFormat::BGRX,
                           int(pixels.bytesPerLine()))
        : ZXing::ImageView(luminance.constBits(), luminance.width(), luminance.height(), ZXing::ImageFormat::Lum,
                           int(luminance.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // Screens show codes at their own crisp pixels, large codes included:
    // the copies at a third and a ninth of the size that are searched again
    // for blurred photographs of codes find nothing more there, and cost
    // more than the search of the image itself (a 4K screen of text: 55
    // instead of 77 ms).
    hints.setTryDownscale(false);

    std::vector<BarcodeObservation> observations;
    const double width = pixels.width();
    const double height = pixels.height();
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        BarcodeObservation observation;
        int left = pixels.width(), top = pixels.height(), right = 0, bottom = 0;
        for (const auto& point : result.position()) {
            left = std::min(left, point.x);
            top = std::min(top, point.y);
            right = std::max(right, point.x);
            bottom = std::max(bottom, point.y);
        }
        if (right >= left && bottom >= top)
            observation.boundingBox =
                QRectF(left / width, (height - bottom) / height, (right - left) / width, (bottom - top) / height);
        observation.symbology = QString::fromStdString(ZXing::ToString(result.format()));
        const std::string text = result.text();
        if (!text.empty())
            observation.payloadStringValue = QString::fromUtf8(text.data(), qsizetype(text.size()));
        observations.push_back(std::move(observation));
    }
    return observations;
}

} // namespace stillwick::vision
