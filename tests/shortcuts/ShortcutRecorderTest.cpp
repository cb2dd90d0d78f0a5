// SPDX-License-Identifier: GPL-3.0-or-later
// The shortcut recorder: keys without Ctrl, Alt or Super refused with a beep,
// combinations another action uses refused with its name, Esc cancelling,
// what a new binding stores, the reset button, and listening being exclusive
// with the hot keys told exactly once each way.
#include "foundation/UserDefaults.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/ShortcutNotificationCenter.h"
#include "shortcuts/ShortcutRecorder.h"
#include "support/QtPrinting.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Drives the recorder widget with simulated clicks and keys, then checks the store, the button,
// the message and the beep count. A recorder starts to listen through startRecording or a click on
// its button, and the next key is stored, refused or taken as a cancel. Only one recorder listens
// at a time in the process, so a press reaches it whichever widget receives the event. Recorders
// and assertions work on the same store, so a binding written by either is seen by the other. Qt's
// Control, Alt and Meta modifiers are stored as the command, option and control flags.
constexpr auto kCtrlAltShift = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

class ShortcutRecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
    }

    // The beep is replaced by a counter in the fixture, so all recorders of one test add to the
    // same number. The callback keeps a pointer to the fixture, so a recorder must not outlive the
    // test; the tests hold them as locals.
    std::unique_ptr<ShortcutRecorder> recorder(GlobalShortcut shortcut)
    {
        auto made = std::make_unique<ShortcutRecorder>(shortcut, *m_defaults);
        made->setBeep([this] { ++m_beeps; });
        made->show();
        return made;
    }

    // A key press as the window system delivers it to the app: to the
    // window that has the keyboard, which the recorder listens in front of.
    static void press(QWidget* focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focus, key, modifiers);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Starts at zero in each test, because gtest builds a new fixture object for each one.
    int m_beeps = 0;
};

} // namespace

