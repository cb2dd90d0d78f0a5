// SPDX-License-Identifier: GPL-3.0-or-later
// The documents more than one bench measures.
#pragma once

#include "annotation/Annotation.h"

#include <QList>
#include <QString>

namespace stillwick::bench {

// 4 blurs of 1200 × 800, 4 pixelates, 2 spotlights, 10 texts.
inline QList<Annotation> twentyAnnotations()
{
    QList<Annotation> list;
    // The left edges are 100, 1350, 2600 and 3850, so the areas lie 50 apart and the last ends at
    // 5050, inside a 5120-wide image.
    for (int i = 0; i < 4; ++i)
        list.append(Annotation(Annotation::Blur{QRectF(100 + i * 1250, 300, 1200, 800)}, AnnotationColors::red, 8));
    for (int i = 0; i < 4; ++i)
        list.append(
            Annotation(Annotation::Pixelate{QRectF(100 + i * 1250, 1200, 1200, 800)}, AnnotationColors::red, 8));
    // The two spotlights do not overlap and differ in their flag, so both of its values are drawn.
    list.append(Annotation(Annotation::Spotlight{QRectF(400, 2100, 1600, 600), false}, AnnotationColors::red, 8));
    list.append(Annotation(Annotation::Spotlight{QRectF(2600, 2000, 1400, 800), true}, AnnotationColors::red, 8));
    for (int i = 0; i < 10; ++i) {
        Annotation text = Annotation(Annotation::Text{QPointF(200 + i * 480, 2200 + (i % 3) * 150),
                                                      QStringLiteral("Note %1\nsecond line").arg(i)},
                                     AnnotationColors::red, 8);
        // The index cycles through 0, 1 and 2, so ten texts use the first style four times and the
        // other two three times each.
        text.textStyle = TextStyle(i % 3);
        list.append(text);
    }
    return list;
}

} // namespace stillwick::bench
