// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DecorationPreset.h"
#include "foundation/Error.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stillwick;
using json = nlohmann::ordered_json;

namespace {

class DecorationPresetTest : public testing::Test {
protected:
    DecorationPresetTest() : m_defaults(m_dir.filePath(QStringLiteral("defaults.json"))) {}

    DecorationPreset preset(const QString& name, const QString& backdrop = QStringLiteral("ocean"))
    {
        DecorationPreset p;
        p.name = name;
        p.windowShadow = false;
        p.backdrop = backdrop;
        p.padding = 32;
        p.appliesToAreaCaptures = true;
        p.aspect = CanvasAspect::landscape4x3;
        p.autoBalance = true;
        p.backgroundImagePath = QStringLiteral("/pictures/sea.jpg");
        p.borderWidth = 2;
        p.borderColor = QStringLiteral("#112233");
        return p;
    }

    QStringList storedNames()
    {
        QStringList names;
        for (const DecorationPreset& p : DecorationPreset::loadAll(m_defaults))
            names.append(p.name);
        return names;
    }

    json storedJson()
    {
        const QByteArray data = m_defaults.dataForKey(SettingsKey::backgroundPresets);
        return json::parse(data.toStdString());
    }

    void store(const json& document)
    {
        m_defaults.setData(SettingsKey::backgroundPresets, QByteArray::fromStdString(document.dump()));
    }

    static json entry(const char* name)
    {
        return json{{"name", name},        {"windowShadow", true},           {"backdrop", "mint"},
                    {"padding", 48},       {"appliesToAreaCaptures", false}, {"aspect", "auto"},
                    {"autoBalance", false}};
    }

    QTemporaryDir m_dir;
    UserDefaults m_defaults;
};

} // namespace

TEST_F(DecorationPresetTest, ApplyAndMakeFromSettingsCarryEveryField)
{
    const DecorationPreset stored = preset(QStringLiteral("Deep"), QStringLiteral("somethingNew"));
    DecorationPreset::apply(stored, m_defaults);
    EXPECT_EQ(m_defaults.stringForKey(SettingsKey::backdrop), QStringLiteral("somethingNew")) << "written as it is";
    EXPECT_EQ(m_defaults.stringForKey(SettingsKey::backdropAspect), QStringLiteral("landscape4x3"));
    EXPECT_EQ(DecorationPreset::makeFromSettings(QStringLiteral("Deep"), m_defaults), stored);

    DecorationPreset bare = preset(QStringLiteral("Bare"));
    bare.backgroundImagePath.reset();
    bare.borderWidth.reset();
    bare.borderColor.reset();
    DecorationPreset::apply(bare, m_defaults);
    EXPECT_FALSE(m_defaults.contains(SettingsKey::backdropImagePath));
    EXPECT_EQ(m_defaults.doubleValue(SettingsKey::captureBorderWidth), std::optional<double>(0));
    EXPECT_EQ(m_defaults.stringForKey(SettingsKey::captureBorderColor), QStringLiteral("#1D1D1F"));
}

TEST_F(DecorationPresetTest, MakeFromSettingsUsesEachFallback)
{
    DecorationPreset expected;
    expected.name = QStringLiteral("Fresh");
    expected.windowShadow = true;
    expected.backdrop = QStringLiteral("none");
    expected.padding = 48;
    expected.appliesToAreaCaptures = false;
    expected.aspect = CanvasAspect::auto_;
    expected.autoBalance = false;
    expected.borderWidth = 0;
    expected.borderColor = QStringLiteral("#1D1D1F");
    EXPECT_EQ(DecorationPreset::makeFromSettings(QStringLiteral("Fresh"), m_defaults), expected);

    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("velvet"));
    m_defaults.setString(SettingsKey::backdropAspect, QStringLiteral("velvet"));
    const DecorationPreset unknown = DecorationPreset::makeFromSettings(QStringLiteral("Fresh"), m_defaults);
    EXPECT_EQ(unknown.backdrop, QStringLiteral("velvet")) << "the backdrop is not checked";
    EXPECT_EQ(unknown.aspect, CanvasAspect::auto_) << "the aspect is";
}

