// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppModel.h"

#include "annotation/ProjectPackage.h"
#include "annotation/SidecarProjects.h"
#include "app/CommandRouter.h"
#include "app/HistoryServices.h"
#include "app/IntentServices.h"
#include "app/OnboardingController.h"
#include "app/QuickAccessServices.h"
#include "app/RecordingServices.h"
#include "app/VideoServices.h"
#include "automation/AppIntents.h"
#include "automation/ApplicationService.h"
#include "automation/StillwickCommand.h"
#include "automation/URLCommandHandler.h"
#include "capture/CaptureStore.h"
#include "coordination/CaptureCoordinator.h"
#include "editor/AnnotationEditorController.h"
#include "foundation/AtomicFile.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/PartialFile.h"
#include "foundation/UnfinishedFiles.h"
#include "foundation/preferences/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindowController.h"
#include "history/SearchIndex.h"
#include "platform/workspace/ClipboardChangeCount.h"
#include "platform/workspace/PermissionsManager.h"
#include "quickaccess/PinnedImageController.h"
#include "quickaccess/QuickAccessController.h"
#include "recording/RecordingFlow.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/ShortcutNotificationCenter.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "updates/UpdateController.h"
#include "video/VideoTrimmer.h"
#include "video/YouTubeSession.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace stillwick {

namespace {

// Unsaved captures older than this are removed at launch.
constexpr double kUnsavedMaximumAge = 86400;

QCoro::Task<void> nothing()
{
    co_return;
}

AppServices withHotKeys(AppServices services, HotKeyCenter* hotKeyCenter)
{
    if (hotKeyCenter)
        services.hotKeys = hotKeyCenter;
    return services;
}

} // namespace

AppModel::AppModel(ApplicationService* service, HotKeyCenter* hotKeyCenter, QObject* parent)
    : AppModel(withHotKeys(AppServices::standard(), hotKeyCenter), service, parent)
{
}

