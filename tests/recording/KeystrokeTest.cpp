// SPDX-License-Identifier: GPL-3.0-or-later
// What the keystroke display makes of keys: the label of each stroke in
// each mode, how typed letters run on into one text, and when the pill
// shows.
#include "recording/KeyStroke.h"
#include "recording/KeystrokeHUDModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Key codes of the ANSI layout.
constexpr std::uint16_t kA = 0, kK = 40, kFour = 21, kC = 8, kTab = 48, kReturn = 36, kSpace = 49, kF5 = 96,
                        kLeft = 123;

// Each letter in modifiers is looked up on its own, so their order doesn't matter: "CS" sets
// command and shift and leaves option and control false. A code of nullopt stands for a key known
// only by the characters it types.
KeyStroke stroke(std::optional<std::uint16_t> code, const QString& characters, const QString& ignoring,
                 const char* modifiers = "")
{
    KeyStroke key;
    key.keyCode = code;
    key.characters = characters;
    key.charactersIgnoringModifiers = ignoring;
    const QString held = QString::fromLatin1(modifiers);
    // The field names and the printed names cross over: command is printed as Ctrl and control as
    // Super. A 'W' put into command would turn the expected Super labels into Ctrl ones.
    key.command = held.contains(QLatin1Char('C')); // Ctrl
    key.option = held.contains(QLatin1Char('A')); // Alt
    key.control = held.contains(QLatin1Char('W')); // Super
    key.shift = held.contains(QLatin1Char('S'));
    return key;
}

using Label = KeyStroke::Label;

// Runs every stroke through all three modes. Mode off has no column in the table because it must
// give no label for any key.
TEST(KeyStroke, LabelsInEachMode)
{
    struct Case {
        const char* name;
        KeyStroke key;
        // The bool in a Label is true for typed text and false for a named key or a shortcut;
        // nullopt means the stroke shows nothing in that mode.
        std::optional<Label> all;
        std::optional<Label> shortcuts;
    };
    // Arrow and function keys type nothing, so with both strings empty their names can come only
    // from the key code.
    const QString e = QString();
    // With Ctrl held the label is built from charactersIgnoringModifiers: "$" over "4" gives
    // Ctrl+Shift+4, and "k" is raised to K though the typed character is the control character
    // 0x0b. The printed order is fixed at Super, Ctrl, Alt, Shift, however the modifiers were
    // passed. Return, Tab and Space with Alt are named rather than shown as their raw characters.
    const Case cases[] = {
        {"a plain letter is typed text, in mode all only", stroke(kA, QStringLiteral("a"), QStringLiteral("a")),
         Label{QStringLiteral("a"), true}, std::nullopt},
        {"shift with a letter is typed text too", stroke(kA, QStringLiteral("A"), QStringLiteral("a"), "S"),
         Label{QStringLiteral("A"), true}, std::nullopt},
        {"Ctrl with 4 (the key's own character, shift ignored)",
         stroke(kFour, QStringLiteral("$"), QStringLiteral("4"), "CS"), Label{QStringLiteral("Ctrl+Shift+4"), false},
         Label{QStringLiteral("Ctrl+Shift+4"), false}},
        {"all four modifiers with K", stroke(kK, QStringLiteral("\x0b"), QStringLiteral("k"), "CAWS"),
         Label{QStringLiteral("Super+Ctrl+Alt+Shift+K"), false},
         Label{QStringLiteral("Super+Ctrl+Alt+Shift+K"), false}},
        {"Alt with the space bar", stroke(kSpace, QStringLiteral(" "), QStringLiteral(" "), "A"),
         Label{QStringLiteral("Alt+Space"), false}, Label{QStringLiteral("Alt+Space"), false}},
        {"the space bar alone types a space", stroke(kSpace, QStringLiteral(" "), QStringLiteral(" ")),
         Label{QStringLiteral(" "), true}, std::nullopt},
        {"Return is named in both modes", stroke(kReturn, QStringLiteral("\r"), QStringLiteral("\r")),
         Label{QStringLiteral("Return"), false}, Label{QStringLiteral("Return"), false}},
        {"Shift with Tab", stroke(kTab, QStringLiteral("\t"), QStringLiteral("\t"), "S"),
         Label{QStringLiteral("Shift+Tab"), false}, Label{QStringLiteral("Shift+Tab"), false}},
        {"Ctrl with an arrow key", stroke(kLeft, e, e, "C"), Label{QStringLiteral("Ctrl+Left"), false},
         Label{QStringLiteral("Ctrl+Left"), false}},
        {"a function key", stroke(kF5, e, e), Label{QStringLiteral("F5"), false}, Label{QStringLiteral("F5"), false}},
        {"Ctrl with a key that types nothing and has no name", stroke(std::nullopt, e, e, "C"), std::nullopt,
         std::nullopt},
        {"a control character is never typed text", stroke(std::nullopt, QStringLiteral("\x1b[A"), e), std::nullopt,
         std::nullopt},
        {"a key of another layout types its letter",
         stroke(std::nullopt, QStringLiteral("\u00e9"), QStringLiteral("\u00e9")),
         Label{QStringLiteral("\u00e9"), true}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.label(KeystrokeMode::all), c.all) << c.name;
        EXPECT_EQ(c.key.label(KeystrokeMode::shortcuts), c.shortcuts) << c.name;
        EXPECT_EQ(c.key.label(KeystrokeMode::off), std::nullopt) << c.name;
    }
}

