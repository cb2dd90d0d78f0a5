// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/Annotation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <QRect>

#include <map>
#include <optional>
#include <tuple>

class QPainter;

// Turns annotations into pixels with QPainter. No state between calls and no
// shared state: any thread may call it with a painter of its own (export and
// automatic redaction run it off the GUI thread).
//
// Space: pixels of the base image, origin top-left, y down. A painter handed
// to drawAnnotations must already map this space onto its device (the canvas
// adds its zoom and offset); flatten sets it up itself. Bitmaps are drawn
// upright into their rectangles.
//
// Layers: every pixelate and blur first (in list order), then one spotlight
// pass for all spotlights together, then every other annotation in list
// order. Hidden areas are covered before the dimming, and the dimming lies
// under every mark, whatever the list order. Pixelate, blur and the magnifier
// read the untouched base image, never what is drawn on it.
namespace stillwick::AnnotationRenderer {

// The pixels of hiding effects (pixelate, blur) from earlier drawings of
// the same image, kept by the image's identity, the area and the effect,
// so that a view drawn again and again (the editor's canvas) makes each
// effect once. Entries a pass did not use go at the end of that pass. Not
// shared between threads.
class EffectCache {
public:
    enum class Effect { pixelate, blur };

    // The kept result; null when there is none.
    QImage find(const QImage& image, const QRect& area, Effect effect);
    void store(const QImage& image, const QRect& area, Effect effect, const QImage& result);
    // Drops the entries not found or stored since the previous call.
    void endPass();
    std::size_t size() const { return m_entries.size(); }

private:
    using Key = std::tuple<qint64, int, int, int, int, int>;
    static Key key(const QImage& image, const QRect& area, Effect effect);
    struct Entry {
        QImage result;
        bool used = true;
    };
    std::map<Key, Entry> m_entries;
};

// The base image with every annotation burnt in, cut to the crop: an 8-bit
// premultiplied ARGB bitmap of the image's pixel size in its colour space
// (an image without one counts as sRGB). The crop is standardized, widened outwards to whole
// pixels and clipped to the image; a crop that leaves nothing or the whole
// image gives the whole image. None when the bitmap or the cut cannot be made.
std::optional<QImage> flatten(const QImage& image, const QList<Annotation>& annotations,
                              const std::optional<QRectF>& crop);

// Draws the annotations in layer order. `image` is the source of pixelate,
// blur and magnifier, and its size is the extent of the spotlight dimming.
// With a cache, hiding effects are taken from it and kept in it.
void drawAnnotations(const QList<Annotation>& annotations, const QImage& image, QPainter& painter,
                     EffectCache* cache = nullptr);

// Draws one annotation (a spotlight alone, as its own pass would).
void draw(const Annotation& annotation, const QImage& image, QPainter& painter, EffectCache* cache = nullptr);

// How far the paint of a pen or highlighter stroke reaches from the path
// through its points, in image pixels (half its pen's width); none for other
// shapes.
std::optional<double> strokeReach(const Annotation& annotation);

// Adds the smoothed stroke through the points to `path`: quadratic curves
// through the midpoints, their control points the stroke's points; one point
// gives a zero-length segment.
void smoothPath(const PointList& points, QPainterPath& path);

// Draws a text annotation's string at `origin` (its top-left) in its style:
// outlined (filled in the colour, outlined in the contrast colour), plain, or
// label (contrast-coloured text on a rounded box in the colour). Line breaks
// give several lines; an empty string draws nothing.
void drawText(const QString& string, const Annotation& annotation, QPainter& painter, const QPointF& origin);

// Draws a pixelated copy of the image under `rect`: flat blocks of a third of
// the shorter side, 10 to 48 pixels. Returns false when the area lies in the
// image but its pixels could not be made (the caller must then cover it).
bool pixelate(const QImage& image, QPainter& painter, const QRectF& rect, EffectCache* cache = nullptr);

// Draws a Gaussian-blurred copy of the image under `rect`, sigma the shorter
// side ÷ 2.5, limited to 12 … 60; edge pixels repeat outwards. Returns false
// as pixelate does.
bool blur(const QImage& image, QPainter& painter, const QRectF& rect, EffectCache* cache = nullptr);

struct Spot {
    QRectF rect;
    bool oval = false;
};
// Darkens (0, 0, width, height) outside the union of the spots, once: the
// spots, and where they overlap, stay clear. No spots, nothing drawn.
void drawSpotlight(const QList<Spot>& spots, QPainter& painter, double width, double height);

// Near-black (0.08, 0.08, 0.09) when the colour's luminance (0.299 r +
// 0.587 g + 0.114 b on the stored sRGB components) is above 0.6, else white.
QColor contrastColor(const AnnotationColor& color);

// Makes every hiding effect fail as if its pixels could not be allocated, so
// tests can see the opaque cover drawn instead. Production code never calls it.
void setEffectsFailForTesting(bool fail);

} // namespace stillwick::AnnotationRenderer
