// SPDX-License-Identifier: GPL-3.0-or-later
// Page addresses read from a real Chromium through our extension and host.
#include "capture/BrowserPageInfo.h"
#include "platform/browser/BrowserScripting.h"

#include "foundation/UserDefaults.h"
#include "platform/browser/BrowserBridge.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/BrowserTestSession.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace stillwick;
using namespace std::chrono_literals;
using Authorization = BrowserPageInfo::Authorization;
using Page = BrowserPageInfo::Page;

namespace {

class BrowserPageInfoBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.addPage(QStringLiteral("/inbox"), "<!doctype html><title>Inbox</title><p>3 new messages</p>");
        m_server.addPage(QStringLiteral("/docs"), "<!doctype html><title>Docs</title><p>Getting started</p>");
        ASSERT_TRUE(bridge().listen());
    }
    void TearDown() override
    {
        m_chromium.reset();
        bridge().close();
    }

    static BrowserBridge& bridge() { return BrowserBridge::shared(); }

    // Chromium with an Inbox window and a Docs window; gives the Docs window.
    std::optional<WindowTarget> startWithTwoWindows(bool withExtension = true)
    {
        m_chromium = std::make_unique<test::ChromiumSession>(withExtension);
        if (!m_chromium->start(m_server.url(QStringLiteral("/inbox")))
            || !m_chromium->waitForWindow(QStringLiteral("Inbox")))
            return std::nullopt;
        if (!m_chromium->openWindow(m_server.url(QStringLiteral("/docs"))))
            return std::nullopt;
        return m_chromium->waitForWindow(QStringLiteral("Docs"));
    }

    bool waitForExtension(const WindowTarget& window)
    {
        return test::waitUntil([&] { return bridge().connectionFor(*window.bundleID, *window.processID).has_value(); },
                               30s);
    }

    std::optional<Page> lookup(const WindowTarget& window)
    {
        return QCoro::waitFor(BrowserPageInfo::lookup(window, m_defaults));
    }
    Authorization authorization(const QString& bundleID, bool askUserIfNeeded)
    {
        return BrowserPageInfo::authorization(bundleID, askUserIfNeeded, m_defaults);
    }

    QTemporaryDir m_settingsFolder;
    UserDefaults m_defaults{m_settingsFolder.filePath(QStringLiteral("defaults.json"))};
    test::PrivateRuntimeFolder m_runtime;
    test::PageServer m_server;
    std::unique_ptr<test::ChromiumSession> m_chromium;
};

} // namespace

TEST_F(BrowserPageInfoBrowserTest, TheDocsWindowGivesTheDocsPage)
{
    const auto docs = startWithTwoWindows();
    ASSERT_TRUE(docs);
    // Chromium names its windows "<page title> - Chromium".
    EXPECT_EQ(docs->title, QStringLiteral("Docs - Chromium"));
    ASSERT_TRUE(BrowserScripting::isSupported(docs->bundleID)) << qPrintable(*docs->bundleID);
    ASSERT_TRUE(waitForExtension(*docs));
    EXPECT_EQ(authorization(*docs->bundleID, false), Authorization::allowed);

    // The lookup gives up after its 2 s limit, so an answer is a timely one.
    EXPECT_EQ(lookup(*docs), (Page{QStringLiteral("Docs"), m_server.url(QStringLiteral("/docs"))}));

    const auto inbox = m_chromium->waitForWindow(QStringLiteral("Inbox"));
    ASSERT_TRUE(inbox);
    EXPECT_EQ(lookup(*inbox), (Page{QStringLiteral("Inbox"), m_server.url(QStringLiteral("/inbox"))}));

    // Another instance of the same browser does not answer for this one.
    WindowTarget elsewhere = *docs;
    elsewhere.processID = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    EXPECT_EQ(lookup(elsewhere), std::nullopt);
}

TEST_F(BrowserPageInfoBrowserTest, WithoutTheExtensionTheAnswerIsNotAskedAndNoAddressIsKept)
{
    const auto docs = startWithTwoWindows(false);
    ASSERT_TRUE(docs);
    QSignalSpy sent(&bridge(), &BrowserBridge::requestSent);
    test::processEventsFor(2s); // time in which a host would have connected
    EXPECT_TRUE(bridge().connections().isEmpty());
    EXPECT_EQ(authorization(*docs->bundleID, true), Authorization::notAsked);
    EXPECT_EQ(lookup(*docs), std::nullopt);
    EXPECT_EQ(sent.count(), 0);

    m_chromium.reset();
    EXPECT_EQ(authorization(*docs->bundleID, false), Authorization::notRunning);
}

