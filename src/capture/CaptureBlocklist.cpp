// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureBlocklist.h"

#include "foundation/UserDefaults.h"
#include "platform/screen/ScreenSource.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QCoreApplication>

#include <algorithm>

namespace stillwick {

using screen::ContentFilter;
using screen::RunningApplication;
using screen::ShareableContent;
using screen::ShareableWindow;
namespace WindowLayer = screen::WindowLayer;

namespace {

const QString& ownBundleID()
{
    static const QString id = QStringLiteral(STILLWICK_APP_ID);
    return id;
}

// An application that shows notification banners and nothing else is a
// notification daemon, also one whose id is not in the known set.
bool showsOnlyNotifications(const RunningApplication& application, const ShareableContent& content)
{
    // Stays false for an application with no windows in the content: having none is no sign of a
    // notification daemon.
    bool any = false;
    for (const ShareableWindow& window : content.windows) {
        if (!window.owningApplication || !(*window.owningApplication == application))
            continue;
        // One window on another layer settles it. An application with two banners and one ordinary
        // window is not a daemon, and hiding it whole would take away that ordinary window.
        if (window.windowLayer != WindowLayer::notification)
            return false;
        any = true;
    }
    return any;
}

} // namespace

// Matched exactly, through hiddenBundleIDs(). A daemon missing here is still found by
// showsOnlyNotifications(), but only if it has a banner up when the content is read.
const QSet<QString>& CaptureBlocklist::notificationBundleIDs()
{
    static const QSet<QString> ids = {
        QStringLiteral("dunst"),
        QStringLiteral("notification-daemon"),
        QStringLiteral("xfce4-notifyd"),
        QStringLiteral("mate-notification-daemon"),
        QStringLiteral("lxqt-notificationd"),
        QStringLiteral("notify-osd"),
        QStringLiteral("deadd-notification-center"),
        QStringLiteral("twmnd"),
    };
    return ids;
}

// An id here does not hide the program altogether. rule() consults the set only when the desktop
// is to be hidden, and only for windows on a layer below 0, so a panel of the same program on a
// higher layer stays visible.
const QSet<QString>& CaptureBlocklist::desktopWidgetBundleIDs()
{
    // Their application ids as the window list reads them (the class of
    // WM_CLASS, lower-cased, where a program names itself no other way).
    static const QSet<QString> ids = {
        QStringLiteral("conky"),       QStringLiteral("gkrellm"),   QStringLiteral("screenlets"),
        QStringLiteral("gdesklets"),   QStringLiteral("adesklets"), QStringLiteral("org.kde.plasmashell"),
        QStringLiteral("plasmashell"), QStringLiteral("xfdesktop"),
    };
    return ids;
}

QSet<QString> CaptureBlocklist::hiddenBundleIDs(bool isScreenshot, const UserDefaults& defaults)
{
    QSet<QString> hidden;
    // The setting limits screenshots only; a recording applies the list whatever it says.
    if (isScreenshot && !defaults.boolForKey(SettingsKey::blocklistApplyToScreenshots))
        return hidden;
    const QStringList listed = defaults.stringArrayForKey(SettingsKey::blocklistBundleIDs);
    hidden = QSet<QString>(listed.begin(), listed.end());
    // Notifications are hidden unless the user has stored a false, so an unset value counts as
    // true.
    if (defaults.boolValue(SettingsKey::blocklistHideNotifications).value_or(true))
        hidden.unite(notificationBundleIDs());
    // An empty entry in the stored list would match every application that reports no id.
    hidden.remove(QString());
    return hidden;
}

std::vector<RunningApplication> CaptureBlocklist::excludedApplications(const ShareableContent& content,
                                                                       bool isScreenshot, const UserDefaults& defaults,
                                                                       std::int32_t ownProcessID)
{
    const QSet<QString> hidden = hiddenBundleIDs(isScreenshot, defaults);
    // Repeats the conditions in hiddenBundleIDs(), which returns only ids, while
    // showsOnlyNotifications() judges by windows. The two must change together. For a screenshot
    // with the blocklist switched off for screenshots, `hidden` is empty and this is false, so
    // only the application's own entries are excluded.
    const bool hideNotifications = (!isScreenshot || defaults.boolForKey(SettingsKey::blocklistApplyToScreenshots))
        && defaults.boolValue(SettingsKey::blocklistHideNotifications).value_or(true);
    std::vector<RunningApplication> excluded;
    for (const RunningApplication& application : content.applications) {
        // The id is compared as well as the process, so another running instance of this
        // application is left out too.
        const bool own = application.processID == ownProcessID || application.bundleIdentifier == ownBundleID();
        const bool listed = hidden.contains(application.bundleIdentifier);
        const bool notifications = hideNotifications && showsOnlyNotifications(application, content);
        if (own || listed || notifications)
            excluded.push_back(application);
    }
    return excluded;
}

ContentFilter::WindowRule CaptureBlocklist::rule(std::vector<RunningApplication> excluded, QSet<QString> hidden,
                                                 const std::vector<ShareableWindow>& keep, bool hideDesktop)
{
    // Only the window ids are kept, so a kept window stays recognised when its other details, such
    // as its layer, change later.
    std::vector<std::uint32_t> kept;
    for (const ShareableWindow& window : keep)
        kept.push_back(window.windowID);
    // The rule returns true for a window to leave out. It owns copies of everything it needs,
    // because it is called at later grabs, long after this function's arguments are gone.
    return [excluded = std::move(excluded), hidden = std::move(hidden), kept,
            hideDesktop](const ShareableWindow& window) {
        // Must come first: `keep` wins over every test below, even for a window of this
        // application.
        if (std::find(kept.begin(), kept.end(), window.windowID) != kept.end())
            return false;
        // A window with no known owner stays visible. The tests below read the owner without
        // checking it again.
        if (!window.owningApplication)
            return false;
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const RunningApplication& app) { return ContentFilter::belongsTo(window, app); }))
            return true;
        // `excluded` is a fixed list made earlier, so matching by id is what catches an
        // application started since. A daemon recognised only by its banners has no id in `hidden`
        // and is covered by `excluded` alone.
        if (hidden.contains(window.owningApplication->bundleIdentifier))
            return true;
        if (!hideDesktop)
            return false;
        // The desktop's icons, from whichever program draws them.
        if (window.windowLayer == WindowLayer::desktopIcons)
            return true;
        // Desktop widgets: windows the known widget programs keep below the
        // others. Any other application's window kept below (a monitor the
        // user placed on the desktop) is the user's own and stays.
        return window.windowLayer < 0 && desktopWidgetBundleIDs().contains(window.owningApplication->bundleIdentifier);
    };
}