TEST_F(DecorationPresetTest, SaveSortsByNameAndReplacesOnlyTheSameName)
{
    DecorationPreset::save(preset(QStringLiteral("Preset 10")), m_defaults);
    DecorationPreset::save(preset(QStringLiteral("Preset 2")), m_defaults);
    DecorationPreset::save(preset(QStringLiteral("preset 1")), m_defaults);
    EXPECT_EQ(storedNames(),
              QStringList({QStringLiteral("preset 1"), QStringLiteral("Preset 2"), QStringLiteral("Preset 10")}));

    DecorationPreset replacement = preset(QStringLiteral("Preset 2"), QStringLiteral("paper"));
    DecorationPreset::save(replacement, m_defaults);
    DecorationPreset::save(preset(QStringLiteral("PRESET 2")), m_defaults);
    const std::vector<DecorationPreset> all = DecorationPreset::loadAll(m_defaults);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], replacement);
    EXPECT_EQ(all[2].name, QStringLiteral("PRESET 2")) << "a name differing in case is another preset, sorted after";

    DecorationPreset::delete_(QStringLiteral("Preset 2"), m_defaults);
    EXPECT_EQ(storedNames(),
              QStringList({QStringLiteral("preset 1"), QStringLiteral("PRESET 2"), QStringLiteral("Preset 10")}));
}

TEST_F(DecorationPresetTest, StoredFormIsTheJsonArrayWithOptionalKeysLeftOut)
{
    DecorationPreset bare = preset(QStringLiteral("Bare"));
    bare.backgroundImagePath.reset();
    bare.borderWidth.reset();
    bare.borderColor.reset();
    DecorationPreset::save(bare, m_defaults);
    DecorationPreset::save(preset(QStringLiteral("Full")), m_defaults);

    const json stored = storedJson();
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 2u);
    std::vector<std::string> keys;
    for (auto it = stored[1].begin(); it != stored[1].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "windowShadow", "backdrop", "padding", "appliesToAreaCaptures",
                                        "aspect", "autoBalance", "backgroundImagePath", "borderWidth", "borderColor"}));
    EXPECT_EQ(stored[1]["aspect"], "landscape4x3");
    EXPECT_EQ(stored[1]["padding"].get<double>(), 32.0);
    EXPECT_FALSE(stored[0].contains("backgroundImagePath"));
    EXPECT_FALSE(stored[0].contains("borderWidth"));
    EXPECT_FALSE(stored[0].contains("borderColor"));
    EXPECT_EQ(DecorationPreset::loadAll(m_defaults)[0], bare);
}

TEST_F(DecorationPresetTest, EntriesThatDoNotDecodeAreSkippedOneByOne)
{
    struct Case {
        const char* name;
        json entry;
    };
    json missingKey = entry("Bad");
    missingKey.erase("autoBalance");
    json wrongType = entry("Bad");
    wrongType["windowShadow"] = 1;
    json paddingAsText = entry("Bad");
    paddingAsText["padding"] = "48";
    json unknownAspect = entry("Bad");
    unknownAspect["aspect"] = "cinema";
    json optionalOfWrongType = entry("Bad");
    optionalOfWrongType["borderWidth"] = "2";
    const Case cases[] = {
        {"missing key", missingKey},
        {"Bool given as a number", wrongType},
        {"number given as text", paddingAsText},
        {"unknown aspect", unknownAspect},
        {"optional key of the wrong type", optionalOfWrongType},
        {"not an object", json("Bad")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(json::array({entry("Before"), c.entry, entry("After")}));
        EXPECT_EQ(storedNames(), QStringList({QStringLiteral("Before"), QStringLiteral("After")}));
    }

    json nulls = entry("Nulls");
    nulls["backgroundImagePath"] = nullptr;
    nulls["borderWidth"] = nullptr;
    nulls["extra"] = "ignored";
    store(json::array({nulls}));
    const std::vector<DecorationPreset> read = DecorationPreset::loadAll(m_defaults);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].backgroundImagePath.has_value());
    EXPECT_FALSE(read[0].borderWidth.has_value());
    EXPECT_EQ(read[0].backdrop, QStringLiteral("mint"));
}

