// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace stillwick {

// The all-in-one capture: one selection with a toolbar that chooses what to
// do with it. Not in this build yet: the command only says so. Main thread.
class AllInOneFlow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<void> allInOne();
};

} // namespace stillwick
