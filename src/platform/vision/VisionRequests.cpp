// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/VisionRequests.h"

#include "foundation/HeapMemory.h"
#include "platform/vision/OpenCvFaces.h"
#include "platform/vision/TesseractEngines.h"
#include "platform/vision/TesseractText.h"
#include "platform/vision/ZXingBarcodes.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace stillwick::vision {
namespace {

LineFinding lineFinding(const RecognizeTextRequest& request)
{
    return request.findsColumns ? LineFinding::columns : LineFinding::inkRuns;
}

} // namespace

std::vector<RecognizedText> RecognizedTextObservation::topCandidates(int count) const
{
    const auto taken = std::min<std::size_t>(std::max(count, 0), candidates.size());
    return {candidates.begin(), candidates.begin() + qsizetype(taken)};
}

std::optional<QRectF> RecognizedText::boundingBox(qsizetype start, qsizetype end) const
{
    if (start < 0 || end > string.size() || start > end || qsizetype(characterBoxes.size()) != string.size())
        return std::nullopt;
    QRectF united;
    for (qsizetype i = start; i < end; ++i) {
        const QRectF& box = characterBoxes[std::size_t(i)];
        if (!box.isEmpty())
            united = united.isEmpty() ? box : united.united(box);
    }
    if (united.isEmpty())
        return std::nullopt;
    return united;
}

ImageRequestHandler::ImageRequestHandler(QImage image, Priority priority)
    : m_image(std::move(image)), m_priority(priority)
{
}

void ImageRequestHandler::perform(RecognizeTextRequest* text, DetectBarcodesRequest* barcodes,
                                  DetectFaceRectanglesRequest* faces)
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        throw VisionError(QStringLiteral("The image could not be read."));

    if (m_priority == Priority::background) {
        if (text)
            text->results = readText(m_image, text->usesLanguageCorrection, 1, lineFinding(*text));
        if (barcodes)
            barcodes->results = readBarcodes(m_image);
        if (faces)
            faces->results = detectFaces(m_image);
        return;
    }

    // Codes and faces are found on threads of their own while the text is
    // read. Their engines' errors travel beside the results.
    struct FaceOutcome {
        std::vector<FaceObservation> results;
        std::exception_ptr error;
    };
    QFuture<std::vector<BarcodeObservation>> codes;
    if (barcodes) {
        const QImage image = m_image;
        codes = QtConcurrent::run([image] { return readBarcodes(image); });
    }
    QFuture<FaceOutcome> faceWork;
    if (faces) {
        const QImage image = m_image;
        faceWork = QtConcurrent::run([image] {
            FaceOutcome outcome;
            try {
                outcome.results = detectFaces(image);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    }
    std::exception_ptr failure;
    if (text) {
        try {
            text->results =
                readText(m_image, text->usesLanguageCorrection, TesseractEngines::shared().limit(), lineFinding(*text));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (barcodes)
        barcodes->results = codes.result();
    if (faces) {
        FaceOutcome outcome = faceWork.result();
        faces->results = std::move(outcome.results);
        if (!failure)
            failure = outcome.error;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void releaseIdleResources()
{
    TesseractEngines::shared().releaseIdleEngines();
    forgetReadings();
    releaseFaceDetector();
    // Recognition frees much memory on the threads that read, in arenas of
    // their own that glibc keeps: give their free pages back.
    returnFreedHeap();
}

int startedEngineCount()
{
    return TesseractEngines::shared().startedCount();
}

} // namespace stillwick::vision
