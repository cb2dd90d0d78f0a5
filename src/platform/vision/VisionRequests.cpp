// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/VisionRequests.h"

#include "platform/vision/TesseractText.h"
#include "platform/vision/ZXingBarcodes.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace stillwick::vision {

std::vector<RecognizedText> RecognizedTextObservation::topCandidates(int count) const
{
    const auto taken = std::min<std::size_t>(std::max(count, 0), candidates.size());
    return {candidates.begin(), candidates.begin() + qsizetype(taken)};
}

ImageRequestHandler::ImageRequestHandler(QImage image) : m_image(std::move(image)) {}

void ImageRequestHandler::perform(RecognizeTextRequest* text, DetectBarcodesRequest* barcodes)
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        throw VisionError(QStringLiteral("The image could not be read."));

    // Codes are found on a thread of their own while the text is read.
    QFuture<std::vector<BarcodeObservation>> codes;
    if (barcodes) {
        const QImage image = m_image;
        codes = QtConcurrent::run([image] { return readBarcodes(image); });
    }
    std::exception_ptr failure;
    if (text) {
        try {
            text->results = readText(m_image, text->usesLanguageCorrection);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (barcodes)
        barcodes->results = codes.result();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace stillwick::vision
