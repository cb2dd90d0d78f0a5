// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "automation/StillwickCommand.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace stillwick {

// Receives stillwick: links (from the session bus, or the command line of
// the first start), logs them and hands their commands on. Main thread.
class URLCommandHandler : public QObject {
    Q_OBJECT
public:
    // Runs one command to its end; the capture coordinator's run.
    using Runner = std::function<QCoro::Task<void>(StillwickCommand)>;
    // How an unknown link is answered: the system beep.
    using Beep = std::function<void()>;

    explicit URLCommandHandler(Runner runner, QObject* parent = nullptr);
    URLCommandHandler(Runner runner, Beep beep, QObject* parent = nullptr);

    // Text that is no URL is ignored silently; a link that names no command
    // is logged and beeped at. A command is run in a task of its own after
    // this returns.
    void handleURL(const QString& text);

private:
    Runner m_runner;
    Beep m_beep;
};

} // namespace stillwick
