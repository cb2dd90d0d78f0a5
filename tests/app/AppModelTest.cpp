// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the application model: hot keys from the stored bindings and
// what happens to them on the three shortcut notifications, links and hot
// keys reaching the coordinator, and what a test harness leaves out.
#include "app/AppHistory.h"
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/OnboardingController.h"
#include "automation/AppIntents.h"
#include "automation/URLCommandHandler.h"
#include "capture/CaptureStore.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryStore.h"
#include "foundation/preferences/SettingsKeys.h"
#include "shortcuts/GlobalShortcut.h"
#include "shortcuts/ShortcutNotificationCenter.h"
#include "support/FakeHotKeyBackend.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using test::FakeHotKeyBackend;

namespace {

// The sum of three modifier bits: 0x80000 for option, 0x20000 for shift and 0x100000 for command.
constexpr std::uint64_t kDefaultFlags = 0x1a0000; // option, shift, command

// Gives each test its own settings file and a hot key centre over a fake backend, so a model
// registers keys that the test can inspect and press. Tests set up settings, refusals or the
// housekeeping flag first and then call makeModel, because the model acts on them while it is
// being built.
class AppModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test runs without a folder for its
        // settings file.
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        UserDefaults::setStandardForTesting(m_defaults.get());
        auto backend = std::make_unique<FakeHotKeyBackend>();
        // The plain pointer is taken before the move, which empties the local one. The object
        // itself stays where it is, owned by the centre.
        m_backend = backend.get();
        m_center = std::make_unique<HotKeyCenter>(std::move(backend));
    }
    // Runs after the test body's local models are gone and before the members are destroyed, so
    // the standard settings never point at a deleted object.
    void TearDown() override { UserDefaults::setStandardForTesting(nullptr); }

    // Without the launch's housekeeping unless a test asks for it.
    std::unique_ptr<AppModel> makeModel(AppServices services = AppServices::standard())
    {
        // Set after the caller's services arrive, so a test that passes its own still gets the
        // fake keys and the fixture's housekeeping flag.
        services.hotKeys = m_center.get();
        services.launchHousekeeping = m_launchHousekeeping;
        return std::make_unique<AppModel>(std::move(services), nullptr);
    }

    // The key codes held now, in registration order.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> heldKeys() const
    {
        // The grab ids are dropped: a key that was released and taken again compares equal if its
        // code and modifiers match.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> keys;
        for (const auto& [id, grab] : m_backend->grabs)
            keys.emplace_back(grab.keyCode, grab.modifierFlags);
        return keys;
    }

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the centre goes before the settings, and the
    // settings before the folder that holds their file.
    std::unique_ptr<UserDefaults> m_defaults;
    // Not owned; valid only while m_center lives.
    FakeHotKeyBackend* m_backend = nullptr;
    std::unique_ptr<HotKeyCenter> m_center;
    // Read when makeModel is called, so changing it later does not affect a model already built.
    bool m_launchHousekeeping = false;
};

} // namespace

TEST_F(AppModelTest, WithEmptySettingsTwelveDefaultHotKeysAreTakenInDeclarationOrder)
{
    const auto model = makeModel();
    EXPECT_EQ(model->hotKeys().size(), 12u);
    // ⌥⇧⌘A, 4, 5, 3, R, D, 6, O, C, M, 7, H as ANSI key codes.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected{
        {0, kDefaultFlags},  {21, kDefaultFlags}, {23, kDefaultFlags}, {20, kDefaultFlags},
        {15, kDefaultFlags}, {2, kDefaultFlags},  {22, kDefaultFlags}, {31, kDefaultFlags},
        {8, kDefaultFlags},  {46, kDefaultFlags}, {26, kDefaultFlags}, {4, kDefaultFlags},
    };
    // Comparing whole vectors checks the count, the order, the codes and the modifiers together.
    EXPECT_EQ(heldKeys(), expected);
    EXPECT_EQ(model->observerCount(), 3u);
    // The coordinator's commands are published for the actions on the bus.
    EXPECT_TRUE(model->intents().hasCommands());
}

