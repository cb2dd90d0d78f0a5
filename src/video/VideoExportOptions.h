// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/ImageAsset.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QPointF>
#include <QSizeF>

namespace stillwick {

// How a recording is rendered again: zoom on clicks, a smoothed pointer,
// rounded corners with a shadow, and a backdrop with padding and a canvas
// shape.
struct VideoExportOptions {
    bool zoomOnClicks = false;
    bool smoothPointer = false;
    Backdrop backdrop = Backdrop::none;
    ImageAssetRef backgroundImage;
    // Points on each side.
    double padding = 0;
    CanvasAspect aspect = CanvasAspect::auto_;
    // Points.
    double cornerRadius = 0;
    ImageAssetRef pointerImage;
    // From the pointer picture's top-left corner, in points.
    QPointF pointerHotspot;
    // The pointer's size at zoom 1 and one pixel per point.
    QSizeF pointerSize;

    // What a finished recording gets when its pointer was left out: only the
    // smoothed pointer, the movie keeping its size, square corners (a radius
    // without framing draws nothing) and no backdrop.
    static VideoExportOptions smoothedPointer(ImageAssetRef image, QPointF hotspot, QSizeF size)
    {
        VideoExportOptions options;
        options.smoothPointer = true;
        options.cornerRadius = 12;
        options.pointerImage = std::move(image);
        options.pointerHotspot = hotspot;
        options.pointerSize = size;
        return options;
    }
};

} // namespace stillwick
