// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace stillwick {

// Recording the screen: starts a recording, or stops the running one. Not
// in this build yet: the command only says so. Main thread.
class RecordingFlow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<void> recordScreen();
};

} // namespace stillwick
