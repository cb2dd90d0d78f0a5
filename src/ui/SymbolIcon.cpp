// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SymbolIcon.h"

#include <QFile>
#include <QPainter>

namespace stillwick {

SymbolIcon SymbolIcon::named(const QString& name)
{
    // Looking a name up in the icon theme searches its folders, and our
    // own drawings are read and parsed: each name is looked up once for
    // every window that shows it, per theme.
    QHash<QString, SymbolIcon>& known = iconsKeptByKey<SymbolIcon>();
    const QString key = QIcon::themeName() + QLatin1Char('/') + name;
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    SymbolIcon symbol;
    symbol.icon = QIcon::fromTheme(name);
    if (symbol.icon.isNull())
        symbol = bundled(name);
    known.insert(key, symbol);
    return symbol;
}

SymbolIcon SymbolIcon::bundled(const QString& name)
{
    SymbolIcon symbol;
    const QString path = QStringLiteral(":/stillwick/icons/symbols/%1.svg").arg(name);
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
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (isTemplate) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace stillwick
