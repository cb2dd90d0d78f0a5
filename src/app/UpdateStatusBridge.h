// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/UpdateStatus.h"

#include <QPointer>

namespace stillwick {

class UpdateController;

// The update controller as the settings window's About tab sees it: its
// state and last check, the feed's server, and the tab's check and install.
// Lives as long as the controller (its child). Main thread.
class UpdateStatusBridge : public UpdateStatus {
    Q_OBJECT
public:
    explicit UpdateStatusBridge(UpdateController& controller);

    State state() const override;
    std::optional<QDateTime> lastChecked() const override;
    QString feedHost() const override;
    void check() override;
    // Installs the release the controller found, when it is the one the tab
    // showed.
    void install(const Release& release) override;

private:
    QPointer<UpdateController> m_controller;
};

} // namespace stillwick
