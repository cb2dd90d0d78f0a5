// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/InProcessApp.h"

#include "app/AppModel.h"
#include "app/StillwickApp.h"
#include "automation/ApplicationService.h"
#include "foundation/Folders.h"

#include <QApplication>
#include <QDBusConnection>

namespace stillwick::test {

// Starts the bus service and then the app on top of it, stopping early without a session bus or
// the claimed name, in which case m_app stays null.
InProcessApp::InProcessApp()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Stillwick"));
    QApplication::setDesktopFileName(Folders::appId());
    QApplication::setQuitOnLastWindowClosed(false);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_service = std::make_unique<ApplicationService>(bus);
    if (!m_service->claim())
        return;
    m_app = std::make_unique<StillwickApp>(m_service.get());
}

InProcessApp::~InProcessApp()
{
    // The app first: it uses the service.
    m_app.reset();
    m_service.reset();
}

// Call this only when isRunning() is true, since m_app is dereferenced without a check.
AppModel& InProcessApp::model() const
{
    return m_app->model();
}

} // namespace stillwick::test
