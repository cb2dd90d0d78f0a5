// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

// The look of an annotation as the editor offers it: colour, stroke, text
// style, and the crop ratios of the Crop tool. Plain values; the enumerations
// have raw strings (their case names) through EnumCases, as the settings do.
namespace stillwick {

// An sRGB colour, compared exactly by its three components (0…1).
struct AnnotationColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    // The preset's name when the components equal one exactly ("Red" …
    // "White"), else "#RRGGBB" of each component × 255 rounded half away from
    // zero.
    QString name() const;
    // Opaque, in sRGB.
    QColor toQColor(double alpha = 1.0) const;

    friend bool operator==(const AnnotationColor&, const AnnotationColor&) = default;

    struct Preset;
    // The eight swatches, in the order the palette shows them.
    static const std::array<Preset, 8>& presets();
};

struct AnnotationColor::Preset {
    const char* name;
    AnnotationColor color;
};

namespace AnnotationColors {
// The starting colour of every document.
inline constexpr AnnotationColor red{0.96, 0.26, 0.21};
// The colour of the hiding annotations that redaction makes.
inline constexpr AnnotationColor black{0.08, 0.08, 0.09};
} // namespace AnnotationColors

// The stroke widths of the toolbar. An annotation's lineWidth is width()
// times the document's pixels per point.
enum class StrokeLevel { thin, medium, thick };
// 2, 4 or 7 points.
double width(StrokeLevel level);

// How a text annotation is drawn (see AnnotationRenderer::drawText).
enum class TextStyle { outlined, plain, label };

// The aspect ratios of the Crop tool; `free` has none.
enum class CropRatio { free, square, fourThree, threeTwo, sixteenNine };
// Width divided by height: 1, 4/3, 3/2, 16/9; none for `free`.
std::optional<double> ratio(CropRatio cropRatio);
// The crop rectangle while the user drags from `start` to `current` over an
// image whose rectangle is `bounds`. `free` spans the two points, clipped to
// the bounds. A fixed ratio gives the smallest rectangle of that ratio that
// covers the drag, anchored at `start`, shrunk (keeping the ratio) to the
// room the bounds leave in the drag's direction.
QRectF rect(CropRatio cropRatio, QPointF start, QPointF current, const QRectF& bounds);

template <> struct EnumCases<StrokeLevel> {
    static constexpr std::array<std::pair<StrokeLevel, std::string_view>, 3> all{{
        {StrokeLevel::thin, "thin"},
        {StrokeLevel::medium, "medium"},
        {StrokeLevel::thick, "thick"},
    }};
    static constexpr StrokeLevel defaultCase = StrokeLevel::medium;
};

template <> struct EnumCases<TextStyle> {
    static constexpr std::array<std::pair<TextStyle, std::string_view>, 3> all{{
        {TextStyle::outlined, "outlined"},
        {TextStyle::plain, "plain"},
        {TextStyle::label, "label"},
    }};
    static constexpr TextStyle defaultCase = TextStyle::outlined;
};

template <> struct EnumCases<CropRatio> {
    static constexpr std::array<std::pair<CropRatio, std::string_view>, 5> all{{
        {CropRatio::free, "free"},
        {CropRatio::square, "square"},
        {CropRatio::fourThree, "fourThree"},
        {CropRatio::threeTwo, "threeTwo"},
        {CropRatio::sixteenNine, "sixteenNine"},
    }};
    static constexpr CropRatio defaultCase = CropRatio::free;
};

} // namespace stillwick
