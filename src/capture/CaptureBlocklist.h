// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ContentFilter.h"
#include "platform/screen/ScreenSource.h"
#include "platform/screen/ShareableContent.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <vector>

namespace stillwick {

class UserDefaults;

// What never appears in a capture: the applications the user listed, this
// application's own windows, notification banners, and on request the
// desktop's icons and widgets. Keeps nothing of its own: every call reads the
// settings it is given and the screen afresh.
class CaptureBlocklist {
public:
    // The notification daemons' application ids.
    static const QSet<QString>& notificationBundleIDs();
    // The application ids of the programs that show desktop widgets.
    static const QSet<QString>& desktopWidgetBundleIDs();

    // The running applications on `source`'s screen whose windows must not
    // appear in a screenshot (`isScreenshot`) or a recording. `defaults`
    // outlives the task.
    static QCoro::Task<std::vector<screen::RunningApplication>> excludedApplications(screen::ScreenSource& source,
                                                                                     bool isScreenshot,
                                                                                     const UserDefaults& defaults);

    // The filter for one whole display of `source`. The windows in `keep`
    // stay visible whatever the rules say. `defaults` outlives the task.
    static QCoro::Task<screen::ContentFilter> contentFilter(screen::ScreenSource& source,
                                                            screen::ShareableDisplay display, bool isScreenshot,
                                                            std::vector<screen::ShareableWindow> keep,
                                                            const UserDefaults& defaults);
    // The same filter on the applications `excludedApplications` already
    // found, for a caller that filters several displays from one look at the
    // screen.
    static screen::ContentFilter contentFilter(const screen::ShareableDisplay& display,
                                               std::vector<screen::RunningApplication> excluded, bool isScreenshot,
                                               const std::vector<screen::ShareableWindow>& keep,
                                               const UserDefaults& defaults);

    // Lists an application id (never this app's own, never twice).
    static void add(const QString& bundleID, UserDefaults& defaults);
    // Removes every entry of the id; stores the list also when none was.
    static void remove(const QString& bundleID, UserDefaults& defaults);

    // The rules on a given content and settings.
    static std::vector<screen::RunningApplication> excludedApplications(const screen::ShareableContent& content,
                                                                        bool isScreenshot, const UserDefaults& defaults,
                                                                        std::int32_t ownProcessID);
    // The application ids hidden from a screenshot or a recording: the
    // listed ones and, when notifications are hidden, the notification
    // daemons'.
    static QSet<QString> hiddenBundleIDs(bool isScreenshot, const UserDefaults& defaults);
    // The rule a display filter applies to the windows present at each grab:
    // it leaves out the windows of `excluded` and of every application in
    // `hidden` (also of one started after the rule was made), and with
    // `hideDesktop` the desktop's icons and widgets; the windows in `keep`
    // stay visible.
    static screen::ContentFilter::WindowRule rule(std::vector<screen::RunningApplication> excluded,
                                                  QSet<QString> hidden,
                                                  const std::vector<screen::ShareableWindow>& keep, bool hideDesktop);
};

} // namespace stillwick
