// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SRGBColor.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace stillwick {

// Picking a pixel's colour on the screen and copying it. Not in this build
// yet: both commands only say so. Main thread.
class ColorPickFlow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The colour the user picked, or nothing when cancelled.
    QCoro::Task<std::optional<SRGBColor>> pickColor();
    QCoro::Task<void> pickAndCopyColor();
};

} // namespace stillwick