// Letters join while the gap since the last label is under 1.5 s. In the pause case "i" comes 1499
// ms after "h" and joins it, while "x" at 2999 comes exactly 1500 ms after "i" and starts anew.
// The gap therefore counts from the previous letter, not from the start of the text, and the limit
// itself already breaks the run.
TEST(KeystrokeBuffer, TypedLettersRunOnUntilAPauseOrAShortcut)
{
    using Clock = KeystrokeBuffer::Clock;
    // Times are handed to append, so the pauses are simulated and the test never waits.
    const Clock::time_point t0{};
    struct Step {
        const char* label;
        bool typed;
        // Counted from t0, not from the step before.
        std::chrono::milliseconds at;
        const char* shows;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"hello typed quickly",
         {{"h", true, 0ms, "h"},
          {"e", true, 100ms, "he"},
          {"l", true, 200ms, "hel"},
          {"l", true, 300ms, "hell"},
          {"o", true, 400ms, "hello"}}},
        {"a pause of 1.5 s starts a new text",
         {{"h", true, 0ms, "h"}, {"i", true, 1499ms, "hi"}, {"x", true, 2999ms, "x"}}},
        {"a shortcut replaces the text, and the next letter starts anew",
         {{"h", true, 0ms, "h"},
          {"i", true, 100ms, "hi"},
          {"Ctrl+C", false, 200ms, "Ctrl+C"},
          {"a", true, 300ms, "a"}}},
        {"a space after hello", {{"hello", true, 0ms, "hello"}, {" ", true, 100ms, "hello "}}},
        {"a named key after a named key", {{"Return", false, 0ms, "Return"}, {"Tab", false, 50ms, "Tab"}}},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, or the last text of one case could run on into the next.
        KeystrokeBuffer buffer;
        for (const Step& step : c.steps) {
            buffer.append(QString::fromUtf8(step.label), step.typed, t0 + step.at);
            EXPECT_EQ(buffer.text, QString::fromUtf8(step.shows)) << c.name << " after " << step.label;
            // Kind and time must follow every append, also one that replaces the text instead of
            // adding to it.
            EXPECT_EQ(buffer.lastWasTyped, step.typed) << c.name;
            EXPECT_EQ(buffer.lastDate, t0 + step.at) << c.name;
        }
    }
}

// Thirty characters lose the first seven, a to g, and show "h" to "3" behind the ellipsis, 24
// characters in all. They arrive one at a time, so the result must hold a single ellipsis even if
// the text was cut more than once on the way.
TEST(KeystrokeBuffer, ThirtyCharactersShowAnEllipsisAndTheLast23)
{
    KeystrokeBuffer buffer;
    const QString typed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    ASSERT_EQ(typed.size(), 30);
    KeystrokeBuffer::Clock::time_point now{};
    for (const QChar c : typed) {
        buffer.append(QString(c), true, now);
        // 50 ms stays far below the pause that would start a new text.
        now += 50ms;
    }
    EXPECT_EQ(buffer.text, QStringLiteral("\u2026") + typed.right(23));

    // Characters made of several code points count as one.
    KeystrokeBuffer flags;
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one flag, four UTF-16 units
    // 25 flags are 100 UTF-16 units. Cutting by units would leave 23 of them, five flags and a
    // broken sixth; cutting by visible characters keeps 23 whole flags. All come at the same
    // instant, which counts as no pause.
    for (int i = 0; i < 25; ++i)
        flags.append(flag, true, KeystrokeBuffer::Clock::time_point{});
    QString expected = QStringLiteral("\u2026");
    for (int i = 0; i < 23; ++i)
        expected += flag;
    EXPECT_EQ(flags.text, expected);
}

TEST(KeystrokeHUDModel, ShowsAtOnceAndHidesAfterTheLastLabelKeepingTheText)
{
    KeystrokeBuffer::Clock::time_point now{};
    // The model reads the time through this function, so moving now decides whether letters join,
    // without any waiting.
    KeystrokeHUDModel model([&] { return now; });
    int textChanges = 0;
    QObject::connect(&model, &KeystrokeHUDModel::textChanged, [&] { ++textChanges; });
    model.show(QStringLiteral("h"), true);
    now += 100ms;
    model.show(QStringLiteral("i"), true);
    EXPECT_EQ(model.text(), QStringLiteral("hi"));
    EXPECT_TRUE(model.isVisible());
    EXPECT_EQ(textChanges, 2);

    // now stands still during this wait, so the hiding can't depend on it and must come about in
    // real time. Hiding leaves the text alone, so the pill needn't go blank as it disappears.
    ASSERT_TRUE(test::waitUntil([&] { return !model.isVisible(); })) << "the pill never hides";
    EXPECT_EQ(model.text(), QStringLiteral("hi"));
    // The next label shows it again.
    now += 3s;
    model.show(QStringLiteral("Return"), false);
    EXPECT_TRUE(model.isVisible());
    EXPECT_EQ(model.text(), QStringLiteral("Return"));
}

} // namespace
