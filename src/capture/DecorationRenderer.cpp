// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DecorationRenderer.h"

#include "capture/CaptureDecoration.h"
#include "capture/PixelBuffer.h"
#include "platform/imaging/Blur.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace stillwick {

namespace {

// #RRGGBB as the border colour setting stores it: blanks and tabs around it
// and any number of '#' are tolerated, nothing else.
std::optional<QColor> colorFromHex(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    QString digits = text.mid(start, end - start);
    digits.remove(QLatin1Char('#'));
    if (digits.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() && c.unicode() < 128   ? c.unicode() - '0'
            : c >= QLatin1Char('a') && c <= QLatin1Char('f') ? c.unicode() - 'a' + 10
            : c >= QLatin1Char('A') && c <= QLatin1Char('F') ? c.unicode() - 'A' + 10
                                                             : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return QColor(int((value >> 16) & 255), int((value >> 8) & 255), int(value & 255));
}

// Screens and pictures with a colour profile of their own are brought into
// sRGB, the space the canvas is drawn in; untagged pixels are taken as sRGB.
QImage inSRGB(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    return image.convertedToColorSpace(QColorSpace::SRgb);
}

// The pixels without any device pixel ratio, so that drawing places them one
// to one: the scale factor travels beside the image.
QImage plainPixels(QImage image)
{
    image.setDevicePixelRatio(1);
    return image;
}

// The shadow of `imageRect`'s outline (the rounded outline when given, else
// the image's own alpha), blurred and offset downwards.
//
// A shadow holds no detail finer than its blur, so the mask is drawn and
// blurred at a fraction of the resolution, keeping the blur a few reduced
// pixels wide, and scaled back up smoothly: a 4K capture's shadow then costs
// a few milliseconds instead of blurring ten million pixels.
void drawShadow(QPainter& painter, const QImage& image, const QRectF& imageRect, const QPainterPath* outline,
                double radius, double scale)
{
    const double sigma = DecorationRenderer::shadowBlur * scale / 2;
    if (!(sigma > 0))
        return;
    const double reduction = std::max(1.0, std::floor(sigma / 3));
    const double pad = std::ceil(3 * sigma);
    const QRectF area = imageRect.adjusted(-pad, -pad, pad, pad);
    QImage mask(int(std::ceil(area.width() / reduction)), int(std::ceil(area.height() / reduction)),
                QImage::Format_Alpha8);
    if (mask.isNull())
        return;
    mask.fill(0);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.setRenderHint(QPainter::SmoothPixmapTransform);
        maskPainter.scale(1 / reduction, 1 / reduction);
        maskPainter.translate(-area.left(), -area.top());
        if (outline) {
            maskPainter.fillPath(*outline, Qt::black);
        } else if (!image.hasAlphaChannel()) {
            maskPainter.fillRect(imageRect, Qt::black);
        } else {
            // Averaged down first: sampling would skip thin parts of the alpha.
            const QImage alpha = image.convertToFormat(QImage::Format_Alpha8)
                                     .scaled(int(std::ceil(imageRect.width() / reduction)),
                                             int(std::ceil(imageRect.height() / reduction)), Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation);
            maskPainter.drawImage(imageRect, alpha, QRectF(alpha.rect()));
        }
    }
    Blur::gaussian(mask, sigma / reduction);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(DecorationRenderer::shadowOpacity);
    const QRectF target(area.left(), area.top() + DecorationRenderer::shadowOffset * scale, mask.width() * reduction,
                        mask.height() * reduction);
    // Where the opaque shape or an opaque image will lie, no shadow needs
    // drawing; leaving it out spares most of the pixels of a large capture.
    const QRect whole = imageRect.toAlignedRect();
    QRegion covered;
    if (outline) {
        const int corner = int(std::ceil(std::min({radius, imageRect.width() / 2, imageRect.height() / 2})));
        covered = QRegion(whole.adjusted(corner, 0, -corner, 0)).united(whole.adjusted(0, corner, 0, -corner));
    } else if (!image.hasAlphaChannel()) {
        covered = QRegion(whole);
    }
    painter.setClipRegion(QRegion(target.toAlignedRect()).subtracted(covered));
    painter.drawImage(target, mask, QRectF(mask.rect()));
    painter.restore();
}

} // namespace

