// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/UserDefaults.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/ShortcutNotificationCenter.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace stillwick;

namespace {

// Checks how shortcut bindings are stored, decoded and shown, against a defaults file in a
// temporary directory made anew for each test. Data goes in through setBinding, or raw through
// setData and setString, under "shortcut." plus the action's raw name. It comes back through
// binding, which gives defaultBinding when the stored value does not decode. The notification
// center is shared by the whole process, so a test that counts signals attaches its own spy before
// its first write. The last test needs no store and looks only at the text built from flag bits.
class GlobalShortcutTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test reaches defaults()
        // while m_defaults is still null.
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
    }

    UserDefaults& defaults() { return *m_defaults; }

    // Declared before the store, so it is destroyed after it, and the directory still exists while
    // the store goes away.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace

TEST_F(GlobalShortcutTest, EmptySettingsGiveTheDefaultOfEveryActionInOrder)
{
    struct Row {
        const char* raw;
        const char* title;
        std::uint32_t keyCode;
        const char* key;
    };
    // The order of the rows is part of the check, since row i is compared with case i. An action
    // that is added or moved needs the same change here.
    const Row rows[] = {
        {"allInOne", "All-in-One", 0, "A"},
        {"captureArea", "Capture Area", 21, "4"},
        {"captureWindow", "Capture Window", 23, "5"},
        {"captureFullscreen", "Capture Fullscreen", 20, "3"},
        {"repeatLastArea", "Repeat Last Area", 15, "R"},
        {"delayedCapture", "Capture with Timer", 2, "D"},
        {"captureScrolling", "Scrolling Capture", 22, "6"},
        {"captureText", "Capture Text", 31, "O"},
        {"pickColor", "Pick Color", 8, "C"},
        {"measure", "Measure Screen", 46, "M"},
        {"recordScreen", "Record Screen", 26, "7"},
        {"showHistory", "Show History", 4, "H"},
    };
    const auto cases = allCases<GlobalShortcut>();
    // Fatal on purpose: the loop runs to cases.size() and indexes rows with it, so a longer list
    // of cases would read past the array.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(rawValue(cases[i]), QLatin1String(rows[i].raw));
        EXPECT_EQ(enumFromRaw<GlobalShortcut>(QLatin1String(rows[i].raw)), cases[i]);
        EXPECT_EQ(title(cases[i]), QLatin1String(rows[i].title));
        const ShortcutBinding current = binding(cases[i], defaults());
        EXPECT_EQ(current.keyCode, rows[i].keyCode);
        // 0x1a0000 is 0x100000 (Ctrl) plus 0x80000 (Alt) plus 0x20000 (Shift), the modifiers
        // shared by every default.
        EXPECT_EQ(current.modifierFlags, 0x1a0000u);
        EXPECT_EQ(current.key, QLatin1String(rows[i].key));
        EXPECT_EQ(current, defaultBinding(cases[i]));
    }
    EXPECT_EQ(binding(GlobalShortcut::captureArea, defaults()).displayText(), QStringLiteral("Ctrl+Alt+Shift+4"));
}

TEST_F(GlobalShortcutTest, RawValuesAreCaseSensitive)
{
    EXPECT_FALSE(enumFromRaw<GlobalShortcut>(QStringLiteral("CaptureArea")));
    EXPECT_FALSE(enumFromRaw<GlobalShortcut>(QStringLiteral("capturearea")));
    EXPECT_FALSE(enumFromRaw<GlobalShortcut>(QString()));
}

TEST_F(GlobalShortcutTest, StoresAChangedBindingAsItsJSONAndReadsItBack)
{
    QSignalSpy changed(&ShortcutNotificationCenter::shared(),
                       &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged);
    // 0x40000 | 0x80000 is 0xc0000, or 786432 in decimal, which is the number expected in the
    // stored JSON below.
    const ShortcutBinding controlOptionK{40, 0x40000 | 0x80000, QStringLiteral("K")};
    setBinding(GlobalShortcut::pickColor, controlOptionK, defaults());

    EXPECT_EQ(changed.count(), 1);
    const QByteArray stored = defaults().dataForKey(QStringLiteral("shortcut.pickColor"));
    // Comparing parsed values rather than bytes leaves member order and spacing free to change.
    const auto json = nlohmann::json::parse(stored.toStdString());
    EXPECT_EQ(json, nlohmann::json::parse(R"({"keyCode": 40, "modifierFlags": 786432, "key": "K"})"));
    EXPECT_EQ(binding(GlobalShortcut::pickColor, defaults()), controlOptionK);
    EXPECT_EQ(binding(GlobalShortcut::pickColor, defaults()).displayText(), QStringLiteral("Super+Alt+K"));

    // It survives a restart: a new store on the same file reads it.
    UserDefaults reread(defaults().filePath());
    EXPECT_EQ(binding(GlobalShortcut::pickColor, reread), controlOptionK);
}

