// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/ImageAsset.h"
#include "foundation/preferences/SettingsEnums.h"

#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace stillwick {

class UserDefaults;

// How one finished capture is framed: shadow, backdrop with its margin and
// canvas shape, rounded corners, border, and the trim of flat margins.
// Lengths are in points; the renderer multiplies them by the scale factor of
// the display the image came from.
struct CaptureDecoration {
    bool shadow = false;
    Backdrop backdrop = Backdrop::none;
    double padding = 0;
    double cornerRadius = 0;
    CanvasAspect aspect = CanvasAspect::auto_;
    bool autoBalance = false;
    // Compared by identity, as assets are.
    ImageAssetRef backgroundImage;
    // 0 or less draws no border.
    double borderWidth = 0;
    // #RRGGBB
    QString borderColor = defaultBorderColor();

    static QString defaultBorderColor() { return QStringLiteral("#1D1D1F"); }

    friend bool operator==(const CaptureDecoration&, const CaptureDecoration&) = default;

    // The decoration for the next capture, read from `defaults` when the
    // image is grabbed: the settings at once, the picture of the `image`
    // backdrop off the main thread. Window captures pass true, every other
    // kind of capture false.
    static QCoro::Task<CaptureDecoration> current(bool isWindowCapture, const UserDefaults& defaults);

    // The picture of the `image` backdrop, read off the main thread and as
    // every still picture the app opens is (a regular file only, within
    // ImageLimits::stills(), checked before anything is decoded); absent when
    // the backdrop is not "image", no path is stored in `defaults` or the
    // file cannot be read. The file is read again only once its path, size or
    // modification time changed: until then the same picture (the very same
    // asset), or none, is given again. Only the last file's picture is kept,
    // and only while the backdrop names a picture. `defaults` is read at once.
    static QCoro::Task<ImageAssetRef> loadBackgroundImage(const UserDefaults& defaults);

    // Draws `image` (pixels, from a display of `scale` pixels per point) onto
    // its decoration. Gives the very same image when the decoration asks for
    // nothing, and nothing when no canvas can be made: the caller then keeps
    // the undecorated image. A pure function, safe on any thread.
    static std::optional<QImage> render(const QImage& image, const CaptureDecoration& decoration, double scale);

    // The part of `image` that differs from its top-left pixel's colour by
    // more than `tolerance` (sum of the red, green and blue byte differences),
    // in pixels with the origin at the top left. The whole image when there is
    // no such part or it is a single row or column.
    static QRect contentRect(const QImage& image, int tolerance);
};

// The readers of the decoration settings, each with its own fallback for a
// value that is absent, of the wrong kind or an unknown name; lengths are
// held within the ranges the settings window offers.
namespace DecorationSettings {
bool windowShadow(const UserDefaults& defaults); // true
QString backdropRawValue(const UserDefaults& defaults); // "none"; any stored text as it is
Backdrop backdrop(const UserDefaults& defaults); // none
double padding(const UserDefaults& defaults); // 48; 16 to 160
CanvasAspect aspect(const UserDefaults& defaults); // auto
bool autoBalance(const UserDefaults& defaults); // false
bool appliesToAreaCaptures(const UserDefaults& defaults); // false
std::optional<QString> imagePath(const UserDefaults& defaults); // none
double borderWidth(const UserDefaults& defaults); // 0; 0 to 16
QString borderColor(const UserDefaults& defaults); // "#1D1D1F"
} // namespace DecorationSettings

// The width : height ratio the canvas is grown to; none for `auto`.
std::optional<double> ratio(CanvasAspect aspect);

// Grows a width × height canvas to the aspect's ratio, widening a canvas that
// is too narrow or heightening one that is too wide, to whole numbers. `auto`
// and empty sizes are returned unchanged. The video export shapes its frames
// with the same rule.
QSizeF fit(CanvasAspect aspect, double width, double height);

} // namespace stillwick
