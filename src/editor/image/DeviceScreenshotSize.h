// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <utility>

namespace stillwick {

// One App Store screenshot size: the canvas a capture is centred on.
struct DeviceScreenshotSize {
    QString device;
    QString detail;
    int width = 0;
    int height = 0;

    // "<device> <width>x<height>"
    QString id() const;
    // "<detail> — <width> × <height>": the menu item's title.
    QString title() const;

    // The fixed table, in menu order.
    static const QList<DeviceScreenshotSize>& all();
    // The table by device, in order of first appearance.
    static QList<std::pair<QString, QList<DeviceScreenshotSize>>> grouped();
    // Where an image of w × h pixels goes on a W × H canvas with margin m:
    // scaled (up or down) to touch the room on one axis, centred, every
    // value rounded half away from zero.
    static QRect placement(int w, int h, int W, int H, int m);

    friend bool operator==(const DeviceScreenshotSize&, const DeviceScreenshotSize&) = default;
};

} // namespace stillwick
