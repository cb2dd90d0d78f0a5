// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureBlocklist.h"

#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using screen::RunningApplication;
using screen::ShareableContent;
using screen::ShareableWindow;
namespace WindowLayer = screen::WindowLayer;

namespace {

constexpr std::int32_t ownPid = 42;

ShareableWindow window(std::uint32_t id, std::optional<RunningApplication> owner, int layer = WindowLayer::normal)
{
    ShareableWindow w;
    w.windowID = id;
    w.frame = QRectF(0, 0, 100, 100);
    w.isOnScreen = true;
    w.windowLayer = layer;
    w.owningApplication = std::move(owner);
    return w;
}

const RunningApplication own{ownPid, QStringLiteral("tests_capture_unit"), QStringLiteral("Tests")};
const RunningApplication ownByID{77, QStringLiteral(STILLWICK_APP_ID), QStringLiteral("Stillwick")};
const RunningApplication listed{7, QStringLiteral("org.example.Listed"), QStringLiteral("Listed")};
const RunningApplication other{8, QStringLiteral("org.example.Other"), QStringLiteral("Other")};
const RunningApplication dunstDaemon{9, QStringLiteral("dunst"), QStringLiteral("Dunst")};
const RunningApplication unknownDaemon{10, QStringLiteral("popups"), QStringLiteral("Popups")};
const RunningApplication chat{11, QStringLiteral("org.example.Chat"), QStringLiteral("Chat")};
const RunningApplication conky{12, QStringLiteral("conky"), QStringLiteral("Conky")};

ShareableContent content()
{
    ShareableContent c;
    c.applications = {own, listed, other, dunstDaemon, unknownDaemon, chat, ownByID};
    c.windows = {
        window(1, own),
        window(2, listed),
        window(3, other),
        window(4, dunstDaemon, WindowLayer::notification),
        window(5, unknownDaemon, WindowLayer::notification),
        window(6, chat, WindowLayer::notification), // a banner of its own, besides
        window(7, chat), // its main window
        window(8, ownByID),
    };
    return c;
}

std::vector<QString> names(const std::vector<RunningApplication>& applications)
{
    std::vector<QString> result;
    for (const RunningApplication& application : applications)
        result.push_back(application.bundleIdentifier);
    return result;
}

class CaptureBlocklistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.json")));
    }

    UserDefaults& defaults() { return *m_defaults; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace

TEST_F(CaptureBlocklistTest, ExcludedApplicationsFollowTheSettings)
{
    const std::vector<QString> ours = {own.bundleIdentifier, ownByID.bundleIdentifier};
    const std::vector<QString> everything = {own.bundleIdentifier, listed.bundleIdentifier,
                                             dunstDaemon.bundleIdentifier, unknownDaemon.bundleIdentifier,
                                             ownByID.bundleIdentifier};
    const std::vector<QString> withoutBanners = {own.bundleIdentifier, listed.bundleIdentifier,
                                                 ownByID.bundleIdentifier};
    struct Case {
        const char* name;
        bool isScreenshot;
        std::optional<bool> applyToScreenshots;
        std::optional<bool> hideNotifications;
        std::vector<QString> expected;
    } cases[] = {
        {"screenshot", true, std::nullopt, true, ours},
        {"screenshot, option off", true, false, std::nullopt, ours},
        {"screenshot, option on", true, true, std::nullopt, everything},
        {"recording", false, std::nullopt, std::nullopt, everything},
        {"recording, banners on", false, std::nullopt, true, everything},
        {"recording, banners shown", false, std::nullopt, false, withoutBanners},
        {"recording ignores the screenshot option", false, false, std::nullopt, everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setStringArray(SettingsKey::blocklistBundleIDs,
                                  {QStringLiteral("org.example.Listed"), QStringLiteral("org.example.NotRunning")});
        defaults().remove(SettingsKey::blocklistApplyToScreenshots);
        defaults().remove(SettingsKey::blocklistHideNotifications);
        if (c.applyToScreenshots)
            defaults().setBool(SettingsKey::blocklistApplyToScreenshots, *c.applyToScreenshots);
        if (c.hideNotifications)
            defaults().setBool(SettingsKey::blocklistHideNotifications, *c.hideNotifications);
        EXPECT_EQ(names(CaptureBlocklist::excludedApplications(content(), c.isScreenshot, defaults(), ownPid)),
                  c.expected);
    }
    // A listed application that is not running is kept in the list.
    EXPECT_EQ(defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs).size(), 2);
}

TEST_F(CaptureBlocklistTest, ListOfTheWrongKindReadsAsEmpty)
{
    defaults().setString(SettingsKey::blocklistBundleIDs, QStringLiteral("org.example.Listed"));
    EXPECT_EQ(names(CaptureBlocklist::excludedApplications(content(), false, defaults(), ownPid)),
              (std::vector<QString>{own.bundleIdentifier, dunstDaemon.bundleIdentifier, unknownDaemon.bundleIdentifier,
                                    ownByID.bundleIdentifier}));
}

TEST_F(CaptureBlocklistTest, RuleDecidesEachWindow)
{
    const RunningApplication laterListed{50, QStringLiteral("org.example.Listed"), QStringLiteral("Listed")};
    const std::vector<ShareableWindow> keep = {window(2, listed)};
    const QSet<QString> hidden = {QStringLiteral("org.example.Listed")};
    struct Case {
        const char* name;
        ShareableWindow window;
        bool excludedPlain;
        bool excludedWithoutDesktop;
    } cases[] = {
        {"kept window of an excluded application", window(2, listed), false, false},
        {"other window of an excluded application", window(20, listed), true, true},
        {"window of a listed application started later", window(21, laterListed), true, true},
        {"ordinary window", window(3, other), false, false},
        {"desktop icons", window(22, other, WindowLayer::desktopIcons), false, true},
        {"widget of a desktop-widget program", window(23, conky, WindowLayer::desktop), false, true},
        // A monitor the user keeps below the other windows is the user's own.
        {"another program's window kept below", window(26, other, WindowLayer::desktop), false, false},
        {"desktop icons without an application", window(24, std::nullopt, WindowLayer::desktopIcons), false, false},
        {"dock", window(25, other, WindowLayer::dock), false, false},
    };
    const auto plain = CaptureBlocklist::rule({listed}, hidden, keep, false);
    const auto withoutDesktop = CaptureBlocklist::rule({listed}, hidden, keep, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain(c.window), c.excludedPlain);
        EXPECT_EQ(withoutDesktop(c.window), c.excludedWithoutDesktop);
    }
}

