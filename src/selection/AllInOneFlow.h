// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/OnScreenToolServices.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace stillwick {

// The all-in-one capture: one selection with a toolbar that chooses what to
// do with it, then the chosen command on that selection. Main thread.
class AllInOneFlow : public QObject {
    Q_OBJECT
public:
    explicit AllInOneFlow(OnScreenToolServices& services, QObject* parent = nullptr);

    QCoro::Task<void> allInOne();

private:
    OnScreenToolServices& m_services;
};

} // namespace stillwick
