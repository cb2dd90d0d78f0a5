// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StillwickApp.h"

#include "app/AppModel.h"
#include "app/CommandRouter.h"
#include "app/MenuBarContent.h"
#include "app/QuickAccessServices.h"
#include "app/StatusItem.h"
#include "automation/URLCommandHandler.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "history/HistoryStore.h"
#include "platform/browser/BrowserIntegration.h"
#include "platform/workspace/ShowInFolder.h"
#include "quickaccess/PinCapture.h"
#include "quickaccess/PinnedImageController.h"
#include "recording/RecordingState.h"

#include <QPointer>
#include <QTimer>

namespace stillwick {

StillwickApp::StillwickApp(ApplicationService* service, HotKeyCenter* hotKeyCenter, QObject* parent)
    : QObject(parent), m_model(new AppModel(service, hotKeyCenter, this))
{
    // Browsers reach the app through the bridge; page addresses of browser
    // captures come that way.
    BrowserIntegration::start();
    const AppServices& services = m_model->services();
    MenuBarContent::Actions actions;
    HistoryStore* history = services.history;
    if (history) {
        actions.newestHistoryCapture = [history]() -> std::optional<Capture> {
            const std::vector<Capture>& captures = history->captures();
            if (captures.empty())
                return std::nullopt;
            return captures.front();
        };
    }
    actions.showHistory = services.showHistoryWindow;
    actions.openCapture = services.openEditor;
    QPointer<PinnedImageController> pins = &m_model->pinnedImages();
    actions.pinCapture = [pins](const Capture& capture) {
        detach(pinCapture(pins, capture), QStringLiteral("Pinning a capture"), log::App());
    };
    actions.showInFolder = [](const Capture& capture) { workspace::showInFolder(capture.fileURL.toLocalFile()); };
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
    m_menu = new MenuBarContent(m_model->permissions(), m_model->router(), std::move(actions), this);
    if (history)
        connect(history, &HistoryStore::capturesChanged, m_menu, &MenuBarContent::scheduleRebuild);
    connect(pins.data(), &PinnedImageController::panelsChanged, m_menu, &MenuBarContent::scheduleRebuild);
    connect(pins.data(), &PinnedImageController::lockRevisionChanged, m_menu, &MenuBarContent::scheduleRebuild);
    m_statusItem = new StatusItem(m_model->router().recording(), m_menu->menu(), this);
    m_statusItem->show();
}

StillwickApp::~StillwickApp()
{
    // The tray icon and the menu read the model: they go first.
    delete m_statusItem;
    delete m_menu;
    delete m_model;
}

void StillwickApp::openLinks(const QStringList& links)
{
    QPointer<URLCommandHandler> handler = m_model->urlHandler();
    QTimer::singleShot(0, this, [handler, links] {
        for (const QString& link : links) {
            if (handler)
                handler->handleURL(link);
        }
    });
}

} // namespace stillwick
