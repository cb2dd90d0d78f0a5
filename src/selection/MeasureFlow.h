// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/OnScreenToolServices.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace stillwick {

// Measuring on the frozen screens: the measurement the user confirms is
// copied and a toast says so. Main thread.
class MeasureFlow : public QObject {
    Q_OBJECT
public:
    explicit MeasureFlow(OnScreenToolServices& services, QObject* parent = nullptr);

    QCoro::Task<void> measure();

private:
    OnScreenToolServices& m_services;
};

} // namespace stillwick