TEST_F(GlobalShortcutTest, StoringTheDefaultOrNothingRemovesTheKeyAndStillTells)
{
    QSignalSpy changed(&ShortcutNotificationCenter::shared(),
                       &ShortcutNotificationCenter::StillwickGlobalShortcutsChanged);
    const QString key = QStringLiteral("shortcut.recordScreen");

    setBinding(GlobalShortcut::recordScreen, ShortcutBinding{26, 0x100000, QStringLiteral("7")}, defaults());
    EXPECT_TRUE(defaults().contains(key));
    setBinding(GlobalShortcut::recordScreen, defaultBinding(GlobalShortcut::recordScreen), defaults());
    EXPECT_FALSE(defaults().contains(key));

    setBinding(GlobalShortcut::recordScreen, ShortcutBinding{26, 0x100000, QStringLiteral("7")}, defaults());
    setBinding(GlobalShortcut::recordScreen, std::nullopt, defaults());
    EXPECT_FALSE(defaults().contains(key));
    // Two stores and two removals make four signals, so listeners also hear of a binding that goes
    // back to its default.
    EXPECT_EQ(changed.count(), 4);

    // Flags with an extra bit are not the default, though they register alike.
    setBinding(GlobalShortcut::recordScreen, ShortcutBinding{26, 0x1a0000 | 0x10000, QStringLiteral("7")}, defaults());
    EXPECT_TRUE(defaults().contains(key));
    // The extra bit comes back as it was written: 0x1a0000 | 0x10000 is 0x1b0000. Nothing masks
    // the flags on the way in or out.
    EXPECT_EQ(binding(GlobalShortcut::recordScreen, defaults()).modifierFlags, 0x1b0000u);
}

TEST_F(GlobalShortcutTest, StoredDataThatDoesNotDecodeFallsBackToTheDefault)
{
    const QString key = QStringLiteral("shortcut.captureText");
    // The well-formed entries carry 40 or "K" where the default has 31 and "O", so a partial
    // decode that kept one good member would differ from the default and be caught.
    const char* unreadable[] = {
        R"({"keyCode": 40, "modifierFlags": 786432})", // no key
        R"({"modifierFlags": 786432, "key": "K"})", // no key code
        R"({"keyCode": "40", "modifierFlags": 786432, "key": "K"})", // text for a number
        R"({"keyCode": -1, "modifierFlags": 786432, "key": "K"})", // not unsigned
        R"({"keyCode": 40.5, "modifierFlags": 786432, "key": "K"})", // not whole
        R"({"keyCode": 4294967296, "modifierFlags": 0, "key": "K"})", // past 32 bits
        R"({"keyCode": 40, "modifierFlags": 786432, "key": 7})", // number for text
        R"([40, 786432, "K"])",
        "not json",
        "",
    };
    for (const char* data : unreadable) {
        SCOPED_TRACE(data);
        defaults().setData(key, QByteArray(data));
        EXPECT_EQ(binding(GlobalShortcut::captureText, defaults()), defaultBinding(GlobalShortcut::captureText));
        // The bad data stays until the binding is stored again.
        EXPECT_TRUE(defaults().contains(key));
    }
    // This text would decode if it were stored as data. Stored as a string it counts as
    // unreadable, so the type of the stored value matters as well as its content.
    defaults().setString(key, QStringLiteral(R"({"keyCode": 40, "modifierFlags": 786432, "key": "K"})"));
    EXPECT_EQ(binding(GlobalShortcut::captureText, defaults()), defaultBinding(GlobalShortcut::captureText));

    // Members may come in any order, and an unknown one is ignored rather than making the whole
    // binding unreadable.
    defaults().setData(key, QByteArray(R"({"key": "K", "extra": true, "modifierFlags": 786432, "keyCode": 40})"));
    EXPECT_EQ(binding(GlobalShortcut::captureText, defaults()), (ShortcutBinding{40, 786432, QStringLiteral("K")}));
}

TEST(ShortcutBinding, DisplayTextPutsTheModifiersInTheDesktopsOrder)
{
    const struct {
        std::uint64_t flags;
        const char* key;
        const char* expected;
    } rows[] = {
        {0x1a0000, "4", "Ctrl+Alt+Shift+4"},
        {0x120000, "X", "Ctrl+Shift+X"},
        {0xc0000, "K", "Super+Alt+K"},
        {0x1e0000, "F5", "Super+Ctrl+Alt+Shift+F5"},
        {0x140000, "SPACE", "Super+Ctrl+SPACE"},
        {0x100000 | 0x10000, "↩", "Ctrl+↩"}, // bits beyond the four are not shown
        {0, "A", "A"},
    };
    for (const auto& row : rows) {
        // The key code is 0 in each row because the text comes from the flags and the key alone.
        // fromUtf8 is needed for the arrow, which is not ASCII.
        EXPECT_EQ((ShortcutBinding{0, row.flags, QString::fromUtf8(row.key)}.displayText()),
                  QString::fromUtf8(row.expected));
    }
}
