// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsWiring.h"

#include "app/AppServices.h"
#include "app/LoginItem.h"
#include "app/OnboardingController.h"
#include "app/UpdateMenu.h"
#include "app/UpdateStatusBridge.h"
#include "capture/BrowserPageInfo.h"
#include "foundation/AppProgram.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "history/SmartTags.h"
#include "platform/browser/BrowserScripting.h"
#include "platform/keychain/Keychain.h"
#include "platform/screen/ScreenSource.h"
#include "platform/workspace/DesktopApplications.h"
#include "platform/workspace/DesktopSettings.h"
#include "recording/FocusShortcuts.h"
#include "updates/UpdateController.h"
#include "video/Sharing.h"
#include "video/YouTubeSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <set>
#include <utility>

namespace stillwick {

namespace {

// Fills the table of pointers and callbacks through which the settings window reaches the rest of
// the app. settingsServices builds it once; the two coroutines above it do the listing later, each
// time the window asks for running applications or shortcut names. Entries that depend on an
// optional part, such as the history or the YouTube account, are set only when that part exists,
// so the window can tell what is available. Objects given as raw pointers are borrowed and have to
// outlive the callbacks that use them.
QCoro::Task<std::vector<SettingsServices::RunningApplication>> runningApplications(
    std::shared_ptr<screen::ScreenSource> source)
{
    std::vector<SettingsServices::RunningApplication> result;
    // Without a screen source there is nothing to list, so the result is an empty list and not an
    // error.
    if (!source)
        co_return result;
    // The source is a by-value shared pointer, which keeps it alive in this frame while the
    // content is being fetched.
    const screen::ShareableContent content = co_await source->shareableContent(true, false);
    // An application counts as one a person works with when it has a window
    // on the normal layer: panels, docks and the desktop do not.
    std::set<QString> regular;
    for (const screen::ShareableWindow& window : content.windows) {
        if (window.windowLayer == screen::WindowLayer::normal && window.owningApplication)
            regular.insert(window.owningApplication->bundleIdentifier);
    }
    // The ids are collected first so that the desktop files are looked up in one call and not once
    // per application.
    QStringList ids;
    for (const screen::RunningApplication& application : content.applications)
        ids << application.bundleIdentifier;
    const std::map<QString, workspace::DesktopApplication> installed = workspace::desktopApplications(ids);
    const qint64 ownProcess = QCoreApplication::applicationPid();
    for (const screen::RunningApplication& application : content.applications) {
        // This app's own windows may carry another id (a window made before
        // the app named itself): its process gives it away.
        if (application.bundleIdentifier.isEmpty() || application.processID == ownProcess)
            continue;
        SettingsServices::RunningApplication entry;
        entry.bundleID = application.bundleIdentifier;
        // The desktop file's name wins when there is one and it is not empty. An application
        // reported as "viewer" whose desktop file says "Image Viewer" is listed as "Image Viewer";
        // without that file it stays "viewer".
        const auto found = installed.find(application.bundleIdentifier);
        entry.name = found != installed.end() && !found->second.name.isEmpty() ? found->second.name
                                                                               : application.applicationName;
        // This is a mark, not a filter: an application with no normal window is still listed, with
        // false. Entries are not merged, so two processes under one id give two entries, and a
        // normal window of either marks both.
        entry.isRegular = regular.count(application.bundleIdentifier) > 0;
        result.push_back(entry);
    }
    co_return result;
}

// Dereferences the defaults without a check, so they must not be null; the callback that calls
// this is set only when they exist. Nothing is awaited inside, so the list is ready by the time
// the caller has the task.
QCoro::Task<QStringList> focusShortcutNames(UserDefaults* defaults, QString folder)
{
    // A listing of one folder: quick enough for the main thread.
    const FocusShortcuts shortcuts(*defaults, std::move(folder));
    co_return shortcuts.list();
}

} // namespace

// The references and the YouTube pointer are kept in the callbacks beyond this call. youTube may
// be null, which leaves its two entries unset.
SettingsServices settingsServices(const AppServices& services, PermissionsManager& permissions, YouTubeSession* youTube)
{
    SettingsServices settings;
    settings.defaults = services.defaults;
    settings.permissions = &permissions;
    settings.toasts = services.toasts;

    std::shared_ptr<screen::ScreenSource> source = services.screenSource;
    // The lambda owns a share of the source and passes another to the coroutine, so a listing
    // under way does not depend on the table still existing.
    settings.runningApplications = [source] { return runningApplications(source); };
    settings.installedApplication = [](const QString& id) { return workspace::desktopApplication(id); };
    settings.desktopFileApplication = [](const QString& path) { return workspace::desktopApplicationFromFile(path); };
    // Captures the address of the settings object, not the services reference, so the callback
    // needs only the settings to stay alive.
    settings.browserAuthorization = [defaults = &services.settings()](const QString& id) {
        return BrowserPageInfo::authorization(id, true, *defaults);
    };
    settings.isSupportedBrowser = [](const QString& id) { return BrowserScripting::isSupported(id); };

    settings.apiKey = [] { return SmartTags::anthropicAPIKey(); };
    settings.saveAPIKey = [](const QString& key) { SmartTags::saveAnthropicAPIKey(key); };
    settings.readSecret = [](const QString& account) { return Keychain::read(account); };
    // The value comes before the account. Both are strings, so a swapped pair would still compile.
    settings.saveSecret = [](const QString& value, const QString& account) { Keychain::save(value, account); };
    settings.removeSecret = [](const QString& account) { Keychain::remove(account); };
    // The account lives as long as the app; the window goes before it.
    if (youTube) {
        settings.connectYouTube = [youTube] { return youTube->connect(); };
        settings.signOutYouTube = [youTube] { return youTube->signOut(); };
    }

    settings.isLaunchAtLoginEnabled = [] { return isLaunchAtLoginEnabled(); };
    settings.setLaunchAtLogin = [](bool enabled) { return setLaunchAtLogin(enabled); };
    QPointer<PermissionsManager> manager(&permissions);
    settings.showWelcomeWindow = [manager] { OnboardingController::shared().show(manager); };
    settings.launcherPath = AppProgram::path();
    if (HistoryStore* history = services.history) {
        QPointer<HistoryStore> store(history);
        // The pointer is weak, so a change of retention after the store has gone does nothing. The
        // time is taken at each call, not when the table is built.
        settings.applyHistoryRetention = [store](HistoryRetention retention) {
            if (store)
                store->applyRetention(retention, QDateTime::currentDateTime());
        };
    }
    settings.cloudDriveFolder = [] { return Sharing::iCloudDriveFolder(); };
    // Read once here, while the cloud folder above is looked up at each call. The shortcut listing
    // below captures this same value, so both refer to one folder.
    settings.focusShortcutsFolder = FocusShortcuts::standardFolder();
    if (UserDefaults* defaults = services.defaults) {
        const QString folder = settings.focusShortcutsFolder;
        settings.focusShortcuts = [defaults, folder] { return focusShortcutNames(defaults, folder); };
    }
    // When the app gives no opener, the entry keeps what SettingsServices starts with.
    if (services.openURL)
        settings.openURL = services.openURL;
    // Only a copy that replaces itself shows its updates; any other is
    // updated by what installed it, and says so as the tray does.
    if (const std::shared_ptr<UpdateController>& updates = services.updates; updates && updates->updatesItself())
        settings.updates = new UpdateStatusBridge(*updates);
    else if (updates)
        settings.updatesElsewhere = updatesElsewhereTitle() + QStringLiteral(". ") + updatesElsewhereDetail();
    // The entry is set only if this desktop has a command for its keyboard settings.
    if (workspace::keyboardShortcutSettingsCommand())
        settings.openKeyboardSettings = [] { workspace::openKeyboardShortcutSettings(); };
    return settings;
}

} // namespace stillwick
