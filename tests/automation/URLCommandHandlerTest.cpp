// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/URLCommandHandler.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// The logging category the tests filter by, so that lines from other parts of the program do not
// disturb the comparisons.
const QString automation = QStringLiteral("local.stillwick.Stillwick.Automation");

// Stands in for the two things the handler can set off, a command and a beep. The callbacks keep a
// pointer to this object, so it has to outlive the handler and stay in place; the tests declare it
// first, which destroys it last.
struct Recorder {
    std::vector<StillwickCommand> commands;
    int beeps = 0;

    URLCommandHandler::Runner runner()
    {
        // A QCoro task starts running as soon as it is called, so the command is recorded within
        // the call itself. Any delay a test sees therefore comes from the handler.
        return [this](StillwickCommand command) -> QCoro::Task<void> {
            commands.push_back(command);
            // This makes the lambda a coroutine; without it the body would have to return a task
            // itself.
            co_return;
        };
    }
    URLCommandHandler::Beep beep()
    {
        return [this] { ++beeps; };
    }
};

} // namespace

TEST(URLCommandHandler, RunsAKnownLinkInATaskOfItsOwnAfterLoggingIt)
{
    test::LogCapture log;
    Recorder recorder;
    URLCommandHandler handler(recorder.runner(), recorder.beep());

    handler.handleURL(QStringLiteral("stillwick://capture/window"));
    // Not inline: the caller has its answer before the capture starts.
    EXPECT_TRUE(recorder.commands.empty());
    // Checked before the events are drained: the log line is written during handleURL, ahead of
    // the command.
    EXPECT_EQ(log.lines(automation, QtInfoMsg), QStringList{QStringLiteral("Running stillwick://capture/window")});

    test::drainEvents();
    // An assertion that stops the test, since reading the first element of an empty vector is
    // undefined.
    ASSERT_EQ(recorder.commands.size(), 1u);
    EXPECT_EQ(recorder.commands[0], StillwickCommand::capture(StillwickCommand::CaptureMode::window));
    EXPECT_EQ(recorder.beeps, 0);
}

TEST(URLCommandHandler, AnUnknownLinkIsLoggedAsAnErrorAndBeepedAt)
{
    test::LogCapture log;
    Recorder recorder;
    URLCommandHandler handler(recorder.runner(), recorder.beep());

    // A well-formed address that names no command: the mode is case-sensitive in the query. The
    // next link fails by its scheme instead.
    handler.handleURL(QStringLiteral("stillwick://capture?mode=Window"));
    handler.handleURL(QStringLiteral("https://example.org/"));
    test::drainEvents();
    EXPECT_TRUE(recorder.commands.empty());
    EXPECT_EQ(recorder.beeps, 2);
    // The whole list is compared, so an extra, missing or reordered warning fails too.
    EXPECT_EQ(log.lines(automation, QtWarningMsg),
              (QStringList{QStringLiteral("Unknown link: stillwick://capture?mode=Window"),
                           QStringLiteral("Unknown link: https://example.org/")}));
}

// The third outcome beside running and beeping: text that strict parsing rejects, here empty, with
// a bare space, and with an unclosed bracket, leaves no trace.
TEST(URLCommandHandler, TextThatIsNoURLIsIgnoredSilently)
{
    test::LogCapture log;
    Recorder recorder;
    URLCommandHandler handler(recorder.runner(), recorder.beep());

    handler.handleURL(QString());
    handler.handleURL(QStringLiteral("stillwick://capture/win dow"));
    handler.handleURL(QStringLiteral("stillwick://[capture"));
    test::drainEvents();
    EXPECT_TRUE(recorder.commands.empty());
    EXPECT_EQ(recorder.beeps, 0);
    EXPECT_TRUE(log.lines(automation).isEmpty());
}

TEST(URLCommandHandler, SeveralLinksStartSeveralCommandsInOrder)
{
    Recorder recorder;
    URLCommandHandler handler(recorder.runner(), recorder.beep());
    // Both links are handed over before any event is processed, so two commands are waiting at
    // once and neither may replace the other.
    handler.handleURL(QStringLiteral("stillwick://timer?seconds=3"));
    handler.handleURL(QStringLiteral("stillwick://record"));
    test::drainEvents();
    ASSERT_EQ(recorder.commands.size(), 2u);
    EXPECT_EQ(recorder.commands[0], StillwickCommand::timer(3));
    EXPECT_EQ(recorder.commands[1], StillwickCommand::record());
}

// Any program can send a link: a megabyte of one must not become a megabyte
// of log at every call.
TEST(URLCommandHandler, LongLinksAreCutShortInTheLog)
{
    test::LogCapture log;
    Recorder recorder;
    URLCommandHandler handler(recorder.runner(), recorder.beep());
    const QString padding(1024 * 1024, QLatin1Char('a'));
    // The unknown query item does not stop the command, so this long link takes the running path;
    // the next one names no command and takes the warning path. Both log lines have to be
    // shortened.
    handler.handleURL(QStringLiteral("stillwick://capture/window?note=") + padding);
    handler.handleURL(QStringLiteral("stillwick://nothing/") + padding);
    test::drainEvents();
    ASSERT_EQ(recorder.commands.size(), 1u);
    const QStringList running = log.lines(automation, QtInfoMsg);
    const QStringList unknown = log.lines(automation, QtWarningMsg);
    ASSERT_EQ(running.size(), 1);
    ASSERT_EQ(unknown.size(), 1);
    for (const QString& line : {running.first(), unknown.first()}) {
        // The limit covers the whole line, with its prefix and the closing note, against a link of
        // over 1,048,576 characters.
        EXPECT_LT(line.size(), 400);
        EXPECT_TRUE(line.endsWith(QStringLiteral("characters)"))) << line.left(400).toStdString();
    }
    // The start of the link survives the cut, so the log still tells which command ran.
    EXPECT_TRUE(running.first().startsWith(QStringLiteral("Running stillwick://capture/window?note=aaa")));
}
