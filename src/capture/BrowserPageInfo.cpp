// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/BrowserPageInfo.h"

#include "foundation/Log.h"
#include "platform/browser/BrowserBridge.h"
#include "platform/browser/BrowserProcesses.h"
#include "platform/browser/BrowserScripting.h"
#include "foundation/preferences/StoredSettings.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace stillwick {
namespace {

// Tabs and Unicode space separators, including the no-break space. Line breaks are not among them;
// parsePages has already split on those.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontalSpace(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QCoro::Task<std::optional<BrowserPageInfo::Page>> BrowserPageInfo::lookup(WindowTarget window,
                                                                          const UserDefaults& defaults)
{
    co_return co_await page(window.bundleID, window.title,
                            window.processID ? std::optional<qint64>(*window.processID) : std::nullopt, defaults);
}

// Ends without a page unless the setting is on, the browser is supported and authorization allows
// it; only then is the browser asked. `defaults` is a reference and is not read after the
// co_await.
QCoro::Task<std::optional<BrowserPageInfo::Page>> BrowserPageInfo::page(std::optional<QString> bundleID,
                                                                        std::optional<QString> windowTitle,
                                                                        std::optional<qint64> processID,
                                                                        const UserDefaults& defaults)
{
    if (!StoredSettings::saveBrowserAddress(defaults) || !bundleID)
        co_return std::nullopt;
    if (!BrowserScripting::isSupported(bundleID))
        co_return std::nullopt;
    if (authorization(*bundleID, false, defaults) != Authorization::allowed)
        co_return std::nullopt;

    BrowserBridge& bridge = BrowserBridge::shared();
    // authorization looked for a connection by bundle ID alone. This lookup also passes the
    // process ID, so it can still come back empty.
    const auto connection = bridge.connectionFor(*bundleID, processID);
    if (!connection)
        co_return std::nullopt;

    nlohmann::json request = nlohmann::json::object();
    request["type"] = "pages";
    nlohmann::json reply;
    try {
        // Failures of the bridge are logged and end as no page, so the caller of this lookup does
        // not have to catch them.
        reply = co_await bridge.request(connection->id, std::move(request), timeLimit);
    } catch (const BrowserBridge::Failure& failure) {
        qCCritical(log::BrowserPageInfo, "Reading the page address failed: %s", qUtf8Printable(failure.description()));
        co_return std::nullopt;
    }
    // A reply that is no JSON object is covered as well: find gives end() for it, here and for
    // "result", and no page is returned.
    if (const auto error = reply.find("error"); error != reply.end()) {
        qCCritical(log::BrowserPageInfo, "Reading the page address failed: %s", error->dump().c_str());
        co_return std::nullopt;
    }
    const auto result = reply.find("result");
    // Without the type check, reading a result that is no string would throw out of the coroutine.
    if (result == reply.end() || !result->is_string())
        co_return std::nullopt;

    auto chosen = bestMatch(parsePages(QString::fromStdString(result->get<std::string>())), windowTitle);
    // The user info is removed only after the choice, which goes by titles and does not need the
    // address.
    if (chosen)
        chosen->url = withoutUserInfo(chosen->url);
    co_return chosen;
}

// The order of the checks decides the answer: an unsupported or stopped browser is notRunning even
// with the setting off, and denied comes before notAsked. So notAsked means a running browser, the
// setting on and no connection.
BrowserPageInfo::Authorization BrowserPageInfo::authorization(const QString& bundleID, bool askUserIfNeeded,
                                                              const UserDefaults& defaults)
{
    Q_UNUSED(askUserIfNeeded)
    if (!BrowserScripting::isSupported(bundleID))
        return Authorization::notRunning;
    const bool connected = BrowserBridge::shared().connectionFor(bundleID).has_value();
    // A connection is proof enough that the browser runs; the processes are searched only without
    // one.
    if (!connected && !BrowserProcesses::isRunning(bundleID))
        return Authorization::notRunning;
    if (!StoredSettings::saveBrowserAddress(defaults))
        return Authorization::denied;
    return connected ? Authorization::allowed : Authorization::notAsked;
}

QList<BrowserPageInfo::Page> BrowserPageInfo::parsePages(const QString& output)
{
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QList<Page> pages;
    // Each line is one page. Lines that parseLine turns down are dropped and the others keep their
    // order, which matters because bestMatch falls back to the first page.
    for (const QString& line : output.split(lineBreak, Qt::SkipEmptyParts)) {
        if (auto page = parseLine(line))
            pages.append(std::move(*page));
    }
    return pages;
}

std::optional<BrowserPageInfo::Page> BrowserPageInfo::parseLine(const QString& line)
{
    // The first tab parts title and address. The title is left untrimmed, as bestMatch compares it
    // with the window title character by character.
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return std::nullopt;
    const QString title = line.left(tab);
    const QString address = trimmedHorizontalSpace(line.mid(tab + 1));
    // Strict mode refuses a malformed address where the tolerant mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Pages of other schemes, such as a browser's own "about:" pages, are left out and can never
    // be chosen.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
        return std::nullopt;
    return Page{title, url};
}

std::optional<BrowserPageInfo::Page> BrowserPageInfo::bestMatch(const QList<Page>& pages,
                                                                const std::optional<QString>& windowTitle)
{
    if (pages.isEmpty())
        return std::nullopt;
    // Without a title there is nothing to compare, so the first page stands in.
    if (!windowTitle || windowTitle->isEmpty())
        return pages.first();
    // Exact titles are tried on all pages before prefixes. In one pass, a page "News" would win
    // the window "News today" over a later page with just that title.
    for (const Page& page : pages) {
        if (page.title == *windowTitle)
            return page;
    }
    for (const Page& page : pages) {
        // Either title may be the longer one: the window "Docs - Browser" starts with the page
        // title "Docs", and a shortened window title starts the full page title. Empty page titles
        // are excluded because every text starts with the empty one.
        if (!page.title.isEmpty() && (page.title.startsWith(*windowTitle) || windowTitle->startsWith(page.title)))
            return page;
    }
    // When no title fits, the first page is returned all the same; only an empty list gives
    // nothing.
    return pages.first();
}

QUrl BrowserPageInfo::withoutUserInfo(const QUrl& url)
{
    QUrl clean = url;
    // A null string removes both the user name and the password; host, path and query stay.
    clean.setUserInfo(QString());
    return clean;
}

} // namespace stillwick
