// SPDX-License-Identifier: GPL-3.0-or-later
// Hot keys on the session's X server, pressed with xdotool as a user would.
#include "foundation/UserDefaults.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/HotKeyCenter.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace stillwick;
using namespace std::chrono_literals;
using test::XModifier::control;
using test::XModifier::lock;
using test::XModifier::mod1;
using test::XModifier::shift;

namespace {

constexpr std::uint32_t keysym4 = 0x34;
constexpr std::uint32_t keysym5 = 0x35;
constexpr std::uint16_t ctrlAltShift = control | mod1 | shift;

class HotKeyCenterX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(m_defaults.get());
        m_center = std::make_unique<HotKeyCenter>(input::makeHotKeyBackend());
    }
    void TearDown() override
    {
        m_center.reset();
        UserDefaults::setStandardForTesting(nullptr);
        // Leave the lock keys as they were found.
        test::ForeignX11Client client;
        const std::uint16_t state = client.keyboardState();
        if (state & client.numLockMask())
            test::xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
        if (state & lock)
            test::xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    }

    // Registers the twelve global shortcuts from their current bindings, as
    // the app does at launch; each action counts its runs.
    std::map<GlobalShortcut, std::optional<HotKeyToken>> registerAll()
    {
        std::map<GlobalShortcut, std::optional<HotKeyToken>> tokens;
        for (GlobalShortcut shortcut : allCases<GlobalShortcut>()) {
            const ShortcutBinding current = binding(shortcut, UserDefaults::standard());
            tokens[shortcut] = m_center->registerHotKey(current.keyCode, current.modifierFlags & ModifierFlag::all,
                                                        [this, shortcut] { ++m_runs[shortcut]; });
        }
        return tokens;
    }

    // Presses and releases the keys, as xdotool key does.
    void press(const QString& keys) { ASSERT_EQ(test::xdotool({QStringLiteral("key"), keys}), 0); }

    int totalRuns() const
    {
        int total = 0;
        for (const auto& [shortcut, count] : m_runs)
            total += count;
        return total;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<HotKeyCenter> m_center;
    std::map<GlobalShortcut, int> m_runs;
};

} // namespace

TEST_F(HotKeyCenterX11, TwelveDefaultBindingsTakeTheirKeysForEveryLockState)
{
    test::ForeignX11Client other;
    ASSERT_TRUE(other.isConnected());
    const std::uint16_t numLock = other.numLockMask();
    ASSERT_NE(numLock, 0) << "the session's keyboard has no Num Lock modifier";

    const auto tokens = registerAll();
    std::uint32_t expectedId = 1;
    for (const auto& [shortcut, token] : tokens) {
        SCOPED_TRACE(rawValue(shortcut).toStdString());
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->id, expectedId++);
    }

    // Held by us: no other program can take any lock variant of them.
    const std::pair<std::uint32_t, GlobalShortcut> probes[] = {
        {0x61, GlobalShortcut::allInOne},         {keysym4, GlobalShortcut::captureArea},
        {keysym5, GlobalShortcut::captureWindow}, {0x33, GlobalShortcut::captureFullscreen},
        {0x72, GlobalShortcut::repeatLastArea},   {0x64, GlobalShortcut::delayedCapture},
        {0x36, GlobalShortcut::captureScrolling}, {0x6f, GlobalShortcut::captureText},
        {0x63, GlobalShortcut::pickColor},        {0x6d, GlobalShortcut::measure},
        {0x37, GlobalShortcut::recordScreen},     {0x68, GlobalShortcut::showHistory},
    };
    for (const auto& [keysym, shortcut] : probes) {
        SCOPED_TRACE(rawValue(shortcut).toStdString());
        for (std::uint16_t variant : {std::uint16_t(0), lock, numLock, std::uint16_t(lock | numLock)})
            EXPECT_FALSE(other.grabKey(keysym, ctrlAltShift | variant)) << "lock variant " << variant;
    }

    // Released again, the keys are free for others.
    for (const auto& [shortcut, token] : tokens)
        m_center->unregister(*token);
    test::processEventsFor(50ms);
    EXPECT_TRUE(other.grabKey(keysym4, ctrlAltShift | numLock));
}

TEST_F(HotKeyCenterX11, CtrlAltShift4RunsTheAreaActionOnceWhateverTheLockKeys)
{
    test::ForeignX11Client keyboard;
    const std::uint16_t numLock = keyboard.numLockMask();
    registerAll();

    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return m_runs[GlobalShortcut::captureArea] >= 1; }));
    test::processEventsFor(200ms);
    EXPECT_EQ(m_runs[GlobalShortcut::captureArea], 1);
    EXPECT_EQ(totalRuns(), 1);

    press(QStringLiteral("Num_Lock"));
    ASSERT_TRUE(test::waitUntil([&] { return (keyboard.keyboardState() & numLock) != 0; }));
    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return m_runs[GlobalShortcut::captureArea] >= 2; }));

    press(QStringLiteral("Caps_Lock"));
    ASSERT_TRUE(test::waitUntil([&] { return (keyboard.keyboardState() & lock) != 0; }));
    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return m_runs[GlobalShortcut::captureArea] >= 3; }));
    test::processEventsFor(200ms);
    EXPECT_EQ(m_runs[GlobalShortcut::captureArea], 3);
    EXPECT_EQ(totalRuns(), 3);

    // Other modifiers are another combination.
    press(QStringLiteral("ctrl+alt+4"));
    press(QStringLiteral("ctrl+alt+shift+5"));
    ASSERT_TRUE(test::waitUntil([&] { return m_runs[GlobalShortcut::captureWindow] >= 1; }));
    test::processEventsFor(200ms);
    EXPECT_EQ(m_runs[GlobalShortcut::captureArea], 3);
    EXPECT_EQ(totalRuns(), 4);
}

