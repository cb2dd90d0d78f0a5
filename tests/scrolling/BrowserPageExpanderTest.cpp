// SPDX-License-Identifier: GPL-3.0-or-later
// Expanding and restoring the text boxes of a page before a capture.
#include "scrolling/BrowserPageExpander.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

// Checks the step that opens a page's scroll boxes before a capture and closes them afterwards:
// its setting, the parsing of the script's answer, and how each direction treats failures. The
// setting counts as off only when a real boolean false is stored, so the string "no" leaves it on.
// The expander gets its script runner as a function, which lets the last test choose each answer
// and record what was asked.
TEST(BrowserPageExpander, TheSettingIsOnUnlessFalseIsStored)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    EXPECT_TRUE(BrowserPageExpander::isEnabled(defaults));
    defaults.setString(SettingsKey::expandScrollBoxesInBrowsers, QStringLiteral("no"));
    EXPECT_TRUE(BrowserPageExpander::isEnabled(defaults));
    defaults.setBool(SettingsKey::expandScrollBoxesInBrowsers, false);
    EXPECT_FALSE(BrowserPageExpander::isEnabled(defaults));
}

// The answer must be an optional sign and ASCII digits from end to end, within 64 bits; otherwise
// the count is 0. One past either limit also gives 0 and doesn't wrap or stick at the limit.
TEST(BrowserPageExpander, TheAnswerIsACountOrNoBox)
{
    for (const auto& [answer, count] : std::vector<std::pair<QString, qint64>>{
             {QStringLiteral("3"), 3},
             {QStringLiteral("+3"), 3},
             {QStringLiteral("-1"), -1},
             {QStringLiteral(""), 0},
             {QStringLiteral("3 boxes"), 0},
             {QStringLiteral("+"), 0},
             {QStringLiteral("-"), 0},
             {QStringLiteral(" 3"), 0},
             {QStringLiteral("9223372036854775807"), 9223372036854775807LL},
             {QStringLiteral("9223372036854775808"), 0},
             {QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
             {QStringLiteral("-9223372036854775809"), 0},
             {QStringLiteral("٣"), 0},
         })
        EXPECT_EQ(BrowserPageExpander::count(answer), count) << qPrintable(answer);
}

// The runner reads next at each call, so changing it between calls changes the answer. Each call
// is recorded as script, application, process and number of parameters, with 0 for a missing
// process.
TEST(BrowserPageExpander, ExpandPassesFailuresOnAndRestoreOnlyLogs)
{
    QStringList calls;
    BrowserScripting::Result next = QStringLiteral("2");
    BrowserPageExpander expander([&](QString name, std::optional<QString> application,
                                     BrowserScripting::Parameters parameters,
                                     std::optional<qint64> process) -> QCoro::Task<BrowserScripting::Result> {
        calls.append(name + QLatin1Char(' ') + application.value_or(QString()) + QLatin1Char(' ')
                     + QString::number(process.value_or(0)) + QLatin1Char(' ') + QString::number(parameters.size()));
        co_return next;
    });
    EXPECT_EQ(QCoro::waitFor(expander.expand(QStringLiteral("chromium"), 12)), BrowserPageExpander::Outcome(qint64(2)));
    next = BrowserScripting::Failure::notAuthorized();
    EXPECT_EQ(QCoro::waitFor(expander.expand(QStringLiteral("chromium"), 12)),
              BrowserPageExpander::Outcome(BrowserScripting::Failure::notAuthorized()));

    // Begins after the two expansions, so the comparison below sees only what restore() logs. An
    // answer that is no number is written out as it came and raises no error.
    test::LogCapture log;
    next = QStringLiteral("not a number");
    QCoro::waitFor(expander.restore(QStringLiteral("firefox"), std::nullopt));
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("expand-scroll-boxes chromium 12 0"),
                           QStringLiteral("expand-scroll-boxes chromium 12 0"),
                           QStringLiteral("restore-scroll-boxes firefox 0 0")}));
    EXPECT_EQ(log.lines(QStringLiteral("local.stillwick.Stillwick.BrowserPageExpander")),
              QStringList{QStringLiteral("Restore: success(\"not a number\")")});
}