TEST_F(AppModelTest, StoredBindingsAreTakenWithOnlyTheFourModifierBits)
{
    // The stored flags add up to 0x8d0000. Dropping caps lock and function leaves 0x40000 +
    // 0x80000 = 0xc0000, which is what the backend must be asked for.
    const std::uint64_t capsLock = 0x10000;
    const std::uint64_t function = 0x800000;
    const std::uint64_t control = 0x40000;
    const std::uint64_t option = 0x80000;
    // Stored directly: the recorder would not store such flags.
    m_defaults->setData(bindingKey(GlobalShortcut::captureArea),
                        ShortcutBinding{40, control | option | capsLock | function, QStringLiteral("K")}.toJSON());
    m_defaults->setData(bindingKey(GlobalShortcut::captureWindow), "not json");
    // Key code 20 is also this action's default, so it is the modifiers, absent from the stored
    // data, that show the default was used.
    m_defaults->setData(bindingKey(GlobalShortcut::captureFullscreen), R"({"keyCode": 20})");

    const auto model = makeModel();
    // Fatal, because the indexes below rely on the full list: area is 1, window 2 and fullscreen
    // 3.
    ASSERT_EQ(model->hotKeys().size(), 12u);
    const auto keys = heldKeys();
    EXPECT_EQ(keys[1], std::make_pair(std::uint32_t(40), control | option));
    EXPECT_EQ(keys[2], std::make_pair(std::uint32_t(23), kDefaultFlags)) << "data that is not JSON: the default";
    EXPECT_EQ(keys[3], std::make_pair(std::uint32_t(20), kDefaultFlags)) << "an incomplete binding: the default";
}

TEST_F(AppModelTest, ShortcutNotificationsRegisterSuspendAndResumeTheHotKeys)
{
    const auto model = makeModel();
    ShortcutNotificationCenter& notifications = ShortcutNotificationCenter::shared();

    // A changed binding is taken at once, and a second notice leaves one
    // key per action.
    setBinding(GlobalShortcut::captureArea, ShortcutBinding{40, 0x140000, QStringLiteral("K")},
               UserDefaults::standard());
    // The checks follow without running the event loop, so the model has to register again before
    // the emit returns.
    Q_EMIT notifications.StillwickGlobalShortcutsChanged();
    EXPECT_EQ(model->hotKeys().size(), 12u);
    // Twelve and not 24: the earlier grabs are released when the keys are registered again.
    EXPECT_EQ(m_backend->grabs.size(), 12u);
    EXPECT_EQ(heldKeys()[1], std::make_pair(std::uint32_t(40), std::uint64_t(0x140000)));

    // While a recorder listens, no key is held and no action runs.
    Q_EMIT notifications.StillwickGlobalShortcutRecordingBegan();
    EXPECT_TRUE(model->hotKeys().empty());
    EXPECT_TRUE(m_backend->grabs.empty());
    // The fake reports false when no grab matches the press.
    EXPECT_FALSE(m_backend->press(40, 0x140000));

    Q_EMIT notifications.StillwickGlobalShortcutRecordingEnded();
    EXPECT_EQ(model->hotKeys().size(), 12u);
    EXPECT_EQ(m_backend->grabs.size(), 12u);
}

TEST_F(AppModelTest, AKeyHeldByAnotherProgramOnlyCostsThatAction)
{
    // Must be set before the model is built, since the keys are requested during construction.
    m_backend->refusedKeyCodes = {21}; // Capture Area's 4
    const auto model = makeModel();
    EXPECT_EQ(model->hotKeys().size(), 11u);
    // All twelve are asked for even though the second is refused, so one refusal does not end the
    // pass. Eleven are then held.
    EXPECT_EQ(m_backend->requests.size(), 12u);

    // The next pass tries again.
    m_backend->refusedKeyCodes.clear();
    Q_EMIT ShortcutNotificationCenter::shared().StillwickGlobalShortcutsChanged();
    EXPECT_EQ(model->hotKeys().size(), 12u);
}