namespace DecorationRenderer {

std::optional<BackdropColors> colors(Backdrop backdrop)
{
    switch (backdrop) {
    case Backdrop::aurora:
        return BackdropColors{QColor::fromRgbF(0.36f, 0.33f, 0.96f), QColor::fromRgbF(0.13f, 0.72f, 0.94f)};
    case Backdrop::sunset:
        return BackdropColors{QColor::fromRgbF(0.98f, 0.45f, 0.35f), QColor::fromRgbF(0.93f, 0.27f, 0.62f)};
    case Backdrop::ocean:
        return BackdropColors{QColor::fromRgbF(0.06f, 0.20f, 0.45f), QColor::fromRgbF(0.10f, 0.55f, 0.75f)};
    case Backdrop::mint:
        return BackdropColors{QColor::fromRgbF(0.55f, 0.91f, 0.76f), QColor::fromRgbF(0.27f, 0.72f, 0.62f)};
    case Backdrop::graphite:
        return BackdropColors{QColor::fromRgbF(0.20f, 0.21f, 0.24f), QColor::fromRgbF(0.09f, 0.10f, 0.12f)};
    case Backdrop::paper:
        return BackdropColors{QColor::fromRgbF(0.96f, 0.95f, 0.93f), std::nullopt};
    case Backdrop::none:
    case Backdrop::image:
        return std::nullopt;
    }
    return std::nullopt;
}

void paintBackdrop(QPainter& painter, const QRectF& canvas, Backdrop backdrop, const ImageAsset* picture)
{
    if (backdrop == Backdrop::none)
        return;
    if (backdrop == Backdrop::image) {
        const QImage source = picture ? plainPixels(inSRGB(picture->image())) : QImage();
        if (source.isNull() || source.width() <= 0 || source.height() <= 0) {
            painter.fillRect(canvas, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
            return;
        }
        const double factor = std::max(canvas.width() / source.width(), canvas.height() / source.height());
        const QSizeF size(source.width() * factor, source.height() * factor);
        const QRectF target(canvas.center().x() - size.width() / 2, canvas.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (factor < 1) {
            // Drawing scales bilinearly, which skips pixels when shrinking a
            // large photo; an area-averaged copy near the final size avoids it.
            const QImage reduced = source.scaled(int(std::ceil(size.width())), int(std::ceil(size.height())),
                                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(target, reduced, QRectF(reduced.rect()));
        } else {
            painter.drawImage(target, source, QRectF(source.rect()));
        }
        painter.restore();
        return;
    }
    const std::optional<BackdropColors> fill = colors(backdrop);
    if (!fill)
        return;
    if (!fill->second) {
        painter.fillRect(canvas, fill->first);
        return;
    }
    QLinearGradient gradient(canvas.topLeft(), canvas.bottomRight());
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, fill->first);
    gradient.setColorAt(1, *fill->second);
    painter.fillRect(canvas, gradient);
}

} // namespace DecorationRenderer

std::optional<QImage> CaptureDecoration::render(const QImage& image, const CaptureDecoration& decoration, double scale)
{
    const auto drawsNothing = [&] {
        return decoration.backdrop == Backdrop::none && !decoration.shadow && !(decoration.cornerRadius > 0)
            && !(decoration.borderWidth > 0);
    };
    if (drawsNothing() && !decoration.autoBalance)
        return image;

    QImage working = image;
    if (decoration.autoBalance) {
        const QRect content = contentRect(image, DecorationRenderer::autoBalanceTolerance);
        if (content.size() != image.size()) {
            QImage cropped = image.copy(content);
            if (!cropped.isNull())
                working = std::move(cropped);
        }
        if (drawsNothing())
            return working;
    }
    working = plainPixels(inSRGB(working));

    const double width = working.width();
    const double height = working.height();
    const double border = decoration.borderWidth > 0 ? decoration.borderWidth * scale : 0;
    double margin = border;
    if (decoration.backdrop != Backdrop::none)
        margin = decoration.padding * scale;
    else if (decoration.shadow)
        margin = DecorationRenderer::shadowMargin * scale + border;
    double canvasWidth = std::round(width + 2 * margin);
    double canvasHeight = std::round(height + 2 * margin);
    if (decoration.backdrop != Backdrop::none) {
        const QSizeF grown = fit(decoration.aspect, canvasWidth, canvasHeight);
        canvasWidth = grown.width();
        canvasHeight = grown.height();
    }

    if (!(canvasWidth >= 1 && canvasHeight >= 1 && canvasWidth <= INT_MAX && canvasHeight <= INT_MAX))
        return std::nullopt;
    QImage canvas(int(canvasWidth), int(canvasHeight), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
    canvas.fill(Qt::transparent);

    QPainter painter(&canvas);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    DecorationRenderer::paintBackdrop(painter, QRectF(canvas.rect()), decoration.backdrop,
                                      decoration.backgroundImage.get());

    // An odd pixel left over goes to the left and the bottom margins.
    const double left = std::round((canvasWidth - width) / 2);
    const double bottom = std::round((canvasHeight - height) / 2);
    const QRectF imageRect(left, canvasHeight - height - bottom, width, height);
    const double radius = decoration.cornerRadius * scale;
    QPainterPath outline;
    if (radius > 0)
        outline.addRoundedRect(imageRect, radius, radius);

    if (decoration.shadow) {
        drawShadow(painter, working, imageRect, radius > 0 ? &outline : nullptr, radius, scale);
        // The shape under the image: only its shadow stays visible. (An
        // opaque image would only cover itself again.)
        if (radius > 0)
            painter.fillPath(outline, Qt::black);
        else if (working.hasAlphaChannel())
            painter.drawImage(imageRect, working, QRectF(working.rect()));
    }

    if (radius > 0) {
        // Filling the outline with the image as a texture, rather than
        // clipping, gives smooth corners: clip paths are not antialiased.
        QBrush texture(working);
        texture.setTransform(QTransform::fromTranslate(imageRect.left(), imageRect.top()));
        painter.fillPath(outline, texture);
    } else {
        painter.drawImage(imageRect, working, QRectF(working.rect()));
    }

    if (border > 0) {
        const QColor color = colorFromHex(decoration.borderColor).value_or(*colorFromHex(defaultBorderColor()));
        QPen pen(color, border);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        const QRectF lineRect = imageRect.adjusted(-border / 2, -border / 2, border / 2, border / 2);
        QPainterPath line;
        if (radius > 0)
            line.addRoundedRect(lineRect, radius + border / 2, radius + border / 2);
        else
            line.addRect(lineRect);
        painter.strokePath(line, pen);
    }
    painter.end();
    return canvas;
}

QRect CaptureDecoration::contentRect(const QImage& image, int tolerance)
{
    const QRect whole(0, 0, image.width(), image.height());
    const std::optional<PixelBuffer> buffer = PixelBuffer::fromImage(image);
    if (!buffer)
        return whole;
    const auto width = buffer->width;
    const auto height = buffer->height;
    const std::uint8_t* bytes = buffer->bytes.data();
    const auto pixel = [&](std::int64_t x, std::int64_t y) { return bytes + (y * width + x) * 4; };
    const std::uint8_t* origin = pixel(0, 0);
    const auto differs = [&](const std::uint8_t* p) {
        return std::abs(int(p[0]) - int(origin[0])) + std::abs(int(p[1]) - int(origin[1]))
            + std::abs(int(p[2]) - int(origin[2]))
            > tolerance;
    };
    const auto rowHasContent = [&](std::int64_t y) {
        const std::uint8_t* row = pixel(0, y);
        for (std::int64_t x = 0; x < width; ++x) {
            if (differs(row + 4 * x))
                return true;
        }
        return false;
    };

    std::int64_t top = -1;
    for (std::int64_t y = 0; y <= height - 2 && top < 0; ++y) {
        if (rowHasContent(y))
            top = y;
    }
    if (top < 0)
        return whole;
    std::int64_t bottom = -1;
    for (std::int64_t y = height - 1; y > top && bottom < 0; --y) {
        if (rowHasContent(y))
            bottom = y;
    }
    if (bottom < 0)
        return whole;

    // Columns are found row by row, so that memory is read in order; each row
    // only needs looking at up to the best column found so far.
    std::int64_t left = width - 1; // past the last column the search may find
    for (std::int64_t y = top; y <= bottom && left > 0; ++y) {
        const std::uint8_t* row = pixel(0, y);
        for (std::int64_t x = 0; x < left; ++x) {
            if (differs(row + 4 * x)) {
                left = x;
                break;
            }
        }
    }
    if (left > width - 2)
        return whole;
    std::int64_t right = left; // no column right of the left one found yet
    for (std::int64_t y = top; y <= bottom && right < width - 1; ++y) {
        const std::uint8_t* row = pixel(0, y);
        for (std::int64_t x = width - 1; x > right; --x) {
            if (differs(row + 4 * x)) {
                right = x;
                break;
            }
        }
    }
    if (right <= left)
        return whole;
    return QRect(int(left), int(top), int(right - left + 1), int(bottom - top + 1));
}

} // namespace stillwick
