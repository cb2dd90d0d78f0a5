// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppServices.h"

#include "app/AppHistory.h"
#include "app/UpdateSettings.h"
#include "capture/BrowserPageInfo.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryIndexer.h"
#include "history/HistoryStore.h"
#include "history/SearchIndex.h"
#include "platform/browser/BrowserScripting.h"
#include "platform/screen/ScreenSourceLoader.h"
#include "platform/workspace/Workspace.h"
#include "shortcuts/HotKeyCenter.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"

#include <QDesktopServices>
#include <QPointer>

namespace stillwick {

// Gathers the app's shared objects and callbacks in one bundle and adapts them for the parts that
// use them. standard() fills the bundle from the process-wide instances; the other methods wrap
// its pointers in callbacks, and a missing pointer yields empty callbacks.
UserDefaults& AppServices::settings() const
{
    return defaults ? *defaults : UserDefaults::standard();
}

AppServices AppServices::standard()
{
    AppServices services;
    services.screenSource = screen::loadScreenSource();
    services.workspace = workspace::loadWorkspace();
    const AppHistory& history = appHistory();
    services.history = &history.store;
    services.searchIndex = &history.searchIndex;
    services.historyIndexer = &history.indexer;
    services.toasts = &ToastController::shared();
    services.defaults = &UserDefaults::standard();
    services.hotKeys = &HotKeyCenter::shared();
    // Needs the defaults set above. The controller is shared, so copies of this bundle keep using
    // the same one.
    services.updates = std::make_shared<UpdateController>(*services.defaults, UpdateSettings::standardConfiguration());
    services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.isSupportedBrowser = [](const std::optional<QString>& bundleID) {
        return BrowserScripting::isSupported(bundleID);
    };
    // The arguments come by value so that they live in the coroutine across the wait. The captured
    // defaults belongs to the lambda object, so it is read before the wait and not after it.
    services.browserPage =
        [defaults = services.defaults](
            std::optional<QString> bundleID, std::optional<QString> windowTitle,
            std::optional<qint64> processID) -> QCoro::Task<std::optional<CaptureCoordinator::BrowserPage>> {
        const std::optional<BrowserPageInfo::Page> page =
            co_await BrowserPageInfo::page(std::move(bundleID), std::move(windowTitle), processID, *defaults);
        if (!page)
            co_return std::nullopt;
        co_return CaptureCoordinator::BrowserPage{page->title, page->url};
    };
    return services;
}

CaptureCoordinator::Services AppServices::coordinatorServices() const
{
    CaptureCoordinator::Services services;
    // The callbacks hold the bare pointer, so the store must outlive them; the one from
    // appHistory() lasts as long as the process.
    if (HistoryStore* store = history) {
        services.addToHistory = [store](const Capture& capture, const QImage& pixels) { store->add(capture, pixels); };
        services.updateHistoryContext = [store](const Capture& capture) { store->updateContext(capture); };
    }
    // Copied as it stands now: standard() leaves it empty, and AppModel fills it before making its
    // CommandRouter. A callback set later would not reach the services returned here.
    services.showQuickAccess = showQuickAccess;
    services.isSupportedBrowser = isSupportedBrowser;
    services.browserPage = browserPage;
    return services;
}

CountdownController::GlobalKey AppServices::countdownKeys() const
{
    if (!hotKeys)
        return {};
    // The returned function takes one key and answers with the function that releases it. An empty
    // answer means the key was not taken, so callers must test it before calling.
    return [center = QPointer<HotKeyCenter>(hotKeys)](std::uint32_t keyCode,
                                                      std::function<void()> pressed) -> std::function<void()> {
        if (!center)
            return {};
        // Modifiers 0: the key is taken on its own.
        const std::optional<HotKeyToken> token = center->registerHotKey(keyCode, 0, std::move(pressed));
        if (!token)
            return {};
        // The center is checked again because it may have gone between taking the key and
        // releasing it.
        return [center, token = *token] {
            if (center)
                center->unregister(token);
        };
    };
}

PermissionsManager::ToastPresenter AppServices::permissionToasts() const
{
    if (!toasts)
        return {};
    // A toast that arrives after the controller is gone is dropped.
    return [toasts = QPointer<ToastController>(toasts)](const PermissionsManager::Toast& toast) {
        if (toasts)
            toasts->show(toast.title, toast.detail, toast.symbol,
                         ToastController::Action{toast.actionTitle, toast.action});
    };
}

} // namespace stillwick
