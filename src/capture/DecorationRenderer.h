// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/ImageAsset.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

// The drawing side of a capture's decoration (CaptureDecoration::render and
// CaptureDecoration::contentRect live in DecorationRenderer.cpp), and the
// backdrops themselves, which the video export paints the same way.
namespace stillwick::DecorationRenderer {

// Colour differences up to this (sum over red, green and blue bytes) count as
// the flat margin that auto-balance trims.
inline constexpr int autoBalanceTolerance = 12;
// Points. Without a backdrop the canvas still needs room for the shadow.
inline constexpr double shadowMargin = 44;
inline constexpr double shadowOffset = 12; // straight down
inline constexpr double shadowBlur = 32;
inline constexpr double shadowOpacity = 0.32;

// The two corner colours of a gradient backdrop (top left, bottom right), or
// the one colour of a flat one; nothing for `none` and `image`.
struct BackdropColors {
    QColor first;
    std::optional<QColor> second;
};
std::optional<BackdropColors> colors(Backdrop backdrop);

// Fills `canvas` with the backdrop: a diagonal gradient, a flat colour, or
// the picture scaled to cover the canvas and centred (grey without one).
// `none` paints nothing.
void paintBackdrop(QPainter& painter, const QRectF& canvas, Backdrop backdrop, const ImageAsset* picture);

} // namespace stillwick::DecorationRenderer
