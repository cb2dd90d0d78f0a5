// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MonospacedFont.h"

#include <QFontDatabase>

namespace stillwick {

// Copies the size in the unit `base` uses, since pixelSize() is -1 for a font sized in points.
QFont monospacedFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize());
    else
        font.setPointSizeF(base.pointSizeF());
    return font;
}

} // namespace stillwick
