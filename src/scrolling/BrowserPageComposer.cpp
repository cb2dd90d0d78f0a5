// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/BrowserPageComposer.h"

#include "foundation/preferences/StoredSettings.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>
#include <limits>

namespace stillwick {

namespace {

// A position in pixels, halves away from zero; nothing when it does not fit.
std::optional<qint64> pixels(double position, double scale)
{
    const double value = std::round(position * scale);
    // Drawing takes int coordinates, hence the limit. For scale, 850.25 at 2 gives 1700.5 and
    // rounds to 1701.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return qint64(value);
}

// Needs the frames in scrolling order: the last one sets the length and the first one the breadth,
// the colour space and nothing else about the size.
std::optional<QImage> compose(const std::vector<BrowserPageComposer::Frame>& frames, int maxLength, double scale,
                              bool vertical)
{
    if (frames.empty())
        return std::nullopt;
    const QImage& first = frames.front().image;
    const QImage& last = frames.back().image;
    const std::optional<qint64> lastOffset = pixels(frames.back().scrollTop, scale);
    if (!lastOffset)
        return std::nullopt;
    // A last frame at 2550 with scale 2 and 1600 rows ends at 5100 + 1600 = 6700. A longer result
    // is cut off at maxLength.
    const qint64 length = std::min<qint64>(*lastOffset + (vertical ? last.height() : last.width()), maxLength);
    const int breadth = vertical ? first.width() : first.height();
    if (length <= 0 || breadth <= 0)
        return std::nullopt;

    QImage canvas(vertical ? breadth : int(length), vertical ? int(length) : breadth,
                  QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.setColorSpace(first.colorSpace().isValid() ? first.colorSpace() : QColorSpace::SRgb);
    // A new QImage holds uninitialised memory, so this also defines the pixels that no frame
    // covers.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const BrowserPageComposer::Frame& frame : frames) {
        const std::optional<qint64> offset = pixels(frame.scrollTop, scale);
        // Stops instead of skipping, because in scrolling order the frames after this one would
        // start beyond the canvas too.
        if (!offset || *offset >= length)
            break;
        painter.drawImage(vertical ? QPoint(0, int(*offset)) : QPoint(int(*offset), 0), frame.image);
    }
    // The painter has to let go of the canvas before the image is handed out.
    painter.end();
    return canvas;
}

} // namespace

std::optional<QImage> BrowserPageComposer::composeVertical(const std::vector<Frame>& frames, int maxLength,
                                                           double scale)
{
    return compose(frames, maxLength, scale, true);
}

std::optional<QImage> BrowserPageComposer::composeHorizontal(const std::vector<Frame>& frames, int maxLength,
                                                             double scale)
{
    return compose(frames, maxLength, scale, false);
}

ScrollDirection currentScrollDirection(const UserDefaults& defaults)
{
    return StoredSettings::scrollingCaptureDirection(defaults);
}

void BrowserPageCaptureStatus::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    // Stored before the signal, so that a listener reading progress() gets the new value.
    m_progress = progress;
    Q_EMIT progressChanged();
}

} // namespace stillwick
