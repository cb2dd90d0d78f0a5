// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace stillwick {

class PermissionsManager;

// The one welcome window of the process. It is made on first use and kept,
// also while closed; closing it only hides it, and only "Get Started"
// stores that the user has been through it.
class OnboardingController : public QObject {
    Q_OBJECT
public:
    static OnboardingController& shared();

    explicit OnboardingController(QObject* parent = nullptr);
    ~OnboardingController() override;

    // Shows the window (made with `permissions` on the first call) in front
    // and gives it the keyboard.
    void show(PermissionsManager* permissions);

    QWidget* window() const { return m_window; }

private:
    void done();

    QPointer<QWidget> m_window;
};

} // namespace stillwick