TEST_F(AppModelTest, HotKeysAndLinksRunTheirCommandsOnTheCoordinatorAfterReturning)
{
    // Declared before the model so that it outlives it; the callback holds a reference to it.
    int historyShown = 0;
    AppServices services = AppServices::standard();
    services.showHistoryWindow = [&historyShown] { ++historyShown; };
    auto model = makeModel(services);

    // ⌥⇧⌘H
    ASSERT_TRUE(m_backend->press(4, kDefaultFlags));
    // No events have been processed since the press, so a count of 1 here would mean the command
    // ran inside the key handler.
    EXPECT_EQ(historyShown, 0) << "the key handler must return before the command runs";
    EXPECT_TRUE(test::waitUntil([&] { return historyShown == 1; }));

    model->urlHandler()->handleURL(QStringLiteral("stillwick://history"));
    EXPECT_TRUE(test::waitUntil([&] { return historyShown == 2; }));

    // The keys do not keep the model: once it is gone with its coordinator,
    // a press still held reaches nothing.
    model.reset();
    // True because the centre belongs to the fixture and the grab outlives the model; only the
    // command behind it must not run.
    ASSERT_TRUE(m_backend->press(4, kDefaultFlags));
    // That nothing happens can only be seen by giving a queued command time to run.
    test::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(historyShown, 2);
}

TEST_F(AppModelTest, UnderATestHarnessTheHistoryTheUnsavedFolderAndTheWelcomeWindowAreLeftAlone)
{
    const QString folder = CaptureStore::unsavedDirectory().toLocalFile();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + QStringLiteral("/Stillwick 2020-01-01 at 10.00.00.png");
    const QString recent = folder + QStringLiteral("/Stillwick 2026-01-01 at 10.00.00.png");
    for (const QString& path : {old, recent}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        // Written out before the time is set; otherwise the buffered bytes would reach the disk at
        // close and renew the modification time.
        file.flush();
        // Two days and one hour old, on either side of the one-day limit. The file must still be
        // open for its time to be changed.
        file.setFileTime(path == old ? QDateTime::currentDateTime().addSecs(-2 * 86400)
                                     : QDateTime::currentDateTime().addSecs(-3600),
                         QFileDevice::FileModificationTime);
    }

    {
        // The block destroys this model before the one with housekeeping is built.
        const auto model = makeModel();
        test::processEventsFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(QFile::exists(old));
        EXPECT_EQ(OnboardingController::shared().window(), nullptr);
        EXPECT_FALSE(QFile::exists(HistoryStore::defaultIndexPath())) << "the history was read or written";
    }

    m_launchHousekeeping = true;
    ASSERT_TRUE(QDir().mkpath(CaptureStore::saveDirectory(*m_defaults).toLocalFile()));
    const auto model = makeModel();
    // Checked straight after construction, so loading has to finish before the constructor
    // returns.
    EXPECT_TRUE(appHistory().store.isLoaded());
    // Forces the pending save out now, so the next check need not wait for it.
    appHistory().store.flush();
    EXPECT_TRUE(QFile::exists(HistoryStore::defaultIndexPath())) << "the loaded history is saved";
    EXPECT_FALSE(QFile::exists(old)) << "unsaved captures older than a day are removed at launch";
    EXPECT_TRUE(QFile::exists(recent));
    // The welcome window comes once the event loop runs.
    EXPECT_EQ(OnboardingController::shared().window(), nullptr);
    // The window may exist before it is shown, so both are awaited.
    ASSERT_TRUE(test::waitUntil([] {
        QWidget* window = OnboardingController::shared().window();
        return window && window->isVisible();
    }));
    // The controller is shared by the whole process, so an open window would carry over into later
    // tests.
    OnboardingController::shared().window()->close();
}

TEST_F(AppModelTest, AfterOnboardingTheWelcomeWindowStaysClosed)
{
    m_launchHousekeeping = true;
    // Stored before the model is built, so the launch already finds onboarding completed.
    m_defaults->setBool(SettingsKey::didCompleteOnboarding, true);
    const auto model = makeModel();
    test::processEventsFor(std::chrono::milliseconds(100));
    QWidget* window = OnboardingController::shared().window();
    // A closed window may remain from an earlier test in the same process, so either no window or
    // a hidden one passes.
    EXPECT_TRUE(window == nullptr || !window->isVisible());
}
