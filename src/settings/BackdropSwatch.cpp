// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/BackdropSwatch.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "platform/imageio/ImageThumbnail.h"
#include "settings/FormWidgets.h"
#include "ui/SymbolIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace stillwick {

namespace {

// Paints one 26-point round-cornered button for a backdrop and, for the image backdrop, loads a
// small picture away from the main thread. The backdrop is fixed at construction, while the
// selection and the image path are pushed in from outside. A new path gets a request number,
// readImage() brings the picture back, and only a result whose number is still current reaches
// m_image. Painting then layers fill, picture, symbol and border from that state, so each change
// to it ends in update().
constexpr qreal kRadius = 5;

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

// The length of the list decides what fill() makes of it: empty gives no brush, one colour a flat
// fill, two or more a gradient in list order.
std::vector<QColor> colors(Backdrop backdrop)
{
    switch (backdrop) {
    case Backdrop::none:
    case Backdrop::image:
        return {};
    case Backdrop::aurora:
        return {rgb(0.36, 0.33, 0.96), rgb(0.13, 0.72, 0.94)};
    case Backdrop::sunset:
        return {rgb(0.98, 0.45, 0.35), rgb(0.93, 0.27, 0.62)};
    case Backdrop::ocean:
        return {rgb(0.06, 0.20, 0.45), rgb(0.10, 0.55, 0.75)};
    case Backdrop::mint:
        return {rgb(0.55, 0.91, 0.76), rgb(0.27, 0.72, 0.62)};
    case Backdrop::graphite:
        return {rgb(0.20, 0.21, 0.24), rgb(0.09, 0.10, 0.12)};
    case Backdrop::paper:
        return {rgb(0.96, 0.95, 0.93)};
    }
    // Reached when the value matches no case above; fill() then paints nothing, as for none.
    return {};
}

} // namespace

BackdropSwatch::BackdropSwatch(Backdrop backdrop, QWidget* parent) : QAbstractButton(parent), m_backdrop(backdrop)
{
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    setToolTip(title(backdrop));
    setAccessibleName(title(backdrop));
}

void BackdropSwatch::setSelected(bool selected)
{
    // An unchanged state costs no repaint, so a caller may set all swatches each time a setting
    // changes.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void BackdropSwatch::setImagePath(const QString& path)
{
    // Read again every time: the file may have changed or gone meanwhile.
    // What shows stays until the new read ends, so the swatch does not blink.
    m_imagePath = path;
    // The number goes up before the early return, so clearing the path also outdates a read still
    // running. If read 1 is under way when an empty path arrives, m_requests becomes 2 and the
    // result of read 1 is dropped.
    const quint64 request = ++m_requests;
    if (m_backdrop != Backdrop::image || path.isEmpty()) {
        m_reading = false;
        m_image = QImage();
        update();
        return;
    }
    m_reading = true;
    detach(readImage(this, path, request), QStringLiteral("Reading the background picture"), log::App());
}

// Static, with its own copies of the arguments, because the coroutine can outlast both the
// caller's path and the swatch. After the wait the widget is reached through the QPointer alone.
QCoro::Task<void> BackdropSwatch::readImage(QPointer<BackdropSwatch> swatch, QString path, quint64 request)
{
    // As every still picture is read, and small: only 26 points are shown,
    // and a picture of another shape still covers them.
    auto read = [path] { return ImageThumbnail::read(path, QSize(160, 160)); };
    QImage image = co_await runInBackground(std::move(read));
    // The null test must come first, as the swatch may have been deleted during the wait. An
    // outdated read leaves m_reading alone: the flag belongs to the newer request.
    if (!swatch || swatch->m_requests != request)
        co_return;
    swatch->m_reading = false;
    swatch->m_image = std::move(image);
    swatch->update();
}

QString BackdropSwatch::overlaySymbol() const
{
    if (m_backdrop == Backdrop::none)
        return QStringLiteral("slash.circle");
    // Also true while the first read is under way, so the symbol stands in until a picture
    // arrives.
    if (m_backdrop == Backdrop::image && m_image.isNull())
        return QStringLiteral("photo.badge.plus");
    return {};
}

QBrush BackdropSwatch::fill(Backdrop backdrop, const QRectF& square)
{
    const std::vector<QColor> list = colors(backdrop);
    if (list.empty())
        return Qt::NoBrush;
    if (list.size() == 1)
        return list.front();
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    // Spreads the colours evenly from 0 to 1: two land at 0 and 1, three would land at 0, 0.5 and
    // 1. The single colour has returned above, so the divisor is at least 1.
    for (size_t i = 0; i < list.size(); ++i)
        gradient.setColorAt(qreal(i) / qreal(list.size() - 1), list[i]);
    return gradient;
}

QString BackdropSwatch::title(Backdrop backdrop)
{
    switch (backdrop) {
    case Backdrop::none:
        return QStringLiteral("None");
    case Backdrop::aurora:
        return QStringLiteral("Aurora");
    case Backdrop::sunset:
        return QStringLiteral("Sunset");
    case Backdrop::ocean:
        return QStringLiteral("Ocean");
    case Backdrop::mint:
        return QStringLiteral("Mint");
    case Backdrop::graphite:
        return QStringLiteral("Graphite");
    case Backdrop::paper:
        return QStringLiteral("Paper");
    case Backdrop::image:
        return QStringLiteral("Your own image");
    }
    return {};
}

void BackdropSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(square, kRadius, kRadius);
    painter.fillPath(shape, fill(m_backdrop, square));
    if (m_backdrop == Backdrop::image && !m_image.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        // Scales the picture to cover the square and centres it. A picture of 160 by 80 becomes 52
        // by 26, so the target starts at x = 13 - 26 = -13 and the clip cuts 13 points from either
        // side.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, m_image);
        painter.restore();
    }
    if (const QString symbol = overlaySymbol(); !symbol.isEmpty()) {
        const SymbolIcon icon = SymbolIcon::named(symbol);
        const QPixmap pixmap = icon.pixmap(16, devicePixelRatioF(), Form::secondary(palette()));
        painter.drawPixmap(QPointF(square.center().x() - 8, square.center().y() - 8), pixmap);
    }
    // The border inside the edge: the accent when chosen, else a faint line.
    if (m_selected) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // A pen is centred on its path, so an inset of 1 keeps the 2-point ring inside the widget.
        // The radius shrinks by the same inset to keep the curves parallel.
        painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        // A light line inside the ring sets it apart from fills of the same
        // hue.
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
        // An inset of 2.5 puts this 1-point line between 2 and 3 points from the edge, right
        // against the ring.
        painter.drawRoundedRect(square.adjusted(2.5, 2.5, -2.5, -2.5), kRadius - 2.5, kRadius - 2.5);
    } else {
        QColor faint = palette().color(QPalette::WindowText);
        faint.setAlphaF(0.15f);
        painter.setPen(QPen(faint, 1));
        painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    }
}

} // namespace stillwick
