// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/UpdateStatus.h"

#include <vector>

namespace stillwick::test {

// The update controller's state as a test sets it, with what the About tab
// asked for.
class ScriptedUpdateStatus : public UpdateStatus {
public:
    State current;
    std::optional<QDateTime> checked;
    int checks = 0;
    std::vector<Release> installs;

    void set(State state)
    {
        current = std::move(state);
        Q_EMIT changed();
    }

    State state() const override { return current; }
    std::optional<QDateTime> lastChecked() const override { return checked; }
    QString feedHost() const override { return QStringLiteral("updates.example.org"); }
    void check() override { ++checks; }
    void install(const Release& release) override { installs.push_back(release); }
};

} // namespace stillwick::test
