// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"
#include "text/SensitiveTextMatcher.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace stillwick {

// Finds the rectangles of an image that should be hidden: sensitive text
// (what the matcher finds in the recognised lines) and every face. It never
// changes the image and keeps no state.
namespace RedactionDetector {

struct Detection {
    QUuid id; // new for every detection of every run
    SensitiveKind kind = SensitiveKind::custom;
    QRect rect; // image pixels, origin top-left, integral, inside the image
    QString text; // the matched characters; empty for faces

    bool operator==(const Detection&) const = default;
};

// The whole detection off the calling thread. The user's own patterns are
// read from `defaults` here, on the calling (main) thread, before the work
// leaves it. A check nobody waits for (the one made of every new capture)
// reads in the background, on one thread. Throws what the recogniser or the
// face detector throws.
QCoro::Task<std::vector<Detection>> detect(const QImage& image, const UserDefaults& defaults,
                                           vision::Priority priority = vision::Priority::userInitiated);

// `detect` as a scan to hand on: each scan reads the user's own patterns
// from `defaults` as it starts. `defaults` must outlive the scans.
using Scan = std::function<QCoro::Task<std::vector<Detection>>(const QImage&)>;
Scan scanWith(const UserDefaults& defaults);

// The synchronous body: the image read tile by tile (full-width tiles for
// images taller than twice their width), rectangles moved into whole-image
// pixels, duplicates merged.
std::vector<Detection> detectInTiles(const QImage& image, const SensitiveTextMatcher::CustomPatternSet& patterns,
                                     vision::Priority priority = vision::Priority::userInitiated);

// One pass over one image or tile: its text detections (the text read with
// its lines found two ways; an item found in both readings is one
// detection, over what either found of it), then its faces.
std::vector<Detection> detectInImage(const QImage& image, const SensitiveTextMatcher::CustomPatternSet& patterns,
                                     vision::Priority priority = vision::Priority::userInitiated);

// Of two detections of one kind whose overlap is more than half of the
// smaller one, only the earlier stays.
std::vector<Detection> dedupe(const std::vector<Detection>& detections);

// A normalised box (origin bottom-left, 0…1) in pixels of an image of
// `size` (origin top-left).
QRectF pixelBox(const QRectF& normalised, QSize size);

// `pixels` grown by `dx` on the left and right and `dy` at the top and
// bottom, clipped to an image of `size` and expanded outwards to whole
// pixels; empty when nothing of it lies inside the image.
QRect coverRect(const QRectF& pixels, double dx, double dy, QSize size);

} // namespace RedactionDetector
} // namespace stillwick
