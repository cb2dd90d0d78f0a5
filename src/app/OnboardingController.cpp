// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OnboardingController.h"

#include "app/AppDisplayName.h"
#include "app/OnboardingView.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace stillwick {

// Shows the welcome window, creating it on the first call and reusing it afterwards. The view's
// button calls back into done(), which stores that onboarding is complete and closes the window;
// closing it by the title bar stores nothing.
OnboardingController& OnboardingController::shared()
{
    // Never deleted, so no widget is destroyed during static teardown, when the application object
    // is already gone.
    static auto* controller = new OnboardingController();
    return *controller;
}

OnboardingController::OnboardingController(QObject* parent) : QObject(parent) {}

OnboardingController::~OnboardingController()
{
    delete m_window;
}

void OnboardingController::show(PermissionsManager* permissions)
{
    if (!m_window) {
        // The view keeps this callback, so it holds a guarded pointer instead of a bare `this`.
        QPointer<OnboardingController> controller(this);
        auto* view = new OnboardingView(permissions, [controller] {
            if (controller)
                controller->done();
        });
        view->setWindowTitle(appDisplayName());
        // Titled and closable, nothing more: no minimizing, no resizing.
        view->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // Closing must only hide the view, as m_window is shown again by the next call, which
        // ignores its `permissions`.
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        // Return means "Get Started" wherever the keyboard focus is.
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(key, view);
            connect(shortcut, &QShortcut::activated, view->getStartedButton(), &QPushButton::click);
        }
        view->setFixedSize(view->size());
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = view->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            view->move(frame.topLeft());
        }
        m_window = view;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OnboardingController::done()
{
    // Stored before closing, so the setting doesn't depend on the window still existing.
    UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);
    if (m_window)
        m_window->close();
}

} // namespace stillwick
