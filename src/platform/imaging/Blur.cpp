// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Blur.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

namespace stillwick::Blur {

namespace {

// Up to this deviation a true Gaussian kernel is cheap; past it the kernel
// grows to hundreds of taps, and three box passes of matched widths (whose
// repeated convolution converges on the Gaussian) cost the same at any size.
constexpr double kKernelLimit = 6.0;
// Past this many pixels of deviation per step of reduction, the picture is
// blurred at a fraction of its size: a wide blur keeps no detail that the
// smaller copy would lose, and a 2000 × 1200 area at σ 60 costs a few
// milliseconds instead of three full-size passes.
constexpr double kSigmaPerReduction = 12.0;

// Widths of three box filters whose sequence has the deviation `sigma`.
std::array<int, 3> boxWidths(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i)
        widths[size_t(i)] = i < lowerCount ? lower : upper;
    return widths;
}

bool supported(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

void boxPasses(cv::Mat& pixels, double sigma)
{
    cv::Mat scratch;
    for (const int width : boxWidths(sigma)) {
        cv::blur(pixels, scratch, cv::Size(width, width), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        scratch.copyTo(pixels);
    }
}

void blurSmall(cv::Mat& pixels, double sigma)
{
    if (sigma <= kKernelLimit)
        cv::GaussianBlur(pixels, pixels, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    else
        boxPasses(pixels, sigma);
}

} // namespace

void gaussian(QImage& image, double sigma)
{
    if (image.isNull() || !(sigma > 0))
        return;
    if (!supported(image.format()))
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int channels = image.depth() == 8 ? 1 : 4;
    // bits() detaches, so a shared copy elsewhere stays as it was.
    cv::Mat pixels(image.height(), image.width(), CV_MAKETYPE(CV_8U, channels), image.bits(),
                   size_t(image.bytesPerLine()));
    const int reduction = int(sigma / kSigmaPerReduction);
    if (reduction < 2 || image.width() < 2 * reduction || image.height() < 2 * reduction) {
        blurSmall(pixels, sigma);
        return;
    }
    // Averaging down and interpolating back up blur too (a box and a tent
    // of the reduction's width): the small copy gets what is left of the
    // variance.
    const cv::Size small((pixels.cols + reduction - 1) / reduction, (pixels.rows + reduction - 1) / reduction);
    cv::Mat reduced;
    cv::resize(pixels, reduced, small, 0, 0, cv::INTER_AREA);
    const double step = double(pixels.cols) / small.width;
    blurSmall(reduced, std::sqrt(sigma * sigma - step * step / 4) / step);
    cv::resize(reduced, pixels, pixels.size(), 0, 0, cv::INTER_LINEAR);
}

} // namespace stillwick::Blur
