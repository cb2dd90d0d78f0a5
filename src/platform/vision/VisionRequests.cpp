// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/VisionRequests.h"

#include "platform/vision/TesseractEngines.h"
#include "platform/vision/TesseractText.h"
#include "platform/vision/ZXingBarcodes.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <malloc.h>

namespace stillwick::vision {

std::vector<RecognizedText> RecognizedTextObservation::topCandidates(int count) const
{
    const auto taken = std::min<std::size_t>(std::max(count, 0), candidates.size());
    return {candidates.begin(), candidates.begin() + qsizetype(taken)};
}

ImageRequestHandler::ImageRequestHandler(QImage image, Priority priority)
    : m_image(std::move(image)), m_priority(priority)
{
}

void ImageRequestHandler::perform(RecognizeTextRequest* text, DetectBarcodesRequest* barcodes)
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        throw VisionError(QStringLiteral("The image could not be read."));

    if (m_priority == Priority::background) {
        if (text)
            text->results = readText(m_image, text->usesLanguageCorrection, 1);
        if (barcodes)
            barcodes->results = readBarcodes(m_image);
        return;
    }

    // Codes are found on a thread of their own while the text is read.
    QFuture<std::vector<BarcodeObservation>> codes;
    if (barcodes) {
        const QImage image = m_image;
        codes = QtConcurrent::run([image] { return readBarcodes(image); });
    }
    std::exception_ptr failure;
    if (text) {
        try {
            text->results = readText(m_image, text->usesLanguageCorrection, TesseractEngines::shared().limit());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (barcodes)
        barcodes->results = codes.result();
    if (failure)
        std::rethrow_exception(failure);
}

void releaseIdleResources()
{
    TesseractEngines::shared().releaseIdleEngines();
    // Recognition frees much memory on the threads that read, in arenas of
    // their own that glibc keeps: give their free pages back.
    ::malloc_trim(0);
}

int startedEngineCount()
{
    return TesseractEngines::shared().startedCount();
}

} // namespace stillwick::vision
