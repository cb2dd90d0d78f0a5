// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/BrowserPageInfo.h"

#include "foundation/UserDefaults.h"
#include "platform/browser/BrowserBridge.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using Page = BrowserPageInfo::Page;

namespace {

Page page(const char* title, const char* url)
{
    return Page{QString::fromUtf8(title), QUrl(QString::fromUtf8(url))};
}

} // namespace

TEST(BrowserPageInfo, ParseLine)
{
    struct Case {
        const char* line;
        std::optional<Page> expected;
    };
    const Case cases[] = {
        {"Docs\thttps://example.org/docs", page("Docs", "https://example.org/docs")},
        {"Upper\tHTTPS://example.org/", page("Upper", "https://example.org/")},
        {"File\tfile:///home/me/notes.html", page("File", "file:///home/me/notes.html")},
        // Blanks around the address go; the title keeps its own.
        {" Spaced \t \u00a0http://127.0.0.1:8080/a \u2003", page(" Spaced ", "http://127.0.0.1:8080/a")},
        // Only the first tab splits: the rest belongs to the address, which then fails.
        {"A\tB\thttps://example.org/", std::nullopt},
        {"\thttps://example.org/", page("", "https://example.org/")},
        {"No tab https://example.org/", std::nullopt},
        {"Blank\tabout:blank", std::nullopt},
        {"Settings\tchrome://settings/", std::nullopt},
        {"Add-ons\tabout:addons", std::nullopt},
        {"Extension\tchrome-extension://abc/page.html", std::nullopt},
        {"Relative\t/docs", std::nullopt},
        {"Empty\t", std::nullopt},
        {"Broken\thttp://exa mple.org/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(BrowserPageInfo::parseLine(QString::fromUtf8(c.line)), c.expected);
    }
}

TEST(BrowserPageInfo, ParsePagesKeepsOrderAndSkipsWhatIsNoPage)
{
    const QString output = QStringLiteral("Inbox\thttps://mail.example.org/\r\n"
                                          "New Tab\tchrome://newtab/\n"
                                          "\n"
                                          "Docs\thttps://docs.example.org/\u2028"
                                          "Notes\tfile:///tmp/notes.html\r"
                                          "Calendar\thttp://cal.example.org/\n");
    const QList<Page> expected{page("Inbox", "https://mail.example.org/"), page("Docs", "https://docs.example.org/"),
                               page("Notes", "file:///tmp/notes.html"), page("Calendar", "http://cal.example.org/")};
    EXPECT_EQ(BrowserPageInfo::parsePages(output), expected);
    EXPECT_TRUE(BrowserPageInfo::parsePages(QString()).isEmpty());
    EXPECT_TRUE(BrowserPageInfo::parsePages(QStringLiteral("\n\n")).isEmpty());
}

TEST(BrowserPageInfo, BestMatch)
{
    const Page inbox = page("Inbox", "https://mail.example.org/");
    const Page docs = page("Docs", "https://docs.example.org/");
    const Page untitled = page("", "https://blank.example.org/");
    const QList<Page> pages{inbox, docs};
    struct Case {
        const char* name;
        QList<Page> pages;
        std::optional<QString> windowTitle;
        std::optional<Page> expected;
    };
    const Case cases[] = {
        {"exact title", pages, QStringLiteral("Docs"), docs},
        {"window title with the browser's name", pages, QStringLiteral("Docs - Chromium"), docs},
        {"window title cut short", pages, QStringLiteral("Do"), docs},
        {"no match gives the first page", pages, QStringLiteral("Calendar"), inbox},
        {"no window title", pages, std::nullopt, inbox},
        {"empty window title", pages, QString(), inbox},
        {"no pages", {}, QStringLiteral("Docs"), std::nullopt},
        // An empty page title is a prefix of everything; it must not win.
        {"untitled page is never a prefix match", {untitled, docs}, QStringLiteral("Docs - Chromium"), docs},
        {"untitled page can still be the first page", {untitled, docs}, QStringLiteral("Calendar"), untitled},
        {"exact match wins over an earlier prefix match",
         {page("Docs - Chromium extra", "https://a.example/"), docs},
         QStringLiteral("Docs"),
         docs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserPageInfo::bestMatch(c.pages, c.windowTitle), c.expected);
    }
}

TEST(BrowserPageInfo, AddressesLoseTheirUserInfo)
{
    EXPECT_EQ(BrowserPageInfo::withoutUserInfo(QUrl(QStringLiteral("https://ann:secret@example.org:8443/a?b=1#c"))),
              QUrl(QStringLiteral("https://example.org:8443/a?b=1#c")));
    EXPECT_EQ(BrowserPageInfo::withoutUserInfo(QUrl(QStringLiteral("http://ann@example.org/"))),
              QUrl(QStringLiteral("http://example.org/")));
    const QUrl plain(QStringLiteral("https://example.org/a@b"));
    EXPECT_EQ(BrowserPageInfo::withoutUserInfo(plain), plain);
}

TEST(BrowserPageInfo, OnlySupportedBrowsersAreAsked)
{
    QTemporaryDir folder;
    const UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    QSignalSpy sent(&BrowserBridge::shared(), &BrowserBridge::requestSent);
    const auto ask = [&](std::optional<QString> bundleID) {
        WindowTarget window;
        window.bundleID = std::move(bundleID);
        window.title = QStringLiteral("Docs");
        return QCoro::waitFor(BrowserPageInfo::lookup(window, defaults));
    };
    EXPECT_EQ(ask(std::nullopt), std::nullopt);
    EXPECT_EQ(ask(QStringLiteral("org.gnome.TextEditor")), std::nullopt);
    EXPECT_EQ(ask(QStringLiteral("Chromium")), std::nullopt); // ids are compared exactly
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(BrowserPageInfo::authorization(QStringLiteral("org.gnome.TextEditor"), true, defaults),
              BrowserPageInfo::Authorization::notRunning);
}
