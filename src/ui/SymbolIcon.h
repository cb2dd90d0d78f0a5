// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace stillwick {

// An icon named by its symbol id ("checkmark.circle.fill"): the icon theme's
// icon of that name, else our own drawing of it. Null when neither has it.
struct SymbolIcon {
    QIcon icon;
    // Our own drawings are one-colour templates, drawn in the caller's tint.
    bool isTemplate = false;

    static SymbolIcon named(const QString& name);
    // Only our own drawing, for places that draw every symbol in one tint
    // (white on the dark circles of a thumbnail card, say).
    static SymbolIcon bundled(const QString& name);

    bool isNull() const { return icon.isNull(); }
    // The icon at `size` logical pixels, a template filled with `tint`.
    QPixmap pixmap(int size, qreal devicePixelRatio, const QColor& tint) const;
};

// Icons kept by a key while the application runs, one table for each kind
// of value, emptied as the application goes: their pixmaps must go before
// the window system does. Main thread.
template <typename Value> QHash<QString, Value>& iconsKeptByKey()
{
    static auto* kept = new QHash<QString, Value>;
    static const bool emptiedAtExit = (qAddPostRoutine([] { kept->clear(); }), true);
    Q_UNUSED(emptiedAtExit);
    return *kept;
}

} // namespace stillwick