QCoro::Task<std::vector<RunningApplication>> CaptureBlocklist::excludedApplications(screen::ScreenSource& source,
                                                                                    bool isScreenshot,
                                                                                    const UserDefaults& defaults)
{
    // The settings are read only after this wait, so a change made meanwhile still counts.
    // `source` and `defaults` are references and must stay alive until then.
    const ShareableContent content = co_await source.shareableContent(false, false);
    co_return excludedApplications(content, isScreenshot, defaults,
                                   static_cast<std::int32_t>(QCoreApplication::applicationPid()));
}

// `display` and `keep` are taken by value because they are used after the wait, when the caller's
// own objects may be gone. The coroutine holds its copies.
QCoro::Task<ContentFilter> CaptureBlocklist::contentFilter(screen::ScreenSource& source,
                                                           screen::ShareableDisplay display, bool isScreenshot,
                                                           std::vector<ShareableWindow> keep,
                                                           const UserDefaults& defaults)
{
    std::vector<RunningApplication> excluded = co_await excludedApplications(source, isScreenshot, defaults);
    co_return contentFilter(display, std::move(excluded), isScreenshot, keep, defaults);
}

// The settings are read once, here, and fixed into the rule. The windows are judged anew at each
// grab, but a setting changed during a recording does not reach a filter already made.
ContentFilter CaptureBlocklist::contentFilter(const screen::ShareableDisplay& display,
                                              std::vector<RunningApplication> excluded, bool isScreenshot,
                                              const std::vector<ShareableWindow>& keep, const UserDefaults& defaults)
{
    // Decided at every grab from the windows present then, not from a list
    // of the windows that exist now: a window that a listed application
    // opens during a recording, or one that starts later, is left out too.
    return ContentFilter::display(display,
                                  rule(std::move(excluded), hiddenBundleIDs(isScreenshot, defaults), keep,
                                       defaults.boolForKey(SettingsKey::hideDesktopIconsAndWidgets)));
}

void CaptureBlocklist::add(const QString& bundleID, UserDefaults& defaults)
{
    // This application needs no entry, since excludedApplications() always leaves it out, whatever
    // the settings.
    if (bundleID == ownBundleID())
        return;
    QStringList listed = defaults.stringArrayForKey(SettingsKey::blocklistBundleIDs);
    if (listed.contains(bundleID))
        return;
    listed.append(bundleID);
    defaults.setStringArray(SettingsKey::blocklistBundleIDs, listed);
}

void CaptureBlocklist::remove(const QString& bundleID, UserDefaults& defaults)
{
    // Only the user's list changes. Removing a notification daemon's id does not bring its windows
    // back while notifications are hidden, because hiddenBundleIDs() adds the built-in ids again.
    QStringList listed = defaults.stringArrayForKey(SettingsKey::blocklistBundleIDs);
    listed.removeAll(bundleID);
    defaults.setStringArray(SettingsKey::blocklistBundleIDs, listed);
}

} // namespace stillwick
