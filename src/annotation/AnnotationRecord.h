// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace stillwick {

// One annotation as the project manifest stores it: the kind by name, the
// geometry as lists of points and rectangles (counts fixed per kind), and the
// style fields, which are written for every kind whether it uses them or not.
struct AnnotationRecord {
    QUuid id;
    QString kind;
    QList<QPointF> points;
    QList<QRectF> rects; // as the annotation holds them, not standardized
    std::optional<QString> text; // text records
    std::optional<qint64> number; // counter records
    std::optional<bool> oval; // spotlight records
    std::optional<QString> assetName; // image records: the overlay's path in the package
    double red = 0;
    double green = 0;
    double blue = 0;
    double lineWidth = 0;
    bool filled = false;
    bool curved = false;
    QString textStyle;
    std::optional<double> sizeScale;

    // The record of an annotation; `assetName` is the overlay's name that
    // the writer gave an image annotation's asset (none for other kinds).
    static AnnotationRecord from(const Annotation& annotation, const std::optional<QString>& assetName);

    // The annotation, or none when the record does not form one: an unknown
    // kind (case matters), a wrong number of points or rectangles, or an image
    // record without its asset. Absent text reads as empty, number as 1, oval
    // as false, sizeScale as 1; an unknown text style as outlined.
    std::optional<Annotation> annotation(const ImageAssetRef& asset) const;
};

} // namespace stillwick
