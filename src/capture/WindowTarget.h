// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

namespace stillwick {

// A window the user can pick or capture: an X11 top-level client window.
struct WindowTarget {
    std::uint32_t windowID = 0;
    // Frame in global display coordinates (points, top left, y downwards).
    QRectF frame;
    std::optional<QString> title;
    std::optional<QString> appName;
    std::optional<QString> bundleID; // the freedesktop application id
    std::optional<std::int32_t> processID;

    friend bool operator==(const WindowTarget& a, const WindowTarget& b)
    {
        return a.windowID == b.windowID && a.frame.normalized() == b.frame.normalized() && a.title == b.title
            && a.appName == b.appName && a.bundleID == b.bundleID && a.processID == b.processID;
    }
};

inline size_t qHash(const WindowTarget& target, size_t seed = 0)
{
    const QRectF frame = target.frame.normalized();
    auto zero = [](double value) { return value == 0.0 ? 0.0 : value; }; // -0.0 hashes like 0.0
    QtPrivate::QHashCombine combine;
    seed = combine(seed, target.windowID);
    seed = combine(seed, zero(frame.x()));
    seed = combine(seed, zero(frame.y()));
    seed = combine(seed, zero(frame.width()));
    seed = combine(seed, zero(frame.height()));
    seed = combine(seed, target.title.value_or(QString()));
    seed = combine(seed, target.title.has_value());
    seed = combine(seed, target.appName.value_or(QString()));
    seed = combine(seed, target.bundleID.value_or(QString()));
    seed = combine(seed, target.processID.value_or(0));
    seed = combine(seed, target.processID.has_value());
    return seed;
}

} // namespace stillwick