TEST_F(BrowserPageInfoBrowserTest, WithSavingAddressesOffTheBrowserIsNotAsked)
{
    const auto docs = startWithTwoWindows();
    ASSERT_TRUE(docs);
    ASSERT_TRUE(waitForExtension(*docs));

    QSignalSpy sent(&bridge(), &BrowserBridge::requestSent);
    m_defaults.setBool(SettingsKey::saveBrowserAddress, false);
    EXPECT_EQ(lookup(*docs), std::nullopt);
    EXPECT_EQ(authorization(*docs->bundleID, false), Authorization::denied);
    EXPECT_EQ(sent.count(), 0);

    m_defaults.setBool(SettingsKey::saveBrowserAddress, true);
    EXPECT_EQ(lookup(*docs), (Page{QStringLiteral("Docs"), m_server.url(QStringLiteral("/docs"))}));
    EXPECT_EQ(sent.count(), 1);
}

TEST_F(BrowserPageInfoBrowserTest, TheExtensionReconnectsWhenTheHostOrTheAppGoesAway)
{
    const auto docs = startWithTwoWindows();
    ASSERT_TRUE(docs);
    ASSERT_TRUE(waitForExtension(*docs));
    const qint64 firstHost = bridge().connectionFor(*docs->bundleID)->hostProcessID;

    // The host ends (crashed, or replaced by an update): the extension starts another.
    ::kill(static_cast<pid_t>(firstHost), SIGTERM);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto connection = bridge().connectionFor(*docs->bundleID, *docs->processID);
            return connection && connection->hostProcessID != firstHost;
        },
        30s));
    EXPECT_TRUE(lookup(*docs));

    // The app restarts: the running host finds it again.
    bridge().close();
    ASSERT_TRUE(bridge().listen());
    ASSERT_TRUE(waitForExtension(*docs));
    EXPECT_EQ(lookup(*docs), (Page{QStringLiteral("Docs"), m_server.url(QStringLiteral("/docs"))}));
}

TEST_F(BrowserPageInfoBrowserTest, NothingOfOursListensOnATcpPort)
{
    const auto docs = startWithTwoWindows();
    ASSERT_TRUE(docs);
    ASSERT_TRUE(waitForExtension(*docs));
    ASSERT_TRUE(lookup(*docs));

    QSet<qint64> ours{QCoreApplication::applicationPid()};
    for (const BrowserBridge::Connection& connection : bridge().connections())
        ours.insert(connection.hostProcessID);
    ASSERT_EQ(ours.size(), 2);

    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-H"), QStringLiteral("-ltnp")});
    ASSERT_TRUE(ss.waitForFinished(5000));
    ASSERT_EQ(ss.exitCode(), 0);
    const QString listing = QString::fromUtf8(ss.readAllStandardOutput());
    QSet<QString> ports;
    static const QRegularExpression processId(QStringLiteral("pid=(\\d+)"));
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool isOurs = false;
        for (auto match = processId.globalMatch(line); match.hasNext();)
            isOurs = isOurs || ours.contains(match.next().captured(1).toLongLong());
        if (isOurs) {
            const QStringList columns = line.simplified().split(QLatin1Char(' '));
            ports.insert(columns.value(3).section(QLatin1Char(':'), -1));
        }
    }
    // The only listener is this test's own page server.
    EXPECT_EQ(ports, QSet<QString>{QString::number(m_server.port())}) << qPrintable(listing);
}

TEST_F(BrowserPageInfoBrowserTest, FirefoxEsrAnswersThroughTheSameExtension)
{
    test::FirefoxSession firefox;
    ASSERT_TRUE(firefox.start(m_server.url(QStringLiteral("/inbox"))));
    ASSERT_TRUE(firefox.openWindow(m_server.url(QStringLiteral("/docs"))));
    const auto docs = firefox.waitForWindow(QStringLiteral("Docs"));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->bundleID, QStringLiteral("firefox-esr"));
    ASSERT_TRUE(waitForExtension(*docs));
    EXPECT_EQ(authorization(*docs->bundleID, false), Authorization::allowed);
    EXPECT_EQ(lookup(*docs), (Page{QStringLiteral("Docs"), m_server.url(QStringLiteral("/docs"))}));

    const auto inbox = firefox.waitForWindow(QStringLiteral("Inbox"));
    ASSERT_TRUE(inbox);
    EXPECT_EQ(lookup(*inbox), (Page{QStringLiteral("Inbox"), m_server.url(QStringLiteral("/inbox"))}));
}
