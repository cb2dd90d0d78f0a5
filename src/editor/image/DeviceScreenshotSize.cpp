// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/image/DeviceScreenshotSize.h"

#include <algorithm>
#include <cmath>

namespace stillwick {

// Labels the App Store canvas sizes, groups them by device and fits a picture onto a canvas. The
// table in all() is the single source: grouped() walks it and builds a fresh list on each call, so
// a new row needs no other change here. placement() is plain arithmetic on its arguments and does
// not consult the table.
QString DeviceScreenshotSize::id() const
{
    return device + QLatin1Char(' ') + QString::number(width) + QLatin1Char('x') + QString::number(height);
}

QString DeviceScreenshotSize::title() const
{
    return detail + QStringLiteral(" \u2014 ") + QString::number(width) + QStringLiteral(" \u00D7 ")
        + QString::number(height);
}

const QList<DeviceScreenshotSize>& DeviceScreenshotSize::all()
{
    // Built on the first call and then kept, so the returned reference outlives the call. The
    // device text is the grouping key: rows of one device must spell it identically.
    static const QList<DeviceScreenshotSize> sizes{
        {QStringLiteral("iPhone Duo"), QStringLiteral("Outer display, portrait"), 1398, 2034},
        {QStringLiteral("iPhone Duo"), QStringLiteral("Outer display, landscape"), 2034, 1398},
        {QStringLiteral("iPhone Duo"), QStringLiteral("Inner display, portrait"), 2007, 2853},
        {QStringLiteral("iPhone Duo"), QStringLiteral("Inner display, landscape"), 2853, 2007},
        {QStringLiteral("iPhone 17"), QStringLiteral("Portrait"), 1260, 2736},
        {QStringLiteral("iPhone 17"), QStringLiteral("Landscape"), 2736, 1260},
        {QStringLiteral("iPad"), QStringLiteral("Portrait"), 2064, 2752},
        {QStringLiteral("iPad"), QStringLiteral("Landscape"), 2752, 2064},
        {QStringLiteral("Mac"), QStringLiteral("16:10"), 1280, 800},
        {QStringLiteral("Mac"), QStringLiteral("16:10, larger"), 2560, 1600},
        {QStringLiteral("Apple TV"), QStringLiteral("1080p"), 1920, 1080},
        {QStringLiteral("Apple Vision Pro"), QStringLiteral("4K"), 3840, 2160},
        {QStringLiteral("Apple Watch"), QStringLiteral("Ultra 4 and Ultra 3"), 422, 514},
    };
    return sizes;
}

QList<std::pair<QString, QList<DeviceScreenshotSize>>> DeviceScreenshotSize::grouped()
{
    QList<std::pair<QString, QList<DeviceScreenshotSize>>> groups;
    for (const DeviceScreenshotSize& size : all()) {
        // A linear search keeps the groups in table order, which a sorted map would not; the four
        // iPhone Duo rows end up in one group.
        const auto it =
            std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == size.device; });
        if (it == groups.end())
            groups.append({size.device, {size}});
        else
            it->second.append(size);
    }
    return groups;
}

QRect DeviceScreenshotSize::placement(int w, int h, int W, int H, int m)
{
    // The floor of 1 keeps the room positive when the margins use up the canvas: W 100 with m 60
    // gives 1, not -20.
    const double roomW = std::max(W - 2.0 * m, 1.0);
    const double roomH = std::max(H - 2.0 * m, 1.0);
    // These are the divisors, so a picture with a zero side does not divide by zero.
    const double iw = std::max(w, 1);
    const double ih = std::max(h, 1);
    // The scale is roomW / iw or roomH / ih, whichever is smaller; each side
    // is worked out as one product and one division, so that a size that
    // lands on a half (1340.5) is not nudged below it by a rounded scale.
    const bool byWidth = roomW * ih <= roomH * iw;
    // For 1000 × 500 on 1280 × 800 with m 0, 640000 <= 800000 picks the width: 1280 wide and 500 *
    // 1280 / 1000 = 640 high.
    const double width = byWidth ? w * roomW / iw : w * roomH / ih;
    const double height = byWidth ? h * roomW / iw : h * roomH / ih;
    // std::round rounds halves away from zero.
    const int pw = int(std::round(width));
    const int ph = int(std::round(height));
    // Centring uses the rounded sides: in that example the top is (800 - 640) / 2 = 80. The margin
    // needs no adding, as it already shrank the room.
    return QRect(int(std::round((W - pw) / 2.0)), int(std::round((H - ph) / 2.0)), pw, ph);
}

} // namespace stillwick