// One entry that does not read used to empty the whole list, and the next save
// then wrote a list of only the new preset.
TEST_F(DecorationPresetTest, SavingAndDeletingKeepEntriesThatDoNotDecode)
{
    json unreadable = entry("Cinema");
    unreadable["aspect"] = "cinema";
    unreadable["futureField"] = {1, 2, 3};
    store(json::array({entry("Alpha"), unreadable, entry("Zulu")}));

    DecorationPreset::save(preset(QStringLiteral("Mid")), m_defaults);
    EXPECT_EQ(storedNames(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Mid"), QStringLiteral("Zulu")}));
    json stored = storedJson();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1], unreadable) << "kept as stored, in its place by name";

    // A preset saved under the unreadable entry's name does not replace it.
    DecorationPreset::save(preset(QStringLiteral("Cinema")), m_defaults);
    DecorationPreset::delete_(QStringLiteral("Cinema"), m_defaults);
    DecorationPreset::delete_(QStringLiteral("Alpha"), m_defaults);
    stored = storedJson();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], unreadable);
    EXPECT_EQ(storedNames(), QStringList({QStringLiteral("Mid"), QStringLiteral("Zulu")}));
}

TEST_F(DecorationPresetTest, AListThatDoesNotReadIsNeverWrittenOver)
{
    const QVariant garbage[] = {QVariant(QByteArray("[{\"name\": \"Half")), QVariant(QByteArray("{\"name\": \"A\"}")),
                                QVariant(QStringLiteral("[]"))};
    for (const QVariant& value : garbage) {
        SCOPED_TRACE(value.toString().toStdString());
        m_defaults.set(SettingsKey::backgroundPresets, value);
        EXPECT_TRUE(DecorationPreset::loadAll(m_defaults).empty());
        EXPECT_THROW(DecorationPreset::save(preset(QStringLiteral("New")), m_defaults), MessageError);
        EXPECT_THROW(DecorationPreset::delete_(QStringLiteral("A"), m_defaults), MessageError);
        EXPECT_EQ(m_defaults.object(SettingsKey::backgroundPresets), value);
    }
}

TEST_F(DecorationPresetTest, PresetWithNumberJsonCannotHoldIsNotSaved)
{
    DecorationPreset::save(preset(QStringLiteral("Kept")), m_defaults);
    const QByteArray before = m_defaults.dataForKey(SettingsKey::backgroundPresets);
    DecorationPreset broken = preset(QStringLiteral("Broken"));
    broken.padding = std::numeric_limits<double>::infinity();
    EXPECT_THROW(DecorationPreset::save(broken, m_defaults), MessageError);
    broken.padding = 10;
    broken.borderWidth = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(DecorationPreset::save(broken, m_defaults), MessageError);
    EXPECT_EQ(m_defaults.dataForKey(SettingsKey::backgroundPresets), before);
}

TEST_F(DecorationPresetTest, FindMatchingComparesSettingsWithoutTheName)
{
    EXPECT_FALSE(DecorationPreset::findMatching(m_defaults).has_value());

    // Stored without a border: matches a border of width 0 in the fallback colour.
    json plain = entry("Plain");
    plain["backdrop"] = "none";
    store(json::array({entry("Mint"), plain}));
    std::optional<DecorationPreset> found = DecorationPreset::findMatching(m_defaults);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, QStringLiteral("Plain"));
    EXPECT_FALSE(found->borderWidth.has_value()) << "the stored preset is returned unchanged";

    m_defaults.setDouble(SettingsKey::captureBorderWidth, 0);
    m_defaults.setString(SettingsKey::captureBorderColor, QStringLiteral("#1D1D1F"));
    EXPECT_EQ(DecorationPreset::findMatching(m_defaults)->name, QStringLiteral("Plain"));

    m_defaults.setDouble(SettingsKey::captureBorderWidth, 1);
    EXPECT_FALSE(DecorationPreset::findMatching(m_defaults).has_value());

    // The first in stored order wins, with its own name.
    json zed = entry("Zed");
    zed["borderWidth"] = 1;
    json ann = zed;
    ann["name"] = "Ann";
    store(json::array({entry("Mint"), zed, ann}));
    m_defaults.setString(SettingsKey::backdrop, QStringLiteral("mint"));
    EXPECT_EQ(DecorationPreset::findMatching(m_defaults)->name, QStringLiteral("Zed"));
}
