// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StillwickApp.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/CommandRouter.h"
#include "app/EditorServices.h"
#include "app/MenuBarContent.h"
#include "app/QuickAccessServices.h"
#include "app/SettingsWiring.h"
#include "app/StatusItem.h"
#include "app/UpdateMenu.h"
#include "automation/ApplicationService.h"
#include "automation/URLCommandHandler.h"
#include "editor/AnnotationEditorController.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindowController.h"
#include "platform/browser/BrowserIntegration.h"
#include "platform/screen/ScreenSource.h"
#include "platform/workspace/ShowInFolder.h"
#include "ui/FloatingPanel.h"
#include "quickaccess/PinCapture.h"
#include "quickaccess/PinnedImageController.h"
#include "ui/ToastController.h"
#include "recording/RecordingFlow.h"
#include "settings/SettingsWindowController.h"
#include "updates/UpdateController.h"
#include "video/VideoWindowController.h"

#include <QPointer>
#include <QTimer>

namespace stillwick {

// Assembles the running app on top of an AppModel: the settings window, the menu and the tray
// icon, joined by callbacks. Both constructors make the model in their own way and then share
// setUp, which wires the parts in order of dependency. While the app runs, openLinks and openURIs
// take commands and files from outside and act on them from the event loop. windDown finishes the
// model's work in progress and has to complete before the destructor, which deletes the model.
StillwickApp::StillwickApp(ApplicationService* service, HotKeyCenter* hotKeyCenter, QObject* parent)
    : QObject(parent), m_model(new AppModel(service, hotKeyCenter, this))
{
    setUp(service);
}

// The services are moved into the model, so setUp reads them back from there and not from this
// parameter.
StillwickApp::StillwickApp(AppServices services, ApplicationService* service, QObject* parent)
    : QObject(parent), m_model(new AppModel(std::move(services), service, this))
{
    setUp(service);
}

// Runs once, after the model exists. The actions come first, then the settings window that one of
// them opens, then the menu that takes them, then the tray icon that shows the menu. A null
// service only means that no document or activation handler is installed.
void StillwickApp::setUp(ApplicationService* service)
{
    // Copies made for sharing that a destination may still have been
    // reading when the app last ended.
    (void)runInBackground([] { AnnotationEditorController::purgeShareFolders(); });
    const EditorOpener open = editorOpener(m_model->editor());
    if (service)
        service->setDocumentHandler([open](const QList<QUrl>& files) { AppDelegate::openFiles(files, open); });

    // Browsers reach the app through the bridge; page addresses of browser
    // captures come that way.
    BrowserIntegration::start();
    const AppServices& services = m_model->services();
    MenuBarContent::Actions actions;
    HistoryStore* history = services.history;
    // Without a history the action stays empty. With one, an empty list gives nullopt, and
    // otherwise the first capture is returned as a copy.
    if (history) {
        actions.newestHistoryCapture = [history]() -> std::optional<Capture> {
            const std::vector<Capture>& captures = history->captures();
            if (captures.empty())
                return std::nullopt;
            return captures.front();
        };
    }
    actions.showHistory = services.showHistoryWindow;
    actions.openCapture = [open](const Capture& capture) { open(capture, false); };
    // The callbacks hold weak pointers to the controllers, so a menu action that outlives its
    // controller does nothing.
    QPointer<AnnotationEditorController> editor(&m_model->editor());
    actions.openProject = [editor] {
        if (editor)
            editor->showOpenProjectPanel();
    };
    QPointer<PinnedImageController> pins = &m_model->pinnedImages();
    actions.pinCapture = [pins](const Capture& capture) {
        detach(pinCapture(pins, capture), QStringLiteral("Pinning a capture"), log::App());
    };
    actions.showInFolder = [](const Capture& capture) { workspace::showInFolder(capture.fileURL.toLocalFile()); };
    // Asked anew through the callback; a controller that has gone counts as having no pins.
    actions.hasPinnedImages = [pins] { return pins && !pins->panels().empty(); };
    actions.hasLockedPins = [pins] { return pins && pins->hasLockedPanels(); };
    actions.unlockAllPins = [pins] {
        if (pins)
            pins->unlockAll();
    };
    actions.closeAllPins = [pins] {
        if (pins)
            pins->closeAll();
    };
    m_settings =
        new SettingsWindowController(settingsServices(services, m_model->permissions(), &m_model->youTube()), this);
    QPointer<SettingsWindowController> settings(m_settings);
    actions.showSettings = [settings] {
        if (settings)
            settings->show();
    };
    if (const std::shared_ptr<UpdateController>& updates = services.updates) {
        // Weak on purpose: the action does not keep the controller alive, which stays with the
        // shared pointer in the services.
        QPointer<UpdateController> controller = updates.get();
        QPointer<ToastController> toasts = services.toasts;
        actions.checkForUpdates = [controller, toasts] { return checkForUpdatesFromMenu(controller, toasts); };
        if (services.toasts)
            showInstallProgress(*updates, *services.toasts);
    }
    // The actions are moved away here, so each of them has to be filled in before this line.
    m_menu = new MenuBarContent(m_model->permissions(), m_model->router(), std::move(actions), this);
    if (history)
        connect(history, &HistoryStore::capturesChanged, m_menu, &MenuBarContent::scheduleRebuild);
    // The pin entries depend on which pins exist and which are locked, so a change of either
    // schedules a rebuild of the menu.
    connect(pins.data(), &PinnedImageController::panelsChanged, m_menu, &MenuBarContent::scheduleRebuild);
    connect(pins.data(), &PinnedImageController::lockRevisionChanged, m_menu, &MenuBarContent::scheduleRebuild);
    m_statusItem = new StatusItem(m_model->router().recording(), m_menu->menu(), this);
    // Showing the icon before connecting to inTray is in time, because StatusItem emits that
    // signal from a timer and so not before control is back in the event loop.
    m_statusItem->show();
    // Once the icon is up, the screen gets ready for the first capture.
    if (std::shared_ptr<screen::ScreenSource> screen = services.screenSource)
        connect(m_statusItem, &StatusItem::inTray, this, [screen] { screen->prepare(); });
    // Started again from a launcher: the menu is what there is to show.
    if (service) {
        // The handler is stored in the service, so it checks that the status item still exists
        // when an activation arrives.
        QPointer<StatusItem> statusItem = m_statusItem;
        service->setActivateHandler([statusItem] {
            if (statusItem)
                statusItem->showMenu();
        });
    }
}

StillwickApp::~StillwickApp()
{
    // The tray icon, the menu and the settings window read the model: they go
    // first.
    delete m_settings;
    // The tray icon uses the menu as its context menu, so it goes before the menu does. Each
    // explicit delete also takes the child off this object's list, so QObject does not delete it a
    // second time.
    delete m_statusItem;
    delete m_menu;
    delete m_model;
}

QCoro::Task<void> StillwickApp::windDown()
{
    // A QCoro task starts running when it is called, so all three are under way before the first
    // await. If they spend 2, 1 and 3 seconds waiting, this takes about 3 seconds, not 6. Awaiting
    // each call directly would run them one after another.
    QCoro::Task<void> exports = m_model->videoWindows().cancelRunningWork();
    QCoro::Task<void> recording = m_model->recording().stopAndFinish();
    QCoro::Task<void> editors = m_model->editor().keepUnsavedWork();
    co_await exports;
    co_await recording;
    co_await editors;
}

void StillwickApp::openLinks(const QStringList& links)
{
    QPointer<URLCommandHandler> handler = m_model->urlHandler();
    // Deferred to the event loop with this as context, so nothing runs if the app object is
    // deleted first. The handler is checked again before each link.
    QTimer::singleShot(0, this, [handler, links] {
        for (const QString& link : links) {
            if (handler)
                handler->handleURL(link);
        }
    });
}

void StillwickApp::openURIs(const QStringList& uris)
{
    QPointer<URLCommandHandler> handler = m_model->urlHandler();
    const EditorOpener open = editorOpener(m_model->editor());
    QTimer::singleShot(0, this, [handler, open, uris] {
        for (const QString& uri : uris) {
            const QUrl url(uri);
            if (url.isLocalFile())
                AppDelegate::openFiles({url}, open);
            else if (handler)
                handler->handleURL(uri);
        }
    });
}

} // namespace stillwick
