// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppServices.h"
#include "shortcuts/HotKeyCenter.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace stillwick {

class AnnotationEditorController;
class AppIntents;
class ApplicationService;
class CaptureCoordinator;
class CommandRouter;
class HistoryWindowController;
class PermissionsManager;
class PinnedImageController;
class QuickAccessController;
class RecordingFlow;
class URLCommandHandler;
class VideoWindowController;
class YouTubeSession;

namespace workspace {
class ClipboardChangeCount;
}

// Wires the app together at launch and holds what lives as long as the
// process: the app's services, the permissions, the capture commands with
// their coordinator, the global hot keys, the handler of stillwick: links,
// the actions for scripts on the bus, and the observers of the shortcut
// notifications. One exists, made by the
// app at start; it is not a shared instance. Main thread.
class AppModel : public QObject {
    Q_OBJECT
public:
    // Start-up on the standard services, with links arriving through
    // `service` (none without a bus) and hot keys taken through
    // `hotKeyCenter` (the shared one when null).
    explicit AppModel(ApplicationService* service, HotKeyCenter* hotKeyCenter = nullptr, QObject* parent = nullptr);
    // The same on `services`, which must hold the hot keys, the screen
    // source, the workspace and the toasts.
    AppModel(AppServices services, ApplicationService* service, QObject* parent = nullptr);
    ~AppModel() override;

    const AppServices& services() const { return m_services; }
    PermissionsManager& permissions() const { return *m_permissions; }
    CommandRouter& router() const { return *m_router; }
    CaptureCoordinator& coordinator() const;
    // The one history window; none without a history and a search index
    // among the services.
    HistoryWindowController* historyWindow() const { return m_historyWindow; }
    RecordingFlow& recording() const;
    // The thumbnail cards after each capture, and the pinned images.
    QuickAccessController& quickAccess() const { return *m_quickAccess; }
    PinnedImageController& pinnedImages() const { return *m_pinnedImages; }
    AnnotationEditorController& editor() const { return *m_editor; }
    // Every open video window.
    VideoWindowController& videoWindows() const { return *m_videoWindows; }
    // The user's YouTube account, for uploads and the settings' sign-in.
    YouTubeSession& youTube() const { return *m_youTube; }
    const std::vector<HotKeyToken>& hotKeys() const { return m_hotKeys; }
    URLCommandHandler* urlHandler() const { return m_urlHandler; }
    // The actions scripts run over the bus, driving the coordinator's
    // commands once the model has made them.
    AppIntents& intents() const { return *m_intents; }
    std::size_t observerCount() const { return m_observers.size(); }

    // Takes every global shortcut anew from the stored bindings.
    void registerHotKeys();
    // Lets go of every global shortcut.
    void unregisterHotKeys();

private:
    // Connects parts of the app that report to each other.
    void wireServices();
    void loadHistory();
    void checkForUpdatesIfDue();

    AppServices m_services;
    HotKeyCenter& m_hotKeyCenter;
    PermissionsManager* m_permissions = nullptr;
    CommandRouter* m_router = nullptr;
    HistoryWindowController* m_historyWindow = nullptr;
    PinnedImageController* m_pinnedImages = nullptr;
    AnnotationEditorController* m_editor = nullptr;
    VideoWindowController* m_videoWindows = nullptr;
    std::unique_ptr<YouTubeSession> m_youTube;
    QuickAccessController* m_quickAccess = nullptr;
    std::vector<HotKeyToken> m_hotKeys;
    std::vector<QMetaObject::Connection> m_observers;
    URLCommandHandler* m_urlHandler = nullptr;
    workspace::ClipboardChangeCount* m_clipboardChanges = nullptr;
    AppIntents* m_intents = nullptr;
};

} // namespace stillwick
