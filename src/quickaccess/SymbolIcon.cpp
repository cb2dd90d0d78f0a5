// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/SymbolIcon.h"

#include <QFile>
#include <QPainter>

// The drawings live in the core library's resources, which a static library
// registers only when asked to.
static void initSymbolResources()
{
    // The initialiser of a function-local static runs once, on the first call, so calling this for
    // every symbol lookup registers the resources a single time.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace stillwick {

SymbolIcon SymbolIcon::named(const QString& name)
{
    SymbolIcon symbol;
    symbol.icon = QIcon::fromTheme(name);
    if (!symbol.icon.isNull())
        return symbol;
    initSymbolResources();
    const QString path = QStringLiteral(":/stillwick/icons/symbols/%1.svg").arg(name);
    // A name found in neither place leaves the icon null, and pixmap() then returns a null pixmap.
    if (QFile::exists(path)) {
        symbol.icon = QIcon(path);
        symbol.isTemplate = true;
    }
    return symbol;
}

QPixmap SymbolIcon::pixmap(int size, qreal devicePixelRatio, const QColor& tint) const
{
    if (icon.isNull())
        return {};
    // A size of 16 at a ratio of 1.5 asks for 24 pixels.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (isTemplate) {
        QPainter painter(&pixmap);
        // SourceIn keeps the drawing's alpha and replaces its colour, so the fill tints the shape
        // and leaves clear pixels clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace stillwick
