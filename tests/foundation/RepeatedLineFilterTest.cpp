// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/RepeatedLineFilter.h"

#include "foundation/Log.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stillwick;
using testing::ElementsAre;

namespace {

const QString kAutomation = QStringLiteral("local.stillwick.Stillwick.Automation");
const QString kHistory = QStringLiteral("local.stillwick.Stillwick.History");

} // namespace

// A program that sends the same link thousands of times costs the log two
// lines; the count comes when the category says something else, and lines
// of other categories in between do not cut the run.
TEST(RepeatedLineFilter, RepeatsOfACategoryBecomeOneCountedLine)
{
    test::LogCapture log;
    {
        const log::RepeatedLineFilter filter;
        for (int i = 0; i < 5000; ++i) {
            qCInfo(log::Automation, "Running stillwick://capture-area");
            if (i == 10)
                qCInfo(log::History, "Saved");
        }
        qCWarning(log::Automation, "Unknown link: stillwick://nothing");
        // The same text at another level is another line.
        qCInfo(log::Automation, "Unknown link: stillwick://nothing");
        // Once again is written as it is.
        qCInfo(log::Automation, "Running stillwick://capture-area");
        qCInfo(log::Automation, "Running stillwick://capture-area");
        qCInfo(log::History, "Moved");
        // Repeats still counting when the filter ends are told then.
        for (int i = 0; i < 3; ++i)
            qCInfo(log::History, "Kept 2 captures whose folder can't be looked into");
    }
    EXPECT_THAT(log.lines(kAutomation),
                ElementsAre(QStringLiteral("Running stillwick://capture-area"), QStringLiteral("… repeated 4999 times"),
                            QStringLiteral("Unknown link: stillwick://nothing"),
                            QStringLiteral("Unknown link: stillwick://nothing"),
                            QStringLiteral("Running stillwick://capture-area"),
                            QStringLiteral("Running stillwick://capture-area")));
    EXPECT_EQ(log.lines(kAutomation, QtWarningMsg), QStringList{QStringLiteral("Unknown link: stillwick://nothing")});
    EXPECT_THAT(log.lines(kHistory),
                ElementsAre(QStringLiteral("Saved"), QStringLiteral("Moved"),
                            QStringLiteral("Kept 2 captures whose folder can't be looked into"),
                            QStringLiteral("… repeated 2 times")));

    // Gone, it filters nothing.
    qCInfo(log::History, "Moved");
    qCInfo(log::History, "Moved");
    EXPECT_EQ(log.lines(kHistory).count(QStringLiteral("Moved")), 3);
}

// Thousands of links that differ are no repeats, but their category still
// writes only its share of lines a minute; what it leaves out (repeats
// included) is counted and told, and other categories keep their own share.
TEST(RepeatedLineFilter, ACategoryFloodingWithLinesThatDifferWritesItsShareAndACount)
{
    constexpr int share = log::RepeatedLineFilter::mostLinesPerMinute;
    constexpr int links = 30 * share;
    test::LogCapture log;
    {
        const log::RepeatedLineFilter filter;
        for (int i = 0; i < links; ++i) {
            qCInfo(log::Automation, "Unknown link: stillwick://nothing-%d", i);
            if (i % share == 0)
                qCInfo(log::History, "Saved %d", i / share);
        }
        for (int i = 0; i < 5; ++i)
            qCWarning(log::Automation, "Unknown link: stillwick://again");
        qCInfo(log::Automation, "Running stillwick://capture-area");
    }
    const QStringList automation = log.lines(kAutomation);
    ASSERT_EQ(automation.size(), share + 1);
    for (int i = 0; i < share; ++i)
        EXPECT_EQ(automation.at(i), QStringLiteral("Unknown link: stillwick://nothing-%1").arg(i));
    const QString count =
        QStringLiteral("… %1 lines left out: more than %2 in a minute").arg(links + 6 - share).arg(share);
    EXPECT_EQ(automation.back(), count);
    EXPECT_EQ(log.lines(kAutomation, QtWarningMsg), QStringList{count});
    EXPECT_EQ(log.lines(kHistory).size(), links / share);
}
