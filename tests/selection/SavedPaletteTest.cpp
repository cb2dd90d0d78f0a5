// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/SavedPalette.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

class SavedPaletteTest : public testing::Test {
protected:
    SavedPaletteTest()
        : defaults(folder.filePath(QStringLiteral("defaults.json"))),
          changes(&ColorPaletteNotifications::defaultCenter(), &ColorPaletteNotifications::colorPaletteChanged)
    {
    }

    QStringList stored() const { return defaults.stringArrayForKey(SettingsKey::savedColors); }
    static SRGBColor grey(int level) { return SRGBColor{level / 255.0, level / 255.0, level / 255.0}; }

    QTemporaryDir folder;
    UserDefaults defaults;
    QSignalSpy changes;
};

} // namespace

TEST_F(SavedPaletteTest, AddsNewestFirstOnceEachAndAtMostSixteen)
{
    EXPECT_TRUE(SavedPalette::load(defaults).empty());
    SavedPalette::add(defaults, SRGBColor{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0});
    EXPECT_EQ(stored(), QStringList{QStringLiteral("#1A2B3C")});
    EXPECT_EQ(changes.count(), 1);

    for (int i = 1; i <= 15; ++i)
        SavedPalette::add(defaults, grey(i));
    ASSERT_EQ(stored().size(), 16);
    EXPECT_EQ(stored().first(), QStringLiteral("#0F0F0F"));
    EXPECT_EQ(stored().last(), QStringLiteral("#1A2B3C"));
    EXPECT_EQ(changes.count(), 16);

    // The 17th distinct colour drops the oldest.
    SavedPalette::add(defaults, grey(200));
    EXPECT_EQ(stored().size(), 16);
    EXPECT_EQ(stored().first(), QStringLiteral("#C8C8C8"));
    EXPECT_FALSE(stored().contains(QStringLiteral("#1A2B3C")));

    // A saved colour moves to the front instead of being stored twice.
    SavedPalette::add(defaults, grey(5));
    EXPECT_EQ(stored().size(), 16);
    EXPECT_EQ(stored().first(), QStringLiteral("#050505"));
    EXPECT_EQ(stored().count(QStringLiteral("#050505")), 1);
    EXPECT_EQ(changes.count(), 18);

    // A colour that differs only below byte precision is the same entry.
    SavedPalette::add(defaults, SRGBColor{200.2 / 255.0, 200 / 255.0, 199.9 / 255.0});
    EXPECT_EQ(stored().first(), QStringLiteral("#C8C8C8"));
    EXPECT_EQ(stored().count(QStringLiteral("#C8C8C8")), 1);
}

TEST_F(SavedPaletteTest, RewritesStoredEntriesInTheirNormalForm)
{
    defaults.setStringArray(SettingsKey::savedColors,
                            {QStringLiteral("#abcdef"), QStringLiteral("not a colour"), QStringLiteral("112233")});
    const std::vector<SRGBColor> loaded = SavedPalette::load(defaults);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].hex(), QStringLiteral("#ABCDEF"));

    SavedPalette::add(defaults, SRGBColor{1, 0, 0});
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("#FF0000"), QStringLiteral("#ABCDEF"), QStringLiteral("#112233")}));

    // Something that is not a list of texts reads as an empty palette.
    defaults.setInteger(SettingsKey::savedColors, 7);
    EXPECT_TRUE(SavedPalette::load(defaults).empty());
}

TEST_F(SavedPaletteTest, RemovesAndAlwaysWritesAndNotifies)
{
    defaults.setStringArray(SettingsKey::savedColors, {QStringLiteral("#abcdef"), QStringLiteral("#112233")});
    SavedPalette::remove(defaults, SRGBColor{1, 1, 1});
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("#ABCDEF"), QStringLiteral("#112233")}));
    EXPECT_EQ(changes.count(), 1);

    SavedPalette::remove(defaults, *SRGBColor::fromHex(QStringLiteral("#ABCDEF")));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("#112233")});
    EXPECT_EQ(changes.count(), 2);
}
