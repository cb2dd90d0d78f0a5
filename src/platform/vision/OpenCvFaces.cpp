// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/OpenCvFaces.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <array>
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

// Where faces can be. A face worth hiding is a photograph or a video frame,
// whose every small square shows many shades, none of them most of it; text,
// window chrome and flat colour show their ground over most of a square, the
// ink, and a few pixels of the shades between at the edges of letters. The
// image is cut into cells; a cell is photo-like when at least kPhotoShades of
// sixteen equal ranges of brightness each hold kShadeShare of its pixels and
// none holds kGroundShare. Only around photo-like cells is a face searched
// for.
constexpr int kCellSide = 32;
constexpr int kPhotoShades = 4;
constexpr int kShadeShare = 25; // one pixel in 25: 4 %
constexpr int kGroundShare = 60; // per cent
// A face's smooth skin makes few shades in a cell of its own, but its eyes,
// mouth, hair and outline do: the searched area reaches this many cells past
// the photo-like ones, and a quarter of its own size further, so that the
// whole face lies inside it.
constexpr int kCellMargin = 2;
// Past this share of the image, it is searched whole: the areas would
// overlap more than they save.
constexpr double kWholeImageShare = 0.6;

// The classifier is loaded when first needed and searched under a lock: its
// search is not documented as safe from several threads. It keeps the
// buffers of its largest search so far (34 MB after a whole 4K screen):
// after a search that large it is let go with the other engines when
// recognition has been idle a while, and loaded again for the next search.
// After searches of a few photographs on a screen its buffers are small, and
// it stays.
constexpr qint64 kLargeSearch = 600 * 600;

struct Classifier {
    std::mutex mutex;
    std::unique_ptr<cv::CascadeClassifier> cascade;
    qint64 largestSearch = 0; // pixels of the searched copy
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

// Every other pixel of every other row is looked at: plenty for the shares
// of a cell's shades, at a quarter of the reading.
bool isPhotoLike(const QImage& image, const QRect& cell)
{
    std::array<int, 16> shades{};
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); y += 2) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = cell.left(); x <= cell.right(); x += 2) {
            const QRgb pixel = row[x];
            ++shades[std::size_t(qGray(pixel) >> 4)];
            ++count;
        }
    }
    const int needed = std::max(1, count / kShadeShare);
    const int ground = *std::max_element(shades.begin(), shades.end());
    return ground * 100 < kGroundShare * count
        && std::count_if(shades.begin(), shades.end(), [&](int pixels) { return pixels >= needed; }) >= kPhotoShades;
}

} // namespace

std::vector<QRect> faceSearchAreas(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    const QImage pixels = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int columns = (pixels.width() + kCellSide - 1) / kCellSide;
    const int rows = (pixels.height() + kCellSide - 1) / kCellSide;
    // Photo-like cells, grown by the margin: each run of them on a row of
    // cells, then runs that touch joined into areas.
    std::vector<char> photo(std::size_t(columns) * std::size_t(rows), 0);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QRect cell = QRect(column * kCellSide, row * kCellSide, kCellSide, kCellSide) & pixels.rect();
            if (!isPhotoLike(pixels, cell))
                continue;
            for (int r = std::max(0, row - kCellMargin); r <= std::min(rows - 1, row + kCellMargin); ++r) {
                for (int c = std::max(0, column - kCellMargin); c <= std::min(columns - 1, column + kCellMargin); ++c)
                    photo[std::size_t(r) * std::size_t(columns) + std::size_t(c)] = 1;
            }
        }
    }
    // Areas in cells, merged while any two overlap or touch.
    std::vector<QRect> areas;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns;) {
            if (!photo[std::size_t(row) * std::size_t(columns) + std::size_t(column)]) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < columns && photo[std::size_t(row) * std::size_t(columns) + std::size_t(column)])
                ++column;
            areas.emplace_back(start, row, column - start, 1);
        }
    }
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < areas.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < areas.size(); ++j) {
                if (areas[i].adjusted(0, 0, 1, 1).intersects(areas[j])) {
                    areas[i] = areas[i].united(areas[j]);
                    areas.erase(areas.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    std::vector<QRect> result;
    double covered = 0;
    for (const QRect& area : areas) {
        QRect inPixels(area.x() * kCellSide, area.y() * kCellSide, area.width() * kCellSide, area.height() * kCellSide);
        inPixels.adjust(-inPixels.width() / 4, -inPixels.height() / 4, inPixels.width() / 4, inPixels.height() / 4);
        inPixels &= pixels.rect();
        covered += double(inPixels.width()) * inPixels.height();
        result.push_back(inPixels);
    }
    if (covered > kWholeImageShare * double(pixels.width()) * pixels.height())
        return {pixels.rect()};
    return result;
}

void releaseFaceDetector()
{
    Classifier& shared = classifier();
    // A search under way keeps it: the caller (on the main thread) does not
    // wait for one.
    std::unique_lock lock(shared.mutex, std::try_to_lock);
    if (lock.owns_lock() && shared.largestSearch > kLargeSearch) {
        shared.cascade.reset();
        shared.largestSearch = 0;
    }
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

    // The searched copy is at most kLongestSide on its longer side; each area
    // is made grey and brought to that scale on its own.
    const QImage pixels = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int longest = std::max(pixels.width(), pixels.height());
    const double scale = longest > kLongestSide ? double(kLongestSide) / longest : 1.0;
    std::vector<QRect> found;
    for (const QRect& area : faceSearchAreas(pixels)) {
        // The area's own rows, without copying them, made grey.
        const QImage part = area == pixels.rect()
            ? pixels
            : QImage(pixels.constBits() + qsizetype(area.y()) * pixels.bytesPerLine() + qsizetype(area.x()) * 4,
                     area.width(), area.height(), pixels.bytesPerLine(), pixels.format());
        const QImage grey = part.convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat whole(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                            std::size_t(grey.bytesPerLine()));
        cv::Mat searched;
        if (scale < 1.0) {
            const cv::Size size(std::max(1, int(grey.width() * scale)), std::max(1, int(grey.height() * scale)));
            cv::resize(whole, searched, size, 0, 0, cv::INTER_AREA);
        } else {
            searched = whole;
        }
        if (searched.cols < kSmallestFace || searched.rows < kSmallestFace)
            continue;
        std::vector<cv::Rect> faces;
        {
            std::lock_guard lock(shared.mutex);
            loadedCascade(shared).detectMultiScale(searched, faces, kScaleStep, 4, 0,
                                                   cv::Size(kSmallestFace, kSmallestFace));
            shared.largestSearch = std::max(shared.largestSearch, qint64(searched.cols) * searched.rows);
        }
        // Back in the image's own pixels.
        const double toImage = double(grey.width()) / searched.cols;
        for (const cv::Rect& face : faces) {
            found.emplace_back(area.x() + int(face.x * toImage), area.y() + int(face.y * toImage),
                               int(face.width * toImage), int(face.height * toImage));
        }
    }

    // Normalised with the origin at the bottom-left, like every vision box.
    const double width = image.width();
    const double height = image.height();
    std::vector<FaceObservation> faces;
    faces.reserve(found.size());
    for (const QRect& face : found) {
        faces.push_back({QRectF(face.x() / width, (height - (face.y() + face.height())) / height, face.width() / width,
                                face.height() / height)});
    }
    return faces;
}

} // namespace stillwick::vision
