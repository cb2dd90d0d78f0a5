// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoComposer.h"

#include "capture/CaptureDecoration.h"
#include "foundation/Async.h"
#include "foundation/OrderedParallelMap.h"
#include "foundation/PartialFile.h"
#include "platform/imaging/Blur.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// Re-renders a movie frame by frame onto a canvas with an optional backdrop, shadow, rounded
// corners, click zoom and drawn pointer, and writes the result to a new file. layout() fixes the
// pixel geometry once; Renderer prepares from it what stays the same between frames, and render()
// then makes one output image per source frame. composeNow() connects reader, renderer and writer
// and puts the finished file in place at the end, while compose() runs it in the background. A
// null backdrop image is the shared sign for an unframed video.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Rounded half away from zero.
int roundedAway(double value)
{
    return int(std::round(value));
}

} // namespace

VideoComposer::Layout VideoComposer::layout(QSize natural, const std::optional<RecordingTelemetry>& telemetry,
                                            const VideoExportOptions& options)
{
    Layout layout;
    layout.w = natural.width();
    layout.h = natural.height();
    // Pixels of the movie per unit of the telemetry's area width: 1600 pixels over an area 800
    // wide give 2. The lower bound of 1 prevents a division by zero.
    layout.ppp = telemetry ? layout.w / std::max(1.0, telemetry->areaSize.width()) : 2.0;
    layout.framed = options.backdrop != Backdrop::none || options.padding > 0 || options.aspect != CanvasAspect::auto_;
    // The total for both sides: a padding of 40 at ppp 2 adds 160 pixels, 80 on each side.
    layout.pad = layout.framed ? 2 * layout.ppp * options.padding : 0;
    const QSizeF canvas = fit(options.aspect, layout.w + layout.pad, layout.h + layout.pad);
    // Rounds up to an even number of pixels, so nothing is cut off: 1601 becomes 2 * ceil(800.5) =
    // 1602.
    layout.canvasWidth = 2 * int(std::ceil(canvas.width() / 2));
    layout.canvasHeight = 2 * int(std::ceil(canvas.height() / 2));
    layout.offset =
        QPoint(roundedAway((layout.canvasWidth - layout.w) / 2.0), roundedAway((layout.canvasHeight - layout.h) / 2.0));
    layout.radius = layout.framed ? options.cornerRadius * layout.ppp : 0;
    return layout;
}

QImage VideoComposer::backdropImage(const VideoExportOptions& options, QSize canvas)
{
    const QRectF area(QPointF(0, 0), QSizeF(canvas));
    QImage image(canvas, QImage::Format_RGB32);
    QPainter painter(&image);
    auto gradient = [&](QColor from, QColor to) {
        QLinearGradient fill(area.topLeft(), area.bottomRight());
        fill.setColorAt(0, from);
        fill.setColorAt(1, to);
        painter.fillRect(area, fill);
    };
    switch (options.backdrop) {
    case Backdrop::none:
        // The same condition as an unframed layout. The two must stay in step, because render()
        // ignores the offset and radius when this image is null.
        if (options.padding <= 0 && options.aspect == CanvasAspect::auto_)
            return {};
        painter.fillRect(area, Qt::black);
        break;
    case Backdrop::aurora:
        gradient(rgb(0.36, 0.33, 0.96), rgb(0.13, 0.72, 0.94));
        break;
    case Backdrop::sunset:
        gradient(rgb(0.98, 0.45, 0.35), rgb(0.93, 0.27, 0.62));
        break;
    case Backdrop::ocean:
        gradient(rgb(0.06, 0.20, 0.45), rgb(0.10, 0.55, 0.75));
        break;
    case Backdrop::mint:
        gradient(rgb(0.55, 0.91, 0.76), rgb(0.27, 0.72, 0.62));
        break;
    case Backdrop::graphite:
        gradient(rgb(0.20, 0.21, 0.24), rgb(0.09, 0.10, 0.12));
        break;
    case Backdrop::paper:
        painter.fillRect(area, rgb(0.96, 0.95, 0.93));
        break;
    case Backdrop::image:
        // A missing or undecodable picture gives plain grey; going on would divide by its zero
        // size.
        if (!options.backgroundImage || options.backgroundImage->image().isNull()) {
            painter.fillRect(area, rgb(0.5, 0.5, 0.5));
            break;
        }
        {
            // Covers the canvas, centred, the rest cut off.
            const QImage& picture = options.backgroundImage->image();
            // The larger ratio wins: a 1000x1000 picture on a 1920x1080 canvas scales by 1.92 to
            // 1920x1920 and starts at y = -420.
            const double scale =
                std::max(double(canvas.width()) / picture.width(), double(canvas.height()) / picture.height());
            const QSizeF size(picture.width() * scale, picture.height() * scale);
            const QRectF target(QPointF((canvas.width() - size.width()) / 2, (canvas.height() - size.height()) / 2),
                                size);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture);
        }
        break;
    }
    return image;
}

