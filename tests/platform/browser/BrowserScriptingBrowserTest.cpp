// SPDX-License-Identifier: GPL-3.0-or-later
// Page scripts run by name in a real Chromium through our extension.
#include "platform/browser/BrowserScripting.h"

#include "platform/browser/BrowserBridge.h"
#include "support/BrowserScriptingPrinting.h"
#include "support/BrowserTestSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stillwick;

using namespace std::chrono_literals;
using Failure = BrowserScripting::Failure;
using Result = BrowserScripting::Result;
using json = nlohmann::json;

namespace {

// Drives page scripts through the whole chain: a local page server, a real browser with the
// extension, the shared bridge and the scripting call that returns either text or a failure. Setup
// serves two pages of known size and opens the bridge; each test then starts its browser, waits
// for the bridge connection and the window title, and only then runs scripts. Expected numbers
// follow from the pages' fixed heights. The bridge is shared by the whole process, so every test
// closes it again on the way out.
class BrowserScriptingBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no body margin, the document is exactly 5000 pixels high.
        m_server.addPage(QStringLiteral("/tall"),
                         "<!doctype html><title>Tall</title><body style=\"margin:0\">"
                         "<div style=\"height:5000px\">A long read</div>");
        // The fixed header takes no room in the flow, so the height is 100 for the scrolling box
        // plus 2000 for the filler, 2100 in all. With the box opened to its content it is 1000 +
        // 2000 = 3000.
        m_server.addPage(QStringLiteral("/boxes"),
                         "<!doctype html><title>Boxes</title><body style=\"margin:0\">"
                         "<header style=\"position:fixed;top:0;width:100%;height:40px\">Menu</header>"
                         "<div style=\"height:100px;overflow:auto\"><div style=\"height:1000px\">Code</div></div>"
                         "<div style=\"height:2000px\"></div>");
        ASSERT_TRUE(BrowserBridge::shared().listen());
    }
    void TearDown() override
    {
        // The browser goes first, while the bridge it is connected to is still open.
        m_chromium.reset();
        BrowserBridge::shared().close();
    }

    // Chromium showing `path`, with our extension connected.
    bool start(const QString& path)
    {
        m_chromium = std::make_unique<test::ChromiumSession>();
        if (!m_chromium->start(m_server.url(path)))
            return false;
        // A started browser isn't enough: scripts can reach it only once its extension has
        // connected, which gets up to 30 seconds.
        return test::waitUntil(
            [] { return BrowserBridge::shared().connectionFor(QStringLiteral("chromium")).has_value(); }, 30s);
    }

    Result run(const QString& name, const BrowserScripting::Parameters& parameters = {})
    {
        // The name passed here differs from the "chromium" the connection is looked up by in
        // start(), so every call also covers the alias. waitFor runs an event loop until the
        // coroutine ends, and m_chromium must be set because its process id is read.
        return QCoro::waitFor(
            BrowserScripting::run(name, QStringLiteral("chromium-browser"), parameters, m_chromium->processId()));
    }

    // A script's JSON answer.
    json runJson(const QString& name, const BrowserScripting::Parameters& parameters = {})
    {
        const Result result = run(name, parameters);
        // A failure is reported here and null returned. Indexing that temporary null by key gives
        // null again, so a caller's comparison fails instead of throwing.
        if (!std::holds_alternative<QString>(result)) {
            ADD_FAILURE() << qPrintable(name) << " failed: " << qPrintable(std::get<Failure>(result).text);
            return nullptr;
        }
        return json::parse(std::get<QString>(result).toStdString(), nullptr, false);
    }

    // Members are built in this order and destroyed in reverse, so the runtime folder outlasts the
    // server and the browser.
    test::PrivateRuntimeFolder m_runtime;
    test::PageServer m_server;
    std::unique_ptr<test::ChromiumSession> m_chromium;
};

} // namespace

TEST_F(BrowserScriptingBrowserTest, PageScriptsMeasureScrollAndRestoreThePage)
{
    ASSERT_TRUE(start(QStringLiteral("/tall")));
    ASSERT_TRUE(m_chromium->waitForWindow(QStringLiteral("Tall")));

    const json metrics = runJson(QStringLiteral("page-inspect"));
    // metrics is const, and looking up a missing key in a const object is undefined, so the test
    // stops here unless it got an object.
    ASSERT_TRUE(metrics.is_object()) << metrics.dump();
    EXPECT_EQ(metrics["kind"], "document");
    EXPECT_EQ(metrics["scrollHeight"], 5000);
    EXPECT_EQ(metrics["scrollTop"], 0);
    EXPECT_GT(metrics["clientHeight"].get<double>(), 100);
    EXPECT_GT(metrics["dpr"].get<double>(), 0);
    EXPECT_EQ(metrics["rect"]["y"], 0);

    // The position is reachable only if the viewport is at most 5000 - 1200 = 3800 pixels high; a
    // taller one would clamp it.
    EXPECT_EQ(runJson(QStringLiteral("page-scroll-to"), {{QStringLiteral("TOP"), QStringLiteral("1200")}}),
              (json{{"scrollTop", 1200}, {"scrollHeight", 5000}}));
    // Parameters are all text, so an absent LEFT is passed as the word null.
    EXPECT_EQ(run(QStringLiteral("page-restore"),
                  {{QStringLiteral("TOP"), QStringLiteral("0")}, {QStringLiteral("LEFT"), QStringLiteral("null")}}),
              Result(QStringLiteral("restored")));
    EXPECT_EQ(runJson(QStringLiteral("page-inspect"))["scrollTop"], 0);
}

