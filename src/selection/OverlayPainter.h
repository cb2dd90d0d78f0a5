// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/OverlayScene.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QSizeF>

class QPainter;

namespace stillwick {

// Paints an overlay scene and tells which parts of the view differ between
// two scenes.
namespace OverlayPainter {

// Every label, the loupe text and every hint: the system font at 11 points,
// medium weight, in white, with every digit as wide as the widest (tabular
// figures), so that a label keeps its width and place while its numbers
// change.
const QFont& labelFont();
QSizeF textSize(const QString& text);
// The size of `text` laid out that way in another font.
QSizeF textSize(const QString& text, const QFont& font);

// Paints `scene` inside `region` (view points). `frozen` is the display image
// the loupe magnifies; the frozen image itself is painted by the panel below.
void paint(QPainter& painter, const OverlayScene& scene, const QImage& frozen, const QRegion& region);

// The part of the view that must be repainted to go from `before` to `after`:
// only what moved or changed, never the whole display for a pointer move.
QRegion dirtyRegion(const OverlayScene& before, const OverlayScene& after);

} // namespace OverlayPainter

} // namespace stillwick
