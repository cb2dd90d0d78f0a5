// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/WindowTarget.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace stillwick {

class UserDefaults;

// The title and address of the page shown in a captured browser window. The
// browser is asked through the Stillwick extension for the title and address
// of each window's active tab, as lines of title, tab and address, and the
// page whose title fits the captured window's title is chosen.
class BrowserPageInfo {
public:
    struct Page {
        QString title; // as the browser reports it, possibly empty
        QUrl url; // http, https or file
        friend bool operator==(const Page&, const Page&) = default;
    };

    enum class Authorization { allowed, notAsked, denied, notRunning };

    // How long the browser may take to answer.
    static constexpr std::chrono::milliseconds timeLimit{2000};

    // The page of a captured window: what the capture pipeline calls after
    // a capture from a browser has been saved. Nothing when the setting
    // "saveBrowserAddress" is off in `defaults` (then the browser is not
    // asked at all), the window is no supported browser, the browser has no
    // Stillwick extension, or it does not answer in time. The address never
    // carries a user name or password. `defaults` outlives the task.
    static QCoro::Task<std::optional<Page>> lookup(WindowTarget window, const UserDefaults& defaults);
    static QCoro::Task<std::optional<Page>> page(std::optional<QString> bundleID, std::optional<QString> windowTitle,
                                                 std::optional<qint64> processID, const UserDefaults& defaults);

    // allowed: the extension is connected from that browser; notAsked: the
    // browser runs without it; denied: the user turned browser addresses off
    // in Stillwick's settings (`defaults`); notRunning: no such browser runs
    // (or it is no supported browser). A browser extension cannot be granted
    // from here, so askUserIfNeeded shows nothing. Main thread.
    static Authorization authorization(const QString& bundleID, bool askUserIfNeeded, const UserDefaults& defaults);

    static QList<Page> parsePages(const QString& output);
    static std::optional<Page> parseLine(const QString& line);
    static std::optional<Page> bestMatch(const QList<Page>& pages, const std::optional<QString>& windowTitle);

    // The address without its user-info part ("user:password@"), which must
    // never reach a capture's record, the history or the search index.
    static QUrl withoutUserInfo(const QUrl& url);
};

} // namespace stillwick
