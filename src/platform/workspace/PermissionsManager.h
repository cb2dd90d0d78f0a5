// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/workspace/ScreenCapturePermission.h"

#include <QObject>

#include <functional>
#include <memory>

namespace stillwick {

class UserDefaults;

// The one place that knows whether the app may capture the screen and drive
// other applications, and the one place that asks for screen capture, with
// a way to the desktop's settings once the desktop stops asking by itself.
// Main thread.
class PermissionsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasScreenRecordingAccess READ hasScreenRecordingAccess NOTIFY hasScreenRecordingAccessChanged)
    Q_PROPERTY(bool hasAccessibilityAccess READ hasAccessibilityAccess NOTIFY hasAccessibilityAccessChanged)

public:
    // The toast after a refused request, as the user sees it.
    static const QString toastTitle;
    static const QString toastDetail;
    static const QString toastSymbol;
    static const QString toastActionTitle;

    // A toast with `symbol` at its left and one button, `actionTitle`, that
    // runs `action`. The app shows it through its toasts.
    struct Toast {
        QString title;
        QString detail;
        QString symbol;
        QString actionTitle;
        std::function<void()> action;
    };
    using ToastPresenter = std::function<void(const Toast& toast)>;

    // `defaults` keeps whether the app has asked before; it outlives the
    // manager. On the session's own permission system, showing no toasts.
    explicit PermissionsManager(UserDefaults& defaults, QObject* parent = nullptr);
    // `presenter` may be empty: then the help after a refusal shows nothing.
    PermissionsManager(std::unique_ptr<workspace::PermissionSystem> system, ToastPresenter presenter,
                       UserDefaults& defaults, QObject* parent = nullptr);
    ~PermissionsManager() override;

    bool hasScreenRecordingAccess() const { return m_hasScreenRecordingAccess; }
    bool hasAccessibilityAccess() const { return m_hasAccessibilityAccess; }
    // Whether this run has already opened the settings page on its own.
    bool didOpenScreenRecordingSettings() const { return m_didOpenScreenRecordingSettings; }

    // Reads both permissions again; observers hear only of changes.
    void refresh();
    // Asks for screen capture (and after a refusal of an earlier request
    // helps the user to the settings), then refreshes.
    void requestScreenRecordingAccess();
    // Opens the desktop's settings page for screen capture, if it has one.
    void openScreenRecordingSettings();

Q_SIGNALS:
    void hasScreenRecordingAccessChanged();
    void hasAccessibilityAccessChanged();

private:
    void setHasScreenRecordingAccess(bool value);
    void setHasAccessibilityAccess(bool value);

    std::unique_ptr<workspace::PermissionSystem> m_system;
    ToastPresenter m_presenter;
    UserDefaults& m_defaults;
    bool m_hasScreenRecordingAccess = false;
    bool m_hasAccessibilityAccess = false;
    bool m_didOpenScreenRecordingSettings = false;
};

} // namespace stillwick