AppModel::AppModel(AppServices services, ApplicationService* service, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_hotKeyCenter(*m_services.hotKeys)
{
    // Services made without a settings store use the app's.
    if (!m_services.defaults)
        m_services.defaults = &UserDefaults::standard();
    // Counting from the start: the text capture of a script tells its result
    // by the clipboard's change.
    m_clipboardChanges = new workspace::ClipboardChangeCount(nullptr, this);
    // Scripts may call before the commands are there; they are told to try
    // again.
    m_intents = new AppIntents(intentServices(m_services, *m_clipboardChanges), this);
    if (service)
        service->setIntents(m_intents);
    // The permissions first: the coordinator checks them before every capture.
    m_permissions = new PermissionsManager(workspace::sessionPermissionSystem(), m_services.permissionToasts(),
                                           *m_services.defaults, this);
    m_pinnedImages = new PinnedImageController(this);
    m_youTube = youTubeSession(m_services, *new QNetworkAccessManager(this));
    m_videoWindows = new VideoWindowController(videoWindowServices(m_services, m_youTube.get()), this);
    AnnotationEditorController::Services editing = editorServices(m_services);
    QPointer<VideoWindowController> videoWindows = m_videoWindows;
    editing.showRecording = [videoWindows](const Capture& capture) {
        if (videoWindows)
            videoWindows->show(capture);
    };
    m_editor = new AnnotationEditorController(std::move(editing), *m_services.defaults, this);
    const EditorOpener open = editorOpener(*m_editor);
    if (!m_services.openEditor)
        m_services.openEditor = [open](const Capture& capture) { open(capture, false); };
    m_quickAccess =
        new QuickAccessController(quickAccessServices(m_services, *m_pinnedImages, open), *m_services.defaults, this);
    // Every saved capture shows its thumbnail card, unless the caller brought
    // its own.
    if (!m_services.showQuickAccess) {
        QPointer<QuickAccessController> quickAccess = m_quickAccess;
        m_services.showQuickAccess = [quickAccess](const Capture& capture, const QImage& image, QScreen* screen,
                                                   double scale) {
            if (quickAccess)
                quickAccess->show(capture, image, screen, scale);
        };
    }
    if (m_services.history && m_services.searchIndex) {
        m_historyWindow = new HistoryWindowController(
            *m_services.history, m_services.historyIndexer, *m_services.searchIndex,
            historyActions(*m_pinnedImages, open, *m_services.defaults), *m_services.defaults, this);
        if (!m_services.showHistoryWindow) {
            QPointer<HistoryWindowController> window = m_historyWindow;
            m_services.showHistoryWindow = [window] {
                if (window)
                    window->show();
            };
        }
    }
    m_router = new CommandRouter(m_services, *m_permissions, this);
    wireServices();

    registerHotKeys();

    QPointer<CommandRouter> router = m_router;
    // Not a coroutine itself: its captures would be gone once the copy of
    // the function that started it is.
    m_urlHandler = new URLCommandHandler(
        [router](StillwickCommand command) -> QCoro::Task<void> {
            if (!router)
                return nothing();
            return router->run(std::move(command));
        },
        this);
    if (service) {
        QPointer<URLCommandHandler> handler = m_urlHandler;
        service->setLinkHandler([handler](const QString& link) {
            if (handler)
                handler->handleURL(link);
        });
        service->setActionFilter(
            [](const QString& link) { return StillwickCommand::fromURL(QUrl(link, QUrl::StrictMode)).has_value(); });
    }

    checkForUpdatesIfDue();

    // The coordinator's commands, for the actions scripts run.
    m_intents->setCommands(intentCommands(*m_router));

    ShortcutNotificationCenter& notifications = ShortcutNotificationCenter::shared();
    m_observers.push_back(connect(&notifications, &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged, this,
                                  &AppModel::registerHotKeys));
    m_observers.push_back(connect(&notifications, &ShortcutNotificationCenter::StillwickGlobalShortcutRecordingBegan,
                                  this, &AppModel::unregisterHotKeys));
    m_observers.push_back(connect(&notifications, &ShortcutNotificationCenter::StillwickGlobalShortcutRecordingEnded,
                                  this, &AppModel::registerHotKeys));

    if (m_services.launchHousekeeping) {
        // A capture's sidecar holds its picture from before anything was
        // hidden on it: it goes with the capture, and the sidecars of captures
        // deleted while we were away go at launch (file work only).
        if (HistoryStore* history = m_services.history) {
            QPointer<HistoryStore> store(history);
            connect(history, &HistoryStore::capturesRemoved, this, [store](const std::vector<Capture>& gone) {
                if (!store)
                    return;
                const std::vector<Capture>& listed = store->captures();
                for (const Capture& capture : gone) {
                    // An entry replaced by a new one of the same file: the
                    // file, and so its sidecar, stays.
                    const bool stillListed = std::any_of(listed.begin(), listed.end(), [&](const Capture& held) {
                        return held.fileURL == capture.fileURL;
                    });
                    if (!stillListed)
                        SidecarProjects::remove(capture.fileURL);
                }
            });
        }
        loadHistory();
        // A recording the last run could not finish (it was killed, or the
        // power went) is kept, not left behind in its private folder.
        detach(m_router->recording().recoverInterruptedRecordings(), QStringLiteral("Recovering recordings"),
               log::Recording());
        CaptureStore::purgeUnsaved(QDateTime::currentDateTime(), kUnsavedMaximumAge);
        (void)runInBackground([] { SidecarProjects::purgeOrphans(); });
        // What a killed run left of its exports, project packages and trims,
        // by the notes it left: taken now, before this run notes anything of
        // its own.
        const QStringList unfinished = UnfinishedFiles::leftBehind();
        (void)runInBackground([unfinished] {
            using Leftover = UnfinishedFiles::Leftover;
            UnfinishedFiles::removeLeftovers(unfinished, [](const QString& name) -> std::optional<Leftover> {
                if (PartialFile::isPartialName(name) || VideoTrimmer::PendingCompanion::isPendingName(name))
                    return Leftover{Leftover::Kind::file};
                if (ProjectPackage::Builder::isTemporaryName(name))
                    return Leftover{Leftover::Kind::folder};
                if (const std::optional<QString> former = AtomicFile::movedAsideFrom(name))
                    return Leftover{Leftover::Kind::folder, *former};
                return std::nullopt;
            });
        });

        // Once the event loop runs, so that the app is up before the window.
        QPointer<AppModel> model(this);
        QTimer::singleShot(0, this, [model] {
            if (!model)
                return;
            model->m_permissions->refresh();
            if (!UserDefaults::standard().boolForKey(SettingsKey::didCompleteOnboarding))
                OnboardingController::shared().show(model->m_permissions);
        });
    }
}

AppModel::~AppModel()
{
    // The video windows ask the YouTube account whether to offer an upload
    // until they are gone: they go first.
    delete m_videoWindows;
    m_videoWindows = nullptr;
}

CaptureCoordinator& AppModel::coordinator() const
{
    return m_router->coordinator();
}

RecordingFlow& AppModel::recording() const
{
    return m_router->recording();
}

void AppModel::registerHotKeys()
{
    unregisterHotKeys();
    QPointer<CommandRouter> router = m_router;
    for (const GlobalShortcut shortcut : allCases<GlobalShortcut>()) {
        // A stored binding that does not decode reads as the default.
        const ShortcutBinding current = binding(shortcut, *m_services.defaults);
        const std::optional<HotKeyToken> token = m_hotKeyCenter.registerHotKey(
            current.keyCode, current.modifierFlags & ModifierFlag::all, [router, shortcut] {
                // The key handler returns at once; the capture runs on its own.
                QTimer::singleShot(0, router, [router, shortcut] {
                    if (router)
                        detach(router->perform(shortcut), QStringLiteral("The command of a global shortcut"),
                               log::HotKeys());
                });
            });
        if (token)
            m_hotKeys.push_back(*token);
        else
            qCInfo(log::HotKeys).noquote()
                << QStringLiteral("%1 has no global shortcut: %2 is taken").arg(title(shortcut), current.displayText());
    }
}

void AppModel::unregisterHotKeys()
{
    for (const HotKeyToken token : m_hotKeys)
        m_hotKeyCenter.unregister(token);
    m_hotKeys.clear();
}

void AppModel::wireServices()
{
    // Reading screenshots for search waits while the user captures.
    if (m_services.historyIndexer) {
        QPointer<CommandRouter> router = m_router;
        m_services.historyIndexer->setBusyCheck(
            [router] { return router && (router->coordinator().isCapturing() || router->isRecording()); });
    }
    // The history's own messages go to the toasts.
    QPointer<ToastController> toasts = m_services.toasts;
    HistoryStore::setToastPresenter(
        [toasts](const QString& title, const std::optional<QString>& detail, const QString& systemImage) {
            if (toasts)
                toasts->show(title, detail, systemImage);
        });
}

void AppModel::loadHistory()
{
    if (m_services.history)
        m_services.history->load(CaptureStore::saveDirectory(*m_services.defaults).toLocalFile(),
                                 QDateTime::currentDateTime());
}

void AppModel::checkForUpdatesIfDue()
{
    if (m_services.updates)
        m_services.updates->checkIfDue();
}

} // namespace stillwick
