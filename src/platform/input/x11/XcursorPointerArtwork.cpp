// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input/PointerArtwork.h"

#include <QByteArray>
#include <QtGlobal>

#include <X11/Xcursor/Xcursor.h>

#include <cstring>

namespace stillwick::input {

std::optional<PointerArtwork> PointerArtwork::themeArrow()
{
    // The theme and size a session sets for its programs; the library's
    // "default" theme otherwise.
    const QByteArray theme = qgetenv("XCURSOR_THEME");
    bool ok = false;
    int nominal = qEnvironmentVariableIntValue("XCURSOR_SIZE", &ok);
    if (!ok || nominal <= 0)
        nominal = 24;
    constexpr int pixelsPerPoint = 4;
    XcursorImage* loaded =
        XcursorLibraryLoadImage("left_ptr", theme.isEmpty() ? nullptr : theme.constData(), nominal * pixelsPerPoint);
    if (!loaded)
        return std::nullopt;
    // XcursorPixel is premultiplied ARGB, as RENDER keeps cursors.
    QImage pixels(int(loaded->width), int(loaded->height), QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < pixels.height(); ++row)
        std::memcpy(pixels.scanLine(row), loaded->pixels + size_t(row) * loaded->width, size_t(loaded->width) * 4);
    // The theme may not have the size asked for: the picture's own nominal
    // size says how many pixels it spends per point.
    const double ratio = loaded->size > 0 ? double(loaded->size) / nominal : double(pixelsPerPoint);
    PointerArtwork artwork;
    artwork.size = QSizeF(loaded->width / ratio, loaded->height / ratio);
    artwork.hotSpot = QPointF(loaded->xhot / ratio, loaded->yhot / ratio);
    XcursorImageDestroy(loaded);
    const QSize wanted = (artwork.size * pixelsPerPoint).toSize();
    artwork.image =
        pixels.size() == wanted ? pixels : pixels.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (artwork.image.isNull())
        return std::nullopt;
    return artwork;
}

} // namespace stillwick::input