TEST_F(HotKeyCenterX11, HoldingTheKeysDownRunsTheActionOnce)
{
    registerAll();
    // Held past the keyboard's repeat delay: the repeats are not new presses.
    ASSERT_EQ(test::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+shift+4")}), 0);
    test::processEventsFor(1500ms);
    ASSERT_EQ(test::xdotool({QStringLiteral("keyup"), QStringLiteral("4")}), 0);
    ASSERT_EQ(test::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+shift")}), 0);
    test::processEventsFor(200ms);
    EXPECT_EQ(m_runs[GlobalShortcut::captureArea], 1);

    // Released, the next press is a new one.
    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return m_runs[GlobalShortcut::captureArea] == 2; }));
}

TEST_F(HotKeyCenterX11, ACombinationAnotherProgramHoldsIsRefusedAndTheOthersRegister)
{
    // Another program holds Ctrl+Alt+Shift+5, but only with no lock key on.
    test::ForeignX11Client holder;
    ASSERT_TRUE(holder.grabKey(keysym5, ctrlAltShift));

    const auto tokens = registerAll();
    EXPECT_FALSE(tokens.at(GlobalShortcut::captureWindow).has_value());
    int registered = 0;
    for (const auto& [shortcut, token] : tokens)
        registered += token.has_value();
    EXPECT_EQ(registered, 11);
    // The refused registration used up its id.
    EXPECT_EQ(tokens.at(GlobalShortcut::captureArea)->id, 2u);
    EXPECT_EQ(tokens.at(GlobalShortcut::captureFullscreen)->id, 4u);

    // Nothing of the refused key stays grabbed: the lock variants are free.
    test::ForeignX11Client third;
    EXPECT_TRUE(third.grabKey(keysym5, ctrlAltShift | lock));

    // The holder gets the key press, we do not.
    press(QStringLiteral("ctrl+alt+shift+5"));
    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return m_runs[GlobalShortcut::captureArea] == 1; }));
    test::processEventsFor(200ms);
    EXPECT_EQ(m_runs[GlobalShortcut::captureWindow], 0);
}

TEST_F(HotKeyCenterX11, UnregisteringStopsTheActionAndATokenGoesOnlyOnce)
{
    int runs = 0;
    const auto token = m_center->registerHotKey(21, ModifierFlag::command | ModifierFlag::option | ModifierFlag::shift,
                                                [&runs] { ++runs; });
    ASSERT_TRUE(token);
    EXPECT_EQ(token->id, 1u);

    // One owner per combination inside the process too.
    EXPECT_FALSE(m_center->registerHotKey(21, 0x1a0000, [] {}));
    // A key code that names no key cannot be taken.
    EXPECT_FALSE(m_center->registerHotKey(0x3f, 0x1a0000, [] {}));

    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));

    m_center->unregister(*token);
    m_center->unregister(*token);
    press(QStringLiteral("ctrl+alt+shift+4"));
    test::processEventsFor(200ms);
    EXPECT_EQ(runs, 1);

    // Ids are never reused: the two refusals used up 2 and 3.
    const auto again = m_center->registerHotKey(21, 0x1a0000, [&runs] { ++runs; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 4u);
    // An action may unregister its own key while it runs (an Esc that cancels).
    HotKeyToken own = *again;
    m_center->unregister(own);
    const auto self = m_center->registerHotKey(53, 0, [&] {
        ++runs;
        m_center->unregister(own);
    });
    ASSERT_TRUE(self);
    own = *self;
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return runs == 2; }));
    press(QStringLiteral("Escape"));
    test::processEventsFor(200ms);
    EXPECT_EQ(runs, 2);
}

TEST_F(HotKeyCenterX11, ABindingWithSuperUsesTheSuperModifier)
{
    // Control in a stored binding is the Super key here.
    int runs = 0;
    ASSERT_TRUE(m_center->registerHotKey(40, ModifierFlag::control | ModifierFlag::option, [&runs] { ++runs; }));
    press(QStringLiteral("super+alt+k"));
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));
    press(QStringLiteral("ctrl+alt+k"));
    test::processEventsFor(200ms);
    EXPECT_EQ(runs, 1);
}

TEST_F(HotKeyCenterX11, AHotKeyFollowsItsKeyToAnotherPlaceOfTheKeyboardMap)
{
    // As when the user switches layouts: the keysym "4" moves to another key.
    auto xmodmap = [](const QStringList& expressions) {
        QStringList arguments;
        for (const QString& expression : expressions)
            arguments << QStringLiteral("-e") << expression;
        return QProcess::execute(QStringLiteral("xmodmap"), arguments);
    };
    struct Restore {
        std::function<int(const QStringList&)> xmodmap;
        ~Restore() { xmodmap({QStringLiteral("keycode 202 ="), QStringLiteral("keycode 13 = 4 dollar 4 dollar")}); }
    } restore{xmodmap};

    int runs = 0;
    ASSERT_TRUE(m_center->registerHotKey(21, 0x1a0000, [&runs] { ++runs; }));
    ASSERT_EQ(xmodmap({QStringLiteral("keycode 13 = NoSymbol"), QStringLiteral("keycode 202 = 4 dollar")}), 0);
    test::processEventsFor(300ms);

    // Held where it is now: no other program can take the new key.
    test::ForeignX11Client other;
    EXPECT_FALSE(other.grabKey(keysym4, ctrlAltShift));
    press(QStringLiteral("ctrl+alt+shift+4"));
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));
}
