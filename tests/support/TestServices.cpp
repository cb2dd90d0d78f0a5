// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestServices.h"

#include "foundation/UserDefaults.h"
#include "platform/screen/NullScreenSource.h"
#include "platform/screen/ScreenSourceLoader.h"
#include "platform/workspace/Workspace.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

namespace stillwick::test {

// Supplies services to tests in two ways. unitServices builds a new set on each call around null
// screen and workspace backends, while the session functions load a backend on first use and
// return that same object from then on.
AppServices unitServices()
{
    AppServices services;
    services.screenSource =
        std::make_shared<screen::NullScreenSource>(QStringLiteral("This test has no screen to capture."));
    services.workspace = std::make_shared<workspace::NullWorkspace>();
    // These point to shared objects, so changes a test makes through them outlast the returned
    // set.
    services.toasts = &ToastController::shared();
    services.defaults = &UserDefaults::standard();
    return services;
}

screen::ScreenSource& sessionScreen()
{
    // Prepared as the app prepares it once its icon is up.
    static const std::unique_ptr<screen::ScreenSource> source = [] {
        // Preparing inside the static's initialiser makes it happen once, before any caller
        // receives the source.
        std::unique_ptr<screen::ScreenSource> made = screen::loadScreenSource();
        made->prepare();
        return made;
    }();
    return *source;
}

workspace::Workspace& sessionWorkspace()
{
    static const std::unique_ptr<workspace::Workspace> backend = workspace::loadWorkspace();
    return *backend;
}

} // namespace stillwick::test
