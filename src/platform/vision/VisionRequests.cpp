// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/VisionRequests.h"

#include "foundation/Async.h"
#include "foundation/BackgroundPool.h"
#include "foundation/HeapMemory.h"
#include "foundation/Log.h"
#include "foundation/MappedFilePages.h"
#include "platform/vision/OpenCvFaces.h"
#include "platform/vision/TesseractEngines.h"
#include "platform/vision/TesseractText.h"
#include "platform/vision/ZXingBarcodes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace stillwick::vision {
namespace {

// Engines and what they hold are large: once nothing has been read for this
// long, they go (the next reading starts them again).
constexpr std::chrono::milliseconds kReleaseAfter(15000);
// Idle pool threads end after 30 s, and only then give the heap back the
// blocks each keeps for reuse: it is trimmed once more after that.
constexpr std::chrono::seconds kTrimAgainAfter(35);

std::atomic<int> g_readings{0};

void releaseWhenIdle()
{
    if (g_readings.load() != 0)
        return;
    // Ending the engines and trimming the heap take a good part of a second:
    // not on the GUI thread.
    backgroundPool().start(&releaseIdleResources);
    QTimer::singleShot(kTrimAgainAfter, QCoreApplication::instance(), [] {
        if (g_readings.load() == 0)
            backgroundPool().start(&returnFreedHeap);
    });
}

// Restarts the countdown to the release, on the main thread.
void scheduleRelease()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [] {
            static QTimer* timer = [] {
                auto* made = new QTimer(QCoreApplication::instance());
                made->setSingleShot(true);
                QObject::connect(made, &QTimer::timeout, &releaseWhenIdle);
                return made;
            }();
            timer->start(kReleaseAfter);
        },
        Qt::QueuedConnection);
}

// Counts a reading that runs; the last one to end starts the countdown.
class Reading {
public:
    Reading()
    {
        if (++g_readings == 1)
            holdFreedHeap();
    }
    ~Reading()
    {
        if (--g_readings == 0)
            scheduleRelease();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

// The libraries that serve reading: the engines' own and those they bring in
// (a few, such as protobuf, also serve the phone-number matcher, which pulls
// back what it touches). Their code and tables stay resident after a reading until given
// back (about 15 MB after a screenshot has been read and searched for
// sensitive information).
bool isRecognitionLibrary(QStringView path)
{
    static const QLatin1StringView names[] = {
        QLatin1StringView("libtesseract."), QLatin1StringView("liblept"),     QLatin1StringView("libopencv_"),
        QLatin1StringView("libZXing."),     QLatin1StringView("libtbb"),      QLatin1StringView("libgomp."),
        QLatin1StringView("libprotobuf."),  QLatin1StringView("libarchive."), QLatin1StringView("libtiff."),
        QLatin1StringView("liblapack."),    QLatin1StringView("libblas."),    QLatin1StringView("libgfortran."),
        QLatin1StringView("libquadmath."),
    };
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    return std::any_of(std::begin(names), std::end(names),
                       [&](QLatin1StringView prefix) { return name.startsWith(prefix); });
}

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
    const Reading reading;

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
        codes = runInBackground([image] { return readBarcodes(image); });
    }
    QFuture<FaceOutcome> faceWork;
    if (faces) {
        const QImage image = m_image;
        faceWork = runInBackground([image] {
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
    QElapsedTimer timer;
    timer.start();
    TesseractEngines::shared().releaseIdleEngines();
    forgetReadings();
    releaseFaceDetector();
    // Recognition frees much memory on the threads that read, in arenas of
    // their own that glibc keeps: give their free pages back.
    returnFreedHeap();
    const qint64 pages = dropReadOnlyFilePages(isRecognitionLibrary);
    qCDebug(log::Vision, "Idle recognition released, %lld KB of library pages given back, in %lld ms", qlonglong(pages),
            qlonglong(timer.elapsed()));
}

int startedModelEngineCount()
{
    return TesseractEngines::shared().startedModelCount();
}

} // namespace stillwick::vision
