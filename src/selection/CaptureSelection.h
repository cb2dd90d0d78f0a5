// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/DisplaySnapshot.h"
#include "capture/WindowTarget.h"
#include "selection/SRGBColor.h"

#include <QRect>
#include <QString>

#include <variant>

namespace stillwick {

// What the overlays do with the pointer while a selection runs.
enum class SelectionMode { area, window, color, measure };

// A rectangle of one display's frozen image: whole pixels from the image's
// top-left corner, inside 0...width by 0...height.
struct AreaSelection {
    DisplaySnapshot snapshot;
    QRect pixelRect;
};

// The one result of a selection.
class CaptureSelection {
public:
    enum class Kind { area, window, color, measurement };

    // The clicked window exactly as it was passed in (frame in global
    // coordinates) and the display it was clicked on.
    struct Window {
        WindowTarget target;
        DisplaySnapshot snapshot;
    };

    static CaptureSelection area(AreaSelection selection) { return CaptureSelection(std::move(selection)); }
    static CaptureSelection window(WindowTarget target, DisplaySnapshot snapshot)
    {
        return CaptureSelection(Window{std::move(target), std::move(snapshot)});
    }
    static CaptureSelection color(SRGBColor color) { return CaptureSelection(color); }
    static CaptureSelection measurement(QString text) { return CaptureSelection(Measurement{std::move(text)}); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // Each gives nothing unless the selection is of its kind.
    const AreaSelection* area() const { return std::get_if<AreaSelection>(&m_value); }
    const Window* window() const { return std::get_if<Window>(&m_value); }
    const SRGBColor* color() const { return std::get_if<SRGBColor>(&m_value); }
    const QString* measurement() const
    {
        const auto* m = std::get_if<Measurement>(&m_value);
        return m ? &m->text : nullptr;
    }

private:
    struct Measurement {
        QString text;
    };
    template <typename T> explicit CaptureSelection(T value) : m_value(std::move(value)) {}

    // In the order of Kind.
    std::variant<AreaSelection, Window, SRGBColor, Measurement> m_value;
};

} // namespace stillwick