TEST_F(BrowserScriptingBrowserTest, AParameterArrivesAsItsLiteralText)
{
    ASSERT_TRUE(start(QStringLiteral("/tall")));
    ASSERT_TRUE(m_chromium->waitForWindow(QStringLiteral("Tall")));

    // Pasted unescaped into a quoted argument such as f("..."), this would end the string and the
    // call, run the alert and leave ("") to balance the rest.
    const QString hostile = QStringLiteral("\"); alert(1); (\"");
    EXPECT_EQ(run(QStringLiteral("page-scroll-to"), {{QStringLiteral("TOP"), hostile}}),
              Result(Failure::failed(QStringLiteral("The parameter TOP is not a number: ") + hostile)));
    // An alert would hold the page; it still answers.
    EXPECT_EQ(runJson(QStringLiteral("page-inspect"))["scrollHeight"], 5000);
}

TEST_F(BrowserScriptingBrowserTest, ExpandsAndRestoresTextBoxesAndHidesFixedElements)
{
    ASSERT_TRUE(start(QStringLiteral("/boxes")));
    ASSERT_TRUE(m_chromium->waitForWindow(QStringLiteral("Boxes")));

    EXPECT_EQ(runJson(QStringLiteral("page-inspect"))["scrollHeight"], 2100);
    // The answer counts the boxes changed; the height then shows that the change reached the
    // layout.
    EXPECT_EQ(run(QStringLiteral("expand-scroll-boxes")), Result(QStringLiteral("1")));
    EXPECT_EQ(runJson(QStringLiteral("page-inspect"))["scrollHeight"], 3000);
    EXPECT_EQ(run(QStringLiteral("restore-scroll-boxes")), Result(QStringLiteral("1")));
    EXPECT_EQ(runJson(QStringLiteral("page-inspect"))["scrollHeight"], 2100);

    EXPECT_EQ(run(QStringLiteral("page-hide-fixed")), Result(QStringLiteral("1")));
    EXPECT_EQ(run(QStringLiteral("page-hide-fixed")), Result(QStringLiteral("0"))); // already hidden
    // Restoring also brings hidden elements back, which the next count proves: 1 again, where a
    // header still hidden would give 0 as before.
    run(QStringLiteral("page-restore"),
        {{QStringLiteral("TOP"), QStringLiteral("0")}, {QStringLiteral("LEFT"), QStringLiteral("null")}});
    EXPECT_EQ(run(QStringLiteral("page-hide-fixed")), Result(QStringLiteral("1"))); // shown again
}

TEST_F(BrowserScriptingBrowserTest, RefusalsKeepTheirKinds)
{
    ASSERT_TRUE(start(QStringLiteral("/tall")));
    ASSERT_TRUE(m_chromium->waitForWindow(QStringLiteral("Tall")));

    EXPECT_EQ(run(QStringLiteral("no-such-script")),
              Result(Failure::failed(QStringLiteral("Missing no-such-script.js"))));

    // A page outside the extension's sites takes no page scripts.
    ASSERT_TRUE(m_chromium->openWindow(QUrl(QStringLiteral("data:text/html,<title>Inline</title>Inline page"))));
    ASSERT_TRUE(m_chromium->waitForWindow(QStringLiteral("Inline")));
    // The kind matters as well as the text: this must be the JavaScript-disabled failure with
    // Chromium's hint, unlike the plain failure for a missing script.
    EXPECT_EQ(run(QStringLiteral("page-inspect")),
              Result(Failure::javaScriptDisabled(
                  BrowserScripting::javaScriptDisabledHint(BrowserScripting::Family::chromium))));
}

TEST_F(BrowserScriptingBrowserTest, FirefoxEsrRunsTheSamePageScripts)
{
    // A local session ends with the test body, before TearDown closes the bridge.
    test::FirefoxSession firefox;
    ASSERT_TRUE(firefox.start(m_server.url(QStringLiteral("/tall"))));
    ASSERT_TRUE(test::waitUntil(
        [] { return BrowserBridge::shared().connectionFor(QStringLiteral("firefox-esr")).has_value(); }, 30s));
    // The fixture's run() can't serve here: it names Chromium and reads m_chromium, which this
    // test never sets.
    const auto runInFirefox = [&](const QString& name, const BrowserScripting::Parameters& parameters) {
        return QCoro::waitFor(
            BrowserScripting::run(name, QStringLiteral("firefox-esr"), parameters, firefox.processId()));
    };

    const Result inspected = runInFirefox(QStringLiteral("page-inspect"), {});
    // The streamed message is evaluated only when the assertion fails, so getting the Failure
    // can't throw on success.
    ASSERT_TRUE(std::holds_alternative<QString>(inspected)) << std::get<Failure>(inspected).text.toStdString();
    EXPECT_EQ(json::parse(std::get<QString>(inspected).toStdString())["scrollHeight"], 5000);

    const QString hostile = QStringLiteral("\"); alert(1); (\"");
    EXPECT_EQ(runInFirefox(QStringLiteral("page-scroll-to"), {{QStringLiteral("TOP"), hostile}}),
              Result(Failure::failed(QStringLiteral("The parameter TOP is not a number: ") + hostile)));
}
