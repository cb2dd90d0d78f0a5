// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/StillwickCommand.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace stillwick;
using Mode = StillwickCommand::CaptureMode;

namespace stillwick {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// StillwickCommand. A failed comparison then shows text such as timer(5) instead of the object's
// raw bytes, also when the command sits inside a std::optional.
void PrintTo(const StillwickCommand& command, std::ostream* out)
{
    *out << command.description().toStdString();
}
} // namespace stillwick

// Each row sends one link through fromURL and compares the whole result. The rows pin down which
// source wins when path and query disagree, and that differs by command: for capture and text the
// path beats the query item, for timer the query item beats the path. So timer/5?seconds=10 gives
// 10, and timer/5?seconds=soon gives no count at all rather than falling back to 5.
TEST(StillwickCommand, ParsesLinksByTheGrammar)
{
    const struct {
        const char* link;
        // An empty value means the link is refused. That is not the same as timer(std::nullopt),
        // which is an accepted command without a usable count: an unreadable number still starts a
        // timer, while an unreadable capture mode or text format refuses the link.
        std::optional<StillwickCommand> expected;
    } rows[] = {
        // Scheme, host and path are case-blind; the two link forms agree.
        {"stillwick://capture/window", StillwickCommand::capture(Mode::window)},
        {"STILLWICK://CAPTURE/WINDOW", StillwickCommand::capture(Mode::window)},
        {"stillwick:capture/window", StillwickCommand::capture(Mode::window)},
        {"stillwick:///capture/window", StillwickCommand::capture(Mode::window)},
        {"stillwick://capture//window/", StillwickCommand::capture(Mode::window)},
        {"stillwick://screenshot/fullscreen/extra/words", StillwickCommand::capture(Mode::fullscreen)},
        {"stillwick://capture", StillwickCommand::capture(Mode::area)},
        {"stillwick://area", StillwickCommand::capture(Mode::area)},
        {"stillwick://Window", StillwickCommand::capture(Mode::window)},
        {"stillwick:fullscreen", StillwickCommand::capture(Mode::fullscreen)},
        {"stillwick://capture/elsewhere", std::nullopt},
        // The mode query item is taken as written; the path wins over it.
        {"stillwick://capture?mode=window", StillwickCommand::capture(Mode::window)},
        {"stillwick://capture?MODE=window", StillwickCommand::capture(Mode::window)},
        {"stillwick://capture?mode=Window", std::nullopt},
        {"stillwick://capture/window?mode=area", StillwickCommand::capture(Mode::window)},
        {"stillwick://capture?mode=", std::nullopt},
        {"stillwick://capture?mode", std::nullopt},
        // Of a repeated query item the first counts.
        {"stillwick://capture?mode=window&mode=area", StillwickCommand::capture(Mode::window)},
        {"stillwick://capture?mode=wind%6Fw", StillwickCommand::capture(Mode::window)},
        // Timer: the query item wins over the path; only whole numbers count.
        {"stillwick://timer", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer/5", StillwickCommand::timer(5)},
        {"stillwick://timer/5?seconds=10", StillwickCommand::timer(10)},
        {"stillwick://timer/5?seconds=soon", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer/5?seconds=", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=0", StillwickCommand::timer(0)},
        {"stillwick://timer?seconds=%2B7", StillwickCommand::timer(7)},
        {"stillwick://timer?seconds=-3", StillwickCommand::timer(-3)},
        {"stillwick://timer/2.5", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=2.0", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=1e3", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=%205", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=+", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=99999999999999999999", StillwickCommand::timer(std::nullopt)},
        {"stillwick://timer?seconds=9223372036854775807", StillwickCommand::timer(9223372036854775807LL)},
        // Text: the path wins; the query item is lower-cased.
        {"stillwick://text", StillwickCommand::text(TextFormat::plain)},
        {"stillwick://ocr/text", StillwickCommand::text(TextFormat::plain)},
        {"stillwick://text/code", StillwickCommand::text(TextFormat::code)},
        {"stillwick://text/TABLE", StillwickCommand::text(TextFormat::markdownTable)},
        {"stillwick://text?format=MARKDOWN", StillwickCommand::text(TextFormat::markdownTable)},
        {"stillwick://text/csv?format=code", StillwickCommand::text(TextFormat::csv)},
        {"stillwick://text/markdownTable", std::nullopt},
        {"stillwick://ocr/json", std::nullopt},
        // Commands without arguments ignore what follows.
        {"stillwick://repeat", StillwickCommand::repeatLastArea()},
        {"stillwick://repeat-last-area/now", StillwickCommand::repeatLastArea()},
        {"stillwick://scrolling", StillwickCommand::scrolling()},
        {"stillwick://scroll", StillwickCommand::scrolling()},
        {"stillwick://color", StillwickCommand::pickColor()},
        {"stillwick://pick-color", StillwickCommand::pickColor()},
        {"stillwick://measure", StillwickCommand::measure()},
        {"stillwick://ruler", StillwickCommand::measure()},
        {"stillwick://record", StillwickCommand::record()},
        {"stillwick://recording?mode=window", StillwickCommand::record()},
        {"stillwick://history", StillwickCommand::history()},
        // No words, another scheme, an unknown command.
        {"stillwick://", std::nullopt},
        {"stillwick:", std::nullopt},
        {"stillwick://?mode=window", std::nullopt},
        {"stillwicks://capture", std::nullopt},
        {"https://capture/window", std::nullopt},
        {"capture/window", std::nullopt},
        {"stillwick://colour", std::nullopt},
        {"stillwick://pickcolor", std::nullopt},
    };
    // The check inside is an EXPECT, so one wrong row does not hide the results of the rows after
    // it.
    for (const auto& row : rows) {
        // All rows fail at the same source line; the trace names the link, and it ends with the
        // iteration.
        SCOPED_TRACE(row.link);
        // Strict mode makes faulty text an invalid address instead of repairing it, so a row tests
        // the link as it is written. Escapes have to be decoded by the time the value is read:
        // wind%6Fw counts as window, and %2B7 as +7, which is 7. The two optionals are equal when
        // both are empty or when both hold equal commands.
        EXPECT_EQ(StillwickCommand::fromURL(QUrl(QString::fromUtf8(row.link), QUrl::StrictMode)), row.expected);
    }
}

// The table above and the handler's tests rely on this equality; if it were too lenient, they
// would pass with wrong commands.
TEST(StillwickCommand, EqualityLooksOnlyAtTheCommandsOwnValue)
{
    EXPECT_EQ(StillwickCommand::capture(Mode::area), StillwickCommand::capture(Mode::area));
    EXPECT_NE(StillwickCommand::capture(Mode::area), StillwickCommand::capture(Mode::window));
    EXPECT_NE(StillwickCommand::timer(std::nullopt), StillwickCommand::timer(0));
    // Both are what their links give without an argument, so the kind of command has to be
    // compared as well as the value.
    EXPECT_NE(StillwickCommand::text(TextFormat::plain), StillwickCommand::capture(Mode::area));
    // PrintTo writes this text, so it is also what a failed comparison shows.
    EXPECT_EQ(StillwickCommand::timer(5).description(), QStringLiteral("timer(5)"));
    EXPECT_EQ(StillwickCommand::text(TextFormat::csv).description(), QStringLiteral("text(csv)"));
}

// The names matter beyond this test, because links carry them: ?mode=window has to match a case
// name exactly.
TEST(StillwickCommand, CaptureModesAreTheirCaseNames)
{
    EXPECT_EQ(rawValue(Mode::fullscreen), QStringLiteral("fullscreen"));
    EXPECT_EQ(enumFromRaw<Mode>(QStringLiteral("window")), Mode::window);
    // The lookup is case-sensitive, in line with ?mode=Window being refused in the table above. A
    // mode in the path may be written in either case, so it cannot be looked up here just as it
    // was typed.
    EXPECT_FALSE(enumFromRaw<Mode>(QStringLiteral("Window")));
    // A new mode makes this fail, a reminder to give it rows in the link table too.
    EXPECT_EQ(allCases<Mode>().size(), 3u);
}
