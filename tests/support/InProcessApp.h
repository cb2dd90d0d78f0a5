// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace stillwick {
class AppModel;
class ApplicationService;
class StillwickApp;
} // namespace stillwick

namespace stillwick::test {

// The app built inside the test process from the objects main() builds: the
// application object named as main() names it, the bus service that holds
// the single-instance name, then StillwickApp. Its shared stores can then be
// asked directly while other programs (a second start, xdotool) reach it as
// they reach the real app.
class InProcessApp {
public:
    InProcessApp();
    ~InProcessApp();
    InProcessApp(const InProcessApp&) = delete;
    InProcessApp& operator=(const InProcessApp&) = delete;

    // False when the session bus was missing or another instance holds the
    // name; nothing else works then.
    bool isRunning() const { return m_app != nullptr; }
    StillwickApp& app() const { return *m_app; }
    AppModel& model() const;

private:
    std::unique_ptr<ApplicationService> m_service;
    std::unique_ptr<StillwickApp> m_app;
};

} // namespace stillwick::test
