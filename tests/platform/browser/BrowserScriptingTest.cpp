// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browser/BrowserScripting.h"

#include "platform/browser/BrowserBridge.h"
#include "support/BrowserScriptingPrinting.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace stillwick;

using Family = BrowserScripting::Family;
using Failure = BrowserScripting::Failure;

// Checks how application identifiers map to a browser family, which hint each family gives when
// page scripts are blocked, how a JSON answer becomes text, and which failure a run returns when
// nothing can answer. The mapping and the text conversion are tables, traced row by row so that a
// failure names its case. The last test relies on shared state: no extension may be connected to
// the process-wide bridge while it runs.
TEST(BrowserScripting, BrowserTable)
{
    struct Case {
        std::optional<QString> applicationId;
        std::optional<Family> expected;
    };
    const Case cases[] = {
        {QStringLiteral("firefox"), Family::firefox},
        {QStringLiteral("firefox-esr"), Family::firefox},
        {QStringLiteral("google-chrome"), Family::chromium},
        {QStringLiteral("google-chrome-beta"), Family::chromium},
        {QStringLiteral("chromium"), Family::chromium},
        {QStringLiteral("chromium-browser"), Family::chromium},
        {QStringLiteral("microsoft-edge"), Family::chromium},
        {QStringLiteral("brave-browser"), Family::chromium},
        {QStringLiteral("Firefox"), std::nullopt}, // compared exactly
        {QStringLiteral("org.gnome.Epiphany"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only a missing identifier is traced as "(none)"; the null string in the table is a
        // present value and leaves the trace blank.
        SCOPED_TRACE(qPrintable(c.applicationId.value_or(QStringLiteral("(none)"))));
        EXPECT_EQ(BrowserScripting::family(c.applicationId), c.expected);
        // Both functions must agree: "firefox-esr" has a family and is supported, "Firefox" has
        // none and is not.
        EXPECT_EQ(BrowserScripting::isSupported(c.applicationId), c.expected.has_value());
    }
}

TEST(BrowserScripting, EachFamilyNamesItsOwnSetting)
{
    EXPECT_TRUE(BrowserScripting::javaScriptDisabledHint(Family::firefox).contains(QStringLiteral("In Firefox")));
    EXPECT_TRUE(BrowserScripting::javaScriptDisabledHint(Family::chromium).contains(QStringLiteral("In the browser")));
    for (const Family family : {Family::firefox, Family::chromium}) {
        EXPECT_TRUE(BrowserScripting::javaScriptDisabledHint(family).startsWith(
            QStringLiteral("Page scripts are blocked on this page.")));
    }
}

TEST(BrowserScripting, AnswerText)
{
    using json = nlohmann::json;
    struct Case {
        json value;
        const char* expected;
    };
    // A string given to json() becomes a JSON string and is not parsed, so the first row expects
    // its text back without the added quotes that dump() would give. Whole doubles lose their
    // fraction (3.0 gives "3"), and null reads as "0".
    const Case cases[] = {
        {json("{\"scrollTop\":0}"), "{\"scrollTop\":0}"},
        {json(""), ""},
        {json(3), "3"},
        {json(-1), "-1"},
        {json(3.0), "3"},
        {json(2199.5), "2199.5"},
        {json(true), "true"},
        {json(nullptr), "0"},
        {json::array({1, 2}), "[1,2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(BrowserScripting::answerText(c.value), QString::fromUtf8(c.expected));
    }
}

TEST(BrowserScripting, FailsWithoutAskingWhenNoExtensionCanAnswer)
{
    // Must exist before the first run, since a spy counts only signals emitted after it is made.
    QSignalSpy sent(&BrowserBridge::shared(), &BrowserBridge::requestSent);
    const auto run = [](std::optional<QString> applicationId) {
        // Blocks until the coroutine finishes, so each result can be compared directly.
        return QCoro::waitFor(BrowserScripting::run(QStringLiteral("page-inspect"), std::move(applicationId), {}));
    };
    EXPECT_EQ(run(std::nullopt), BrowserScripting::Result(Failure::unsupportedApp()));
    EXPECT_EQ(run(QStringLiteral("org.gnome.TextEditor")), BrowserScripting::Result(Failure::unsupportedApp()));
    // A supported browser without our extension connected.
    EXPECT_EQ(run(QStringLiteral("firefox-esr")), BrowserScripting::Result(Failure::notAuthorized()));
    EXPECT_EQ(sent.count(), 0);
}