VideoComposer::Renderer::Renderer(const Layout& layout, const std::optional<RecordingTelemetry>& telemetry,
                                  const VideoExportOptions& options)
    : m_layout(layout), m_hotspot(options.pointerHotspot), m_pointerSize(options.pointerSize)
{
    // Without the option or the telemetry the list stays empty. The sort works on a copy and keeps
    // clicks with equal times in recorded order.
    if (options.zoomOnClicks && telemetry) {
        m_clicks = telemetry->clicks;
        std::stable_sort(
            m_clicks.begin(), m_clicks.end(),
            [](const RecordingTelemetry::Sample& a, const RecordingTelemetry::Sample& b) { return a.time < b.time; });
    }
    if (options.smoothPointer && telemetry)
        m_path = RecordingTelemetry::smoothedPointerPath(telemetry->pointerSamples);
    // Converted once here, so that drawing the pointer needs no conversion per frame.
    if (options.pointerImage)
        m_pointer = options.pointerImage->image().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // The backdrop and the shadow are the same on every frame: drawn once.
    m_base = backdropImage(options, QSize(layout.canvasWidth, layout.canvasHeight));
    if (!m_base.isNull()) {
        const int w = layout.w;
        const int h = layout.h;
        const double sigma = 0.015 * std::max(w, h);
        // Room for the blur to fade out: beyond three sigma a Gaussian is close to nothing. A
        // 1600x900 video has sigma 24 and margin 73.
        const int margin = int(std::ceil(3 * sigma)) + 1;
        QImage shadow(w + 2 * margin, h + 2 * margin, QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        // The temporary painter ends with this statement, before the blur works on the pixels.
        QPainter(&shadow).fillRect(QRect(margin, margin, w, h), QColor(0, 0, 0, int(std::lround(0.35 * 255))));
        Blur::gaussian(shadow, sigma);
        QPainter painter(&m_base);
        // Moved down by 1.5 % of the height, not rounded.
        painter.drawImage(QPointF(layout.offset.x() - margin, layout.offset.y() + 0.015 * h - margin), shadow);
    }
}

// Runs as the middle stage of orderedParallelMap on one shared Renderer, so it only reads members
// and draws into images of its own. The order matters: zoom first, then the pointer on top, then
// the result onto the canvas, so that corners and backdrop are not enlarged.
QImage VideoComposer::Renderer::render(const QImage& source, double t) const
{
    const int w = m_layout.w;
    const int h = m_layout.h;
    // A frame of another size is cut to the layout's size from its top-left corner, not scaled.
    QImage frame = source.size() == QSize(w, h) ? source : source.copy(0, 0, w, h);

    const RecordingTelemetry::Zoom zoom = RecordingTelemetry::zoom(m_clicks, t);
    // The visible share of each side: scale 2 shows 0.5. Scales below 1 count as 1, so the window
    // never exceeds the frame.
    const double v = 1 / std::max(1.0, zoom.scale);
    // Centres the window on the focus but keeps it inside the frame. With v = 0.5, a focus of 0.9
    // gives 0.65, held to 0.5; a focus of 0.1 gives -0.15, held to 0.
    auto windowOrigin = [v](double focus) {
        const double origin = focus - v / 2;
        return origin <= 0 ? 0.0 : std::min(origin, 1 - v);
    };
    const double ox = windowOrigin(zoom.x);
    const double oy = windowOrigin(zoom.y);

    // A scale this close to 1 is treated as none, which spares the frame a resampling.
    const bool zoomed = zoom.scale > 1.001;
    std::optional<QPointF> pointer;
    if (m_path && !m_pointer.isNull())
        pointer = RecordingTelemetry::pointerPosition(m_path->times, m_path->points, t);
    if (zoomed || pointer) {
        QImage composed = zoomed ? QImage(w, h, QImage::Format_RGB32) : frame.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&composed);
        if (zoomed) {
            // The visible window (ox, oy, v, v) enlarged to fill the frame.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(0, 0, w, h), frame, QRectF(ox * w, oy * h, v * w, v * h));
        }
        if (pointer) {
            // The pointer grows with the zoom.
            const double X = (pointer->x() - ox) / v * w;
            const double Y = (pointer->y() - oy) / v * h;
            const double k = m_layout.ppp * zoom.scale;
            // Only the width of the pointer size counts; the height follows the image's
            // proportions. Width 18 at k = 4 is 72 pixels, so a 36 pixel wide image is drawn at
            // twice its size.
            const double f = m_pointerSize.width() * k / std::max(1, m_pointer.width());
            const QSizeF drawn(m_pointer.width() * f, m_pointer.height() * f);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The hotspot is scaled by k like the pointer, so its active point stays exactly on X,
            // Y.
            painter.drawImage(QRectF(QPointF(X - m_hotspot.x() * k, Y - m_hotspot.y() * k), drawn), m_pointer);
        }
        // The painter has to let go of the image before it is moved away.
        painter.end();
        frame = std::move(composed);
    }

    const QSize canvas(m_layout.canvasWidth, m_layout.canvasHeight);
    if (m_base.isNull()) {
        if (frame.size() == canvas)
            return frame.convertToFormat(QImage::Format_RGB32);
        // An odd-sized video on its even canvas, at the bottom-left corner.
        QImage result(canvas, QImage::Format_RGB32);
        result.fill(Qt::black);
        // A 901 pixel high video on a 902 pixel canvas starts at y = 1, leaving one black row on
        // top.
        QPainter(&result).drawImage(QPoint(0, canvas.height() - h), frame);
        return result;
    }
    // A deep copy, because the base with its shadow is reused for every frame.
    QImage result = m_base.copy();
    QPainter painter(&result);
    const QRectF place(QPointF(m_layout.offset), QSizeF(w, h));
    if (m_layout.radius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(place, m_layout.radius, m_layout.radius);
        painter.setClipPath(corners);
    }
    painter.drawImage(place.topLeft(), frame);
    return result;
}

