// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/OnScreenToolServices.h"
#include "selection/SRGBColor.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace stillwick {

class ColorInspectorController;
class UserDefaults;

// The commands that open the frozen screens for something other than a
// screenshot: picking a colour (and copying it, with the inspector), measuring,
// and the all-in-one selection that hands its area to the command chosen in
// its toolbar. None saves a file itself. Main thread.
class OnScreenTools : public QObject {
    Q_OBJECT
public:
    // The one colour inspector, made when it is first needed.
    using InspectorProvider = std::function<ColorInspectorController&()>;

    OnScreenTools(OnScreenToolServices& services, UserDefaults& defaults, InspectorProvider inspector,
                  QObject* parent = nullptr);

    // One pixel's colour, or nothing when cancelled or another capture runs.
    QCoro::Task<std::optional<SRGBColor>> pickColor();
    // Picks, copies the colour in the "colorCopyFormat" format and shows it in
    // the inspector, whose compare buttons then pick through pickColor.
    QCoro::Task<void> pickAndCopyColor();
    // Measures on the frozen screens and copies the measurement.
    QCoro::Task<void> measure();
    // The all-in-one selection, then the chosen command on that selection.
    QCoro::Task<void> allInOne();

private:
    // The shared opening of pickColor and measure: busy guard, frozen
    // screens, the selector in `mode`, the keyboard back to the application
    // in front. Nothing when the tool did not start; otherwise the selection
    // (nothing when cancelled), with the capture still counted as running.
    QCoro::Task<std::optional<std::optional<CaptureSelection>>> selectOnFrozenScreens(SelectionMode mode);
    // The inspector's way to pick again: through this object while it exists.
    static QCoro::Task<std::optional<SRGBColor>> pickAgain(QPointer<OnScreenTools> tools);

    OnScreenToolServices& m_services;
    UserDefaults& m_defaults;
    InspectorProvider m_inspector;
};

} // namespace stillwick