TEST_F(ShortcutRecorderTest, KeysWithoutCtrlAltOrSuperAreRefusedWithOneBeep)
{
    auto pickColor = recorder(GlobalShortcut::pickColor);
    // An unrelated window receives the keys, which shows that the recorder hears them without
    // having the focus itself.
    QWidget elsewhere;
    elsewhere.show();
    QTest::mouseClick(pickColor->button(), Qt::LeftButton);
    ASSERT_TRUE(pickColor->isRecording());
    EXPECT_EQ(pickColor->button()->text(), QStringLiteral("Type shortcut\u2026"));
    EXPECT_EQ(pickColor->button()->toolTip(), QStringLiteral("Press a key with Ctrl, Super or Alt. Esc cancels."));

    // Shift alone does not count as a modifier here. The refusal leaves the recorder listening, so
    // the next press needs no new start.
    press(&elsewhere, Qt::Key_K, Qt::ShiftModifier);
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(pickColor->message(), QStringLiteral("Include Ctrl, Super or Alt"));
    EXPECT_TRUE(pickColor->messageLabel()->isVisibleTo(pickColor.get()));
    EXPECT_TRUE(pickColor->isRecording());
    EXPECT_FALSE(m_defaults->contains(bindingKey(GlobalShortcut::pickColor)));

    // Then Ctrl+Alt+K is taken: stored, shown, the message gone.
    press(&elsewhere, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(m_beeps, 1);
    EXPECT_FALSE(pickColor->isRecording());
    EXPECT_EQ(pickColor->message(), std::nullopt);
    EXPECT_EQ(binding(GlobalShortcut::pickColor, *m_defaults),
              (ShortcutBinding{40, ModifierFlag::command | ModifierFlag::option, QStringLiteral("K")}));
    EXPECT_EQ(pickColor->button()->text(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(pickColor->button()->toolTip(), QStringLiteral("Click to change"));
    // The refused press did not count: after one refusal and one stored binding the revision is 1.
    EXPECT_EQ(pickColor->revision(), 1);
}

TEST_F(ShortcutRecorderTest, ACombinationInUseIsRefusedWithTheOtherActionsTitle)
{
    auto area = recorder(GlobalShortcut::captureArea);
    auto fullscreen = recorder(GlobalShortcut::captureFullscreen);
    area->startRecording();
    // Ctrl+Alt+Shift+3 is the default of captureFullscreen. Nothing is stored for it, so the
    // search for a conflict has to include defaults.
    press(area.get(), Qt::Key_3, kCtrlAltShift);
    EXPECT_EQ(area->message(), QStringLiteral("Used by Capture Fullscreen"));
    EXPECT_EQ(m_beeps, 1);
    // Unlike a missing modifier, a conflict ends the listening, so each further attempt below
    // calls startRecording again.
    EXPECT_FALSE(area->isRecording());
    EXPECT_FALSE(m_defaults->contains(bindingKey(GlobalShortcut::captureArea)));
    EXPECT_EQ(fullscreen->label(), QStringLiteral("Ctrl+Alt+Shift+3"));

    // A changed binding of the other action is what counts.
    setBinding(GlobalShortcut::captureFullscreen,
               ShortcutBinding{20, ModifierFlag::command | ModifierFlag::control, QStringLiteral("3")}, *m_defaults);
    area->startRecording();
    press(area.get(), Qt::Key_3, kCtrlAltShift);
    EXPECT_FALSE(area->message());
    // Key code 20 is the 3 key. Its old combination became free once captureFullscreen moved away,
    // so captureArea may now take it.
    EXPECT_EQ(binding(GlobalShortcut::captureArea, *m_defaults).keyCode, 20u);
    area->startRecording();
    // Control with Meta gives the command and control flags, exactly what was stored for
    // captureFullscreen above, so the conflict is back.
    press(area.get(), Qt::Key_3, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(area->message(), QStringLiteral("Used by Capture Fullscreen"));
}

TEST_F(ShortcutRecorderTest, WhatAKeyStores)
{
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ShortcutBinding stored;
    };
    // One recorder goes through the cases in order, each replacing the binding before it. Ctrl+Esc
    // must stay last, because the step after the loop presses it again as the action's own
    // binding.
    const Case cases[] = {
        {"a letter", Qt::Key_T, Qt::ControlModifier, {17, ModifierFlag::command, QStringLiteral("T")}},
        {"Space, upper-cased once more",
         Qt::Key_Space,
         Qt::MetaModifier,
         {49, ModifierFlag::control, QStringLiteral("SPACE")}},
        {"a function key by name", Qt::Key_F5, Qt::AltModifier, {96, ModifierFlag::option, QStringLiteral("F5")}},
        {"Return",
         Qt::Key_Return,
         Qt::ControlModifier | Qt::ShiftModifier,
         {36, ModifierFlag::command | ModifierFlag::shift, QStringLiteral("\u21A9")}},
        {"an arrow", Qt::Key_Left, Qt::ControlModifier, {123, ModifierFlag::command, QStringLiteral("\u2190")}},
        {"Ctrl+Esc is an ordinary key",
         Qt::Key_Escape,
         Qt::ControlModifier,
         {53, ModifierFlag::command, QStringLiteral("?")}},
    };
    auto history = recorder(GlobalShortcut::showHistory);
    for (const Case& test : cases) {
        history->startRecording();
        press(history.get(), test.key, test.modifiers);
        EXPECT_FALSE(history->isRecording()) << test.what;
        EXPECT_EQ(binding(GlobalShortcut::showHistory, *m_defaults), test.stored) << test.what;
    }
    // The action's own binding again is no conflict; its default removes the
    // stored one.
    history->startRecording();
    press(history.get(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(history->message());
    history->startRecording();
    // Ctrl+Alt+Shift+H is the default of showHistory, so recording it clears the key instead of
    // storing a copy of the default.
    press(history.get(), Qt::Key_H, kCtrlAltShift);
    EXPECT_FALSE(m_defaults->contains(bindingKey(GlobalShortcut::showHistory)));
    EXPECT_EQ(m_beeps, 0);
}

TEST_F(ShortcutRecorderTest, EscapeCancelsAndResetIsOffAtTheDefault)
{
    auto measure = recorder(GlobalShortcut::measure);
    EXPECT_FALSE(measure->resetButton()->isEnabled());
    EXPECT_EQ(measure->resetButton()->toolTip(), QStringLiteral("Reset to Ctrl+Alt+Shift+M"));
    measure->startRecording();
    // This refused press sets a message and keeps the recorder listening, which gives the Esc that
    // follows something to leave alone. Esc cancels only when pressed bare; with Ctrl it is
    // recorded like other keys.
    press(measure.get(), Qt::Key_K, Qt::ShiftModifier);
    press(measure.get(), Qt::Key_Escape);
    EXPECT_FALSE(measure->isRecording());
    // Esc leaves the binding and the message as they were.
    EXPECT_EQ(measure->message(), QStringLiteral("Include Ctrl, Super or Alt"));
    EXPECT_FALSE(m_defaults->contains(bindingKey(GlobalShortcut::measure)));

    // Attached after the cancelled attempt, so the count begins with the first binding that is
    // really stored. The reset below adds the second signal.
    QSignalSpy changed(&ShortcutNotificationCenter::shared(),
                       &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged);
    measure->startRecording();
    press(measure.get(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(measure->resetButton()->isEnabled());
    QTest::mouseClick(measure->resetButton(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(m_defaults->contains(bindingKey(GlobalShortcut::measure)));
    EXPECT_FALSE(measure->resetButton()->isEnabled());
    EXPECT_EQ(measure->label(), QStringLiteral("Ctrl+Alt+Shift+M"));
    // A binding stored elsewhere shows at once.
    m_defaults->setData(bindingKey(GlobalShortcut::measure),
                        ShortcutBinding{46, ModifierFlag::option, QStringLiteral("M")}.toJSON());
    EXPECT_EQ(measure->button()->text(), QStringLiteral("Alt+M"));
    EXPECT_TRUE(measure->resetButton()->isEnabled());
}

TEST_F(ShortcutRecorderTest, ListeningIsExclusiveAndTheHotKeysHearEachChangeOnce)
{
    ShortcutNotificationCenter& center = ShortcutNotificationCenter::shared();
    QSignalSpy began(&center, &ShortcutNotificationCenter::StillwickGlobalShortcutRecordingBegan);
    QSignalSpy ended(&center, &ShortcutNotificationCenter::StillwickGlobalShortcutRecordingEnded);
    auto first = recorder(GlobalShortcut::captureWindow);
    auto second = recorder(GlobalShortcut::captureText);
    first->startRecording();
    EXPECT_EQ(ShortcutRecorder::listening(), first.get());
    second->startRecording();
    EXPECT_FALSE(first->isRecording());
    EXPECT_TRUE(second->isRecording());
    // Starting the second recorder stops the first: two beginnings and one end, with one recorder
    // still listening.
    EXPECT_EQ(began.count(), 2);
    EXPECT_EQ(ended.count(), 1);
    // The key goes to the one listening only.
    press(first.get(), Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(binding(GlobalShortcut::captureText, *m_defaults).modifierFlags,
              ModifierFlag::command | ModifierFlag::option);
    EXPECT_FALSE(m_defaults->contains(bindingKey(GlobalShortcut::captureWindow)));
    EXPECT_EQ(ended.count(), 2);

    // A recorder that goes away (its row hidden, its window closed) stops.
    first->startRecording();
    first->hide();
    EXPECT_FALSE(first->isRecording());
    second->startRecording();
    // Destroyed while it listens. The shared pointer to the listener must be cleared with it, or
    // listening() would return a dead object.
    second.reset();
    EXPECT_EQ(ShortcutRecorder::listening(), nullptr);
    // Both counts reach 4. The ends come from the switch to the second recorder, the stored key,
    // the hiding and the destruction.
    EXPECT_EQ(began.count(), ended.count());
}

TEST(ShortcutRecorderKeyName, NamesAndCharacters)
{
    EXPECT_EQ(ShortcutRecorder::keyName(36, QString()), QStringLiteral("\u21A9"));
    // The name comes from the key code, not from the typed blank. It is "Space" here and "SPACE"
    // in a stored binding, which is upper-cased afterwards.
    EXPECT_EQ(ShortcutRecorder::keyName(49, QStringLiteral(" ")), QStringLiteral("Space"));
    EXPECT_EQ(ShortcutRecorder::keyName(111, QString()), QStringLiteral("F12"));
    // Key code 0 is a real key, A, and not a mark for "none". With no fixed name for the code, the
    // typed character is used in upper case.
    EXPECT_EQ(ShortcutRecorder::keyName(0, QStringLiteral("a")), QStringLiteral("A"));
    // With neither a fixed name nor a character the result is "?", which is why Ctrl+Esc is stored
    // with that key.
    EXPECT_EQ(ShortcutRecorder::keyName(53, QString()), QStringLiteral("?"));
}
