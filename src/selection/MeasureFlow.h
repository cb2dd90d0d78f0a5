// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace stillwick {

// Measuring distances on the screen. Not in this build yet: the command only says so. Main thread.
class MeasureFlow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<void> measure();
};

} // namespace stillwick