TEST_F(CaptureBlocklistTest, HiddenIDsIncludeTheNotificationDaemonsWhereTheListApplies)
{
    defaults().setStringArray(SettingsKey::blocklistBundleIDs, {QStringLiteral("org.example.Listed")});
    EXPECT_TRUE(CaptureBlocklist::hiddenBundleIDs(true, defaults()).isEmpty());
    const QSet<QString> recording = CaptureBlocklist::hiddenBundleIDs(false, defaults());
    EXPECT_TRUE(recording.contains(QStringLiteral("org.example.Listed")));
    EXPECT_TRUE(recording.contains(QStringLiteral("dunst")));
    defaults().setBool(SettingsKey::blocklistHideNotifications, false);
    EXPECT_EQ(CaptureBlocklist::hiddenBundleIDs(false, defaults()),
              QSet<QString>{QStringLiteral("org.example.Listed")});
}

TEST_F(CaptureBlocklistTest, AddAppendsOnceAndNeverOurselves)
{
    CaptureBlocklist::add(QStringLiteral(STILLWICK_APP_ID), defaults());
    EXPECT_FALSE(defaults().contains(SettingsKey::blocklistBundleIDs));

    CaptureBlocklist::add(QStringLiteral("org.example.B"), defaults());
    CaptureBlocklist::add(QStringLiteral("org.example.A"), defaults());
    CaptureBlocklist::add(QStringLiteral("org.example.B"), defaults());
    EXPECT_EQ(defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs),
              (QStringList{QStringLiteral("org.example.B"), QStringLiteral("org.example.A")}));
}

TEST_F(CaptureBlocklistTest, RemoveDropsEveryCopyAndAlwaysStores)
{
    defaults().setStringArray(SettingsKey::blocklistBundleIDs,
                              {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")});
    CaptureBlocklist::remove(QStringLiteral("a"), defaults());
    EXPECT_EQ(defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs),
              (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

    defaults().remove(SettingsKey::blocklistBundleIDs);
    CaptureBlocklist::remove(QStringLiteral("missing"), defaults());
    EXPECT_TRUE(defaults().contains(SettingsKey::blocklistBundleIDs));
    EXPECT_TRUE(defaults().stringArrayForKey(SettingsKey::blocklistBundleIDs).isEmpty());
}
