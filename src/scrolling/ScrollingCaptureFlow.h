// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace stillwick {

// Capturing more than the screen shows by scrolling a window or an area.
// Not in this build yet: the command only says so. Main thread.
class ScrollingCaptureFlow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<void> captureScrolling(ScrollingCaptureTarget target);
};

} // namespace stillwick
