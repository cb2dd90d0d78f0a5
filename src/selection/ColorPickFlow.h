// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/OnScreenToolServices.h"
#include "selection/SRGBColor.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace stillwick {

class ColorInspectorController;
class UserDefaults;

// Picking a pixel's colour on the frozen screens: the colour alone, or
// copied in the "colorCopyFormat" format and shown in the inspector, whose
// compare buttons then pick again through this flow. Main thread.
class ColorPickFlow : public QObject {
    Q_OBJECT
public:
    // `inspector` is the app's one colour inspector; it outlives this flow.
    ColorPickFlow(OnScreenToolServices& services, UserDefaults& defaults, ColorInspectorController& inspector,
                  QObject* parent = nullptr);

    // One pixel's colour, or nothing when cancelled or another capture runs.
    QCoro::Task<std::optional<SRGBColor>> pickColor();
    QCoro::Task<void> pickAndCopyColor();

private:
    // The inspector's way to pick again: through this flow while it exists.
    static QCoro::Task<std::optional<SRGBColor>> pickAgain(QPointer<ColorPickFlow> flow);

    OnScreenToolServices& m_services;
    UserDefaults& m_defaults;
    ColorInspectorController& m_inspector;
};

} // namespace stillwick
