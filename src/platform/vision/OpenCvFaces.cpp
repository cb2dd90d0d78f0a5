// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/OpenCvFaces.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <memory>
#include <mutex>

namespace stillwick::vision {
namespace {

// Faces are large next to the cascade's 20-pixel window, so a copy of this
// size still shows every face worth hiding while the search stays short.
constexpr int kLongestSide = 1600;
// Smaller faces than this, in the searched copy, are too small to recognise
// anyone by and are mostly icons and letters that look like faces.
constexpr int kSmallestFace = 24;
// Each search scale is this much larger than the one before: still finds
// every frontal face, at half the time of finer steps on text-heavy screens.
constexpr double kScaleStep = 1.2;

// The classifier is loaded when first needed (about 30 ms) and searched
// under a lock: its search is not documented as safe from several threads.
// It keeps the buffers of its last search (34 MB after a 4K screen), so it
// is let go with the other engines when recognition has been idle a while.
struct Classifier {
    std::mutex mutex;
    std::unique_ptr<cv::CascadeClassifier> cascade;
};

Classifier& classifier()
{
    static auto* shared = new Classifier;
    return *shared;
}

// The loaded classifier; throws when its data cannot be loaded. Call with
// the lock held.
cv::CascadeClassifier& loadedCascade(Classifier& shared)
{
    if (!shared.cascade) {
        // OpenCV looks in its own installed data folder (share/opencv4 next
        // to the library), where opencv-data puts the cascades.
        const std::string path = cv::samples::findFile("haarcascades/haarcascade_frontalface_alt2.xml", false, true);
        auto cascade = std::make_unique<cv::CascadeClassifier>();
        if (path.empty() || !cascade->load(path))
            throw VisionError(QStringLiteral("The face detector could not be started."));
        shared.cascade = std::move(cascade);
    }
    return *shared.cascade;
}

} // namespace

void releaseFaceDetector()
{
    Classifier& shared = classifier();
    // A search under way keeps it: the caller (on the main thread) does not
    // wait for one.
    std::unique_lock lock(shared.mutex, std::try_to_lock);
    if (lock.owns_lock())
        shared.cascade.reset();
}

std::vector<FaceObservation> detectFaces(const QImage& image)
{
    Classifier& shared = classifier();
    {
        std::lock_guard lock(shared.mutex);
        loadedCascade(shared);
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};

    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat whole(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                        std::size_t(grey.bytesPerLine()));
    cv::Mat searched;
    const int longest = std::max(grey.width(), grey.height());
    if (longest > kLongestSide) {
        const double scale = double(kLongestSide) / longest;
        const cv::Size size(std::max(1, int(grey.width() * scale)), std::max(1, int(grey.height() * scale)));
        cv::resize(whole, searched, size, 0, 0, cv::INTER_AREA);
    } else {
        searched = whole;
    }

    std::vector<cv::Rect> found;
    {
        std::lock_guard lock(shared.mutex);
        loadedCascade(shared).detectMultiScale(searched, found, kScaleStep, 4, 0,
                                               cv::Size(kSmallestFace, kSmallestFace));
    }

    // Normalised with the origin at the bottom-left, like every vision box.
    const double width = searched.cols;
    const double height = searched.rows;
    std::vector<FaceObservation> faces;
    faces.reserve(found.size());
    for (const cv::Rect& face : found) {
        faces.push_back({QRectF(face.x / width, (height - (face.y + face.height)) / height, face.width / width,
                                face.height / height)});
    }
    return faces;
}

} // namespace stillwick::vision
