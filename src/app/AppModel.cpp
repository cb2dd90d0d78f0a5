// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppModel.h"

#include "annotation/SidecarProjects.h"
#include "app/HistoryServices.h"
#include "app/OnboardingController.h"
#include "app/PermissionsManager.h"
#include "app/QuickAccessServices.h"
#include "app/RecordingServices.h"
#include "automation/ApplicationService.h"
#include "automation/StillwickCommand.h"
#include "automation/URLCommandHandler.h"
#include "capture/CaptureStore.h"
#include "coordination/CaptureCoordinator.h"
#include "editor/AnnotationEditorController.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindowController.h"
#include "history/SearchIndex.h"
#include "quickaccess/FloatingPanel.h"
#include "quickaccess/PinnedImageController.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/ToastController.h"
#include "recording/RecordingFlow.h"
#include "foundation/preferences/SettingsKeys.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/ShortcutNotificationCenter.h"

#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace stillwick {

namespace {

QPointer<CaptureCoordinator> g_sharedCoordinator;

// Unsaved captures older than this are removed at launch.
constexpr double kUnsavedMaximumAge = 86400;

QCoro::Task<void> nothing()
{
    co_return;
}

bool underTestHarness()
{
    return qEnvironmentVariableIsSet(AppModel::testHarnessVariable());
}

} // namespace

CaptureCoordinator* sharedCoordinator()
{
    return g_sharedCoordinator;
}

const char* AppModel::testHarnessVariable()
{
    return "XCTestConfigurationFilePath";
}

AppModel::AppModel(ApplicationService* service, HotKeyCenter* hotKeyCenter, QObject* parent)
    : QObject(parent), m_hotKeyCenter(hotKeyCenter ? *hotKeyCenter : HotKeyCenter::shared())
{
    // The permissions first: the coordinator checks them before every capture.
    m_permissions = new PermissionsManager(this);
    m_coordinator = new CaptureCoordinator(*m_permissions, this);
    m_pinnedImages = new PinnedImageController(this);
    m_editor = new AnnotationEditorController(editorServices(), this);
    m_quickAccess = new QuickAccessController(quickAccessServices(*m_pinnedImages, editorOpener(*m_editor)), this);
    // The recording command lives with the recorder and reaches the
    // coordinator through its own small services.
    m_recordingServices = std::make_unique<RecordingServices>(*m_coordinator);
    m_recording = new RecordingFlow(*m_recordingServices, {}, this);
    wireServices();

    registerHotKeys();

    QPointer<CaptureCoordinator> coordinator = m_coordinator;
    // Not a coroutine itself: its captures would be gone once the copy of
    // the function that started it is.
    m_urlHandler = new URLCommandHandler(
        [coordinator](StillwickCommand command) -> QCoro::Task<void> {
            if (!coordinator)
                return nothing();
            return coordinator->run(std::move(command));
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

    g_sharedCoordinator = m_coordinator;

    ShortcutNotificationCenter& notifications = ShortcutNotificationCenter::shared();
    m_observers.push_back(connect(&notifications, &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged, this,
                                  &AppModel::registerHotKeys));
    m_observers.push_back(connect(&notifications, &ShortcutNotificationCenter::StillwickGlobalShortcutRecordingBegan,
                                  this, &AppModel::unregisterHotKeys));
    m_observers.push_back(connect(&notifications, &ShortcutNotificationCenter::StillwickGlobalShortcutRecordingEnded,
                                  this, &AppModel::registerHotKeys));

    if (!underTestHarness()) {
        // A capture's sidecar holds its picture from before anything was
        // hidden on it: it goes with the capture, and the sidecars of captures
        // deleted while we were away go at launch (file work only).
        connect(&HistoryStore::shared(), &HistoryStore::capturesRemoved, this, [](const std::vector<Capture>& gone) {
            const std::vector<Capture>& listed = HistoryStore::shared().captures();
            for (const Capture& capture : gone) {
                // An entry replaced by a new one of the same file: the file,
                // and so its sidecar, stays.
                const bool stillListed = std::any_of(listed.begin(), listed.end(), [&](const Capture& held) {
                    return held.fileURL == capture.fileURL;
                });
                if (!stillListed)
                    SidecarProjects::remove(capture.fileURL);
            }
        });
        loadHistory();
        CaptureStore::purgeUnsaved(QDateTime::currentDateTime(), kUnsavedMaximumAge);
        (void)QtConcurrent::run([] { SidecarProjects::purgeOrphans(); });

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
    // The flow holds on to its services until it goes.
    delete m_recording;
}

void AppModel::registerHotKeys()
{
    unregisterHotKeys();
    QPointer<CaptureCoordinator> coordinator = m_coordinator;
    for (const GlobalShortcut shortcut : allCases<GlobalShortcut>()) {
        // A stored binding that does not decode reads as the default.
        const ShortcutBinding current = binding(shortcut);
        const std::optional<HotKeyToken> token = m_hotKeyCenter.registerHotKey(
            current.keyCode, current.modifierFlags & ModifierFlag::all, [coordinator, shortcut] {
                // The key handler returns at once; the capture runs on its own.
                QTimer::singleShot(0, coordinator, [coordinator, shortcut] {
                    if (coordinator)
                        coordinator->perform(shortcut);
                });
            });
        if (token)
            m_hotKeys.push_back(*token);
        else
            qCInfo(log::HotKeys).noquote()
                << QStringLiteral("%1 has no global shortcut: %2 is taken")
                       .arg(title(shortcut), current.displayText());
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
    QPointer<RecordingFlow> recording = m_recording;
    // Reading screenshots for search waits while the user captures.
    QPointer<CaptureCoordinator> coordinator = m_coordinator;
    HistoryIndexer::shared().setBusyCheck([coordinator, recording] {
        return (coordinator && coordinator->isCapturing())
            || (recording && (recording->activeRecording() || recording->isFinishingRecording()));
    });
    // The coordinator reaches the history and the browsers by itself; the
    // history's own messages go to the toasts.
    HistoryStore::setToastPresenter(
        [](const QString& title, const std::optional<QString>& detail, const QString& systemImage) {
            ToastController::shared().show(title, detail, systemImage);
        });

    // Every saved capture shows its thumbnail card; the recording command
    // lives with the recorder.
    CaptureCoordinator::Services services = m_coordinator->services();
    QPointer<QuickAccessController> quickAccess = m_quickAccess;
    services.showQuickAccess = [quickAccess](const Capture& capture, const QImage& image, QScreen* screen,
                                             double scale) {
        if (quickAccess)
            quickAccess->show(capture, image, screen, scale);
    };

    HistoryStore& history = HistoryStore::shared();
    m_historyWindow = new HistoryWindowController(history, history.indexer(), SearchIndex::shared(),
                                                  historyActions(*m_pinnedImages, editorOpener(*m_editor)), this);
    QPointer<HistoryWindowController> window = m_historyWindow;
    services.showHistoryWindow = [window] {
        if (window)
            window->show();
    };
    services.isRecording = [recording] {
        return recording && (recording->activeRecording() || recording->isFinishingRecording());
    };
    services.recordScreen = [recording]() -> QCoro::Task<void> {
        if (!recording)
            return nothing();
        return recording->recordScreen();
    };
    m_coordinator->setServices(std::move(services));
}

void AppModel::loadHistory()
{
    HistoryStore::shared().load(CaptureStore::saveDirectory().toLocalFile(), QDateTime::currentDateTime());
}

void AppModel::checkForUpdatesIfDue()
{
    // The update controller arrives with its own subsystem.
    qCInfo(log::Updates) << "No update checks in this build";
}

} // namespace stillwick
