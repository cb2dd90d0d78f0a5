// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace stillwick {

class PermissionRow;
class PermissionsManager;

// The welcome window's content: the app's icon and greeting, the state of
// the permissions with ways to grant them, the main shortcuts, opening at
// login, and "Get Started". While shown it re-reads the permissions every
// second, so that a permission granted elsewhere turns its row green.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Changes the login item and answers an error text, or nothing.
    using SetLaunchAtLogin = std::function<std::optional<QString>(bool)>;
    // Whether the app will be opened at login now.
    using LaunchAtLoginStatus = std::function<bool()>;
    // Starts the app anew.
    using Relaunch = std::function<void()>;

    OnboardingView(PermissionsManager* permissions, std::function<void()> onDone, QWidget* parent = nullptr);
    // The login item and relaunch through other hands (tests).
    OnboardingView(PermissionsManager* permissions, std::function<void()> onDone, SetLaunchAtLogin setLaunchAtLogin,
                   LaunchAtLoginStatus launchAtLoginStatus, Relaunch relaunch, QWidget* parent = nullptr);
    ~OnboardingView() override;

    PermissionRow* screenRecordingRow() const { return m_screenRecording; }
    PermissionRow* accessibilityRow() const { return m_accessibility; }
    PermissionRow* browsersRow() const { return m_browsers; }
    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
    bool launchAtLogin() const;
    std::optional<QString> loginMessage() const { return m_loginMessage; }
    QPushButton* getStartedButton() const { return m_getStarted; }
    // The shortcut lines: the action's title and its binding's text.
    std::vector<std::pair<QString, QString>> shortcutLines() const;
    bool isPolling() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePermissions();
    void updateShortcuts();
    void launchAtLoginChanged(bool enabled);

    QPointer<PermissionsManager> m_permissions;
    std::function<void()> m_onDone;
    SetLaunchAtLogin m_setLaunchAtLogin;
    LaunchAtLoginStatus m_launchAtLoginStatus;
    Relaunch m_relaunch;

    PermissionRow* m_screenRecording = nullptr;
    PermissionRow* m_accessibility = nullptr;
    PermissionRow* m_browsers = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> m_shortcutLabels;
    QCheckBox* m_launchAtLogin = nullptr;
    QLabel* m_loginMessageLabel = nullptr;
    std::optional<QString> m_loginMessage;
    QPushButton* m_getStarted = nullptr;
    QTimer* m_poll = nullptr;
};

} // namespace stillwick
