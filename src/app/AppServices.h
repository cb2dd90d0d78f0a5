// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordination/CaptureCoordinator.h"
#include "coordination/CountdownController.h"
#include "platform/workspace/PermissionsManager.h"

#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace stillwick {

class HistoryIndexer;
class HistoryStore;
class HotKeyCenter;
class SearchIndex;
class ToastController;
class UpdateController;
class UserDefaults;

namespace screen {
class ScreenSource;
}
namespace workspace {
class Workspace;
}

// The services of the running app, made once at start-up and handed to the
// flows and controllers; each takes only its part, through its constructor.
// The real services are wired here and nowhere else; a test builds its own
// with the fakes it needs. Copies share the backends.
struct AppServices {
    // The session's backends, picked at start-up.
    std::shared_ptr<screen::ScreenSource> screenSource;
    std::shared_ptr<workspace::Workspace> workspace;

    // The stores and controllers that live as long as the process.
    HistoryStore* history = nullptr;
    SearchIndex* searchIndex = nullptr;
    HistoryIndexer* historyIndexer = nullptr;
    ToastController* toasts = nullptr;
    UserDefaults* defaults = nullptr;
    // `defaults`, or the process's own store when it is not set.
    UserDefaults& settings() const;
    // Keys taken for the whole session.
    HotKeyCenter* hotKeys = nullptr;
    // The app's updates: the daily check at launch, the menu's check and
    // installation.
    std::shared_ptr<UpdateController> updates;
    // The launch's housekeeping: reading the history, keeping interrupted
    // recordings, removing old unsaved captures and orphaned sidecars, and
    // the welcome window. A test that starts the app for one part of it
    // leaves this off.
    bool launchHousekeeping = true;

    // Parts of the app that come with their own subsystems; an empty
    // function: that part is not in this build.
    // Brings the history window forward.
    std::function<void()> showHistoryWindow;
    // The floating thumbnail of a saved capture, on `screen` (null: the
    // controller picks one).
    std::function<void(const Capture&, const QImage&, QScreen* screen, double scaleFactor)> showQuickAccess;
    // The editor (or for a recording the video window) with the capture.
    std::function<void(const Capture&)> openEditor;
    // Opens a web address in the user's browser.
    std::function<void(const QUrl&)> openURL;
    // Whether the application id belongs to a browser whose page address
    // can be read, and that page.
    std::function<bool(const std::optional<QString>& bundleID)> isSupportedBrowser;
    decltype(CaptureCoordinator::Services::browserPage) browserPage;

    // The session's backends and the app's shared stores, toasts and
    // defaults. Needs the GUI application to exist.
    static AppServices standard();

    // The coordinator's call sites: the history, the thumbnail and the
    // browser page.
    CaptureCoordinator::Services coordinatorServices() const;
    // The hot keys as a countdown takes its Escape key; none without them.
    CountdownController::GlobalKey countdownKeys() const;
    // The toasts as the permissions show their help; none without them.
    PermissionsManager::ToastPresenter permissionToasts() const;
};

} // namespace stillwick