QUrl VideoComposer::composeNow(const QUrl& source, const std::optional<RecordingTelemetry>& telemetry,
                               const VideoExportOptions& options, const QUrl& output, OutputNaming naming,
                               const CancellationToken& cancel)
{
    // Reading errors go out as they are.
    media::MovieReader reader(source.toLocalFile());
    if (!reader.hasVideo())
        throw Failure::noVideo();
    const Layout layout = VideoComposer::layout(reader.presentationSize(), telemetry, options);
    const Renderer renderer(layout, telemetry, options);

    // The movie is written to the partial path; the output itself is not touched before
    // putInPlace.
    PartialFile partial(output.toLocalFile());
    try {
        // The writer takes over the source's time base, so pts and durations pass through without
        // conversion or rounding.
        const auto [numerator, denominator] = reader.timeBase();
        media::MovieWriter::Settings settings;
        settings.size = QSize(layout.canvasWidth, layout.canvasHeight);
        settings.timeBaseNumerator = numerator;
        settings.timeBaseDenominator = denominator;
        settings.framesPerSecond = reader.framesPerSecond() > 0 ? reader.framesPerSecond() : 30;
        settings.audioSource = source.toLocalFile();
        media::MovieWriter writer(partial.path(), settings);

        struct Item {
            QImage image;
            double time;
            std::int64_t pts;
            std::int64_t duration;
        };
        // The lowest value lets any realistic first timestamp through, negative ones included.
        std::int64_t lastPts = std::numeric_limits<std::int64_t>::min();
        // Three stages: read, render, write. The timestamp check in the last one relies on items
        // arriving in reading order.
        orderedParallelMap<media::MovieReader::Frame, Item>(
            [&]() {
                cancel.check();
                return reader.nextFrame();
            },
            [&](media::MovieReader::Frame& frame) {
                return Item{renderer.render(frame.image, frame.time), frame.time, frame.pts, frame.duration};
            },
            [&](Item& item) {
                // A decoder may repeat a timestamp; the encoder may not.
                if (item.pts <= lastPts)
                    return;
                lastPts = item.pts;
                writer.writeVideo(item.image, item.pts, item.duration);
            });
        if (writer.videoFramesWritten() == 0)
            throw Failure::noVideo();
        writer.finish();
        // The last chance to cancel: the file is complete but not yet at its destination.
        cancel.check();
        return putInPlace(partial, output, naming);
    } catch (const media::MediaError& error) {
        throw Failure::cannotExport(error.description());
    } catch (const PartialFile::CommitError& error) {
        throw Failure::cannotExport(error.description());
    }
}

QCoro::Task<QUrl> VideoComposer::compose(QUrl source, std::optional<RecordingTelemetry> telemetry,
                                         VideoExportOptions options, QUrl output, OutputNaming naming,
                                         CancellationToken cancel)
{
    // Captures copies, so the background work does not depend on the lifetime of the caller's
    // objects.
    auto work = runCatchingInBackground([source, telemetry, options, output, naming, cancel] {
        return composeNow(source, telemetry, options, output, naming, cancel);
    });
    co_return (co_await work).take();
}

} // namespace stillwick
