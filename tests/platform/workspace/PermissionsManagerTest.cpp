// SPDX-License-Identifier: GPL-3.0-or-later
// The permission model over a permission system the test controls: what a
// desktop that guards screen capture answers, and how the app helps a user
// who refused.
#include "platform/workspace/PermissionsManager.h"

#include "app/AppServices.h"
#include "foundation/UserDefaults.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// A desktop that answers as the test says and counts what it was asked.
struct DesktopState {
    // Both answers start as refusals; a test raises the ones it needs.
    bool screenCapture = false;
    bool accessibility = false;
    // What a request turns the answer into (the user's choice in the prompt).
    bool grantOnRequest = false;
    int requests = 0;
    int settingsOpened = 0;
};

// Holds the state by reference because the manager takes ownership of this object: the test can
// still change the answers and read the counts through its own DesktopState, which must outlive
// the manager.
class TestPermissionSystem final : public workspace::PermissionSystem {
public:
    explicit TestPermissionSystem(DesktopState& state) : m_state(state) {}
    bool preflightScreenCapture() override { return m_state.screenCapture; }
    bool requestScreenCapture() override
    {
        ++m_state.requests;
        // A request can only raise the answer. With grantOnRequest false it is counted and the
        // present answer comes back unchanged.
        if (m_state.grantOnRequest)
            m_state.screenCapture = true;
        return m_state.screenCapture;
    }
    bool isAccessibilityTrusted() override { return m_state.accessibility; }
    bool openScreenCaptureSettings() override
    {
        ++m_state.settingsOpened;
        return true;
    }

private:
    DesktopState& m_state;
};

// The desktop and the toasts belong to the fixture and the managers to the test bodies, so a
// second launch() meets the same counts and a toast can outlast the manager that showed it.
class PermissionsManagerTest : public testing::Test {
protected:
    // The flag lives in the standard settings, which the tests share; left over from one test, it
    // would make the next one's first refusal count as a later one.
    void SetUp() override { UserDefaults::standard().remove(SettingsKey::didRequestScreenRecordingAccess); }

    // A new run of the app on the same desktop and settings.
    std::unique_ptr<PermissionsManager> launch()
    {
        // Only the toasts are filled in, as permissionToasts() is all that is taken from the
        // services here.
        AppServices services;
        services.toasts = &toasts;
        return std::make_unique<PermissionsManager>(std::make_unique<TestPermissionSystem>(desktop),
                                                    services.permissionToasts(), UserDefaults::standard());
    }
    // Null when there is no panel or it is not a ToastView, so a nullptr check means that no toast
    // was put up.
    ToastView* toast() const { return qobject_cast<ToastView*>(toasts.panel()); }
    bool askedBefore() const
    {
        return UserDefaults::standard().boolForKey(SettingsKey::didRequestScreenRecordingAccess);
    }

    DesktopState desktop;
    ToastController toasts;
};

} // namespace

TEST_F(PermissionsManagerTest, TheSessionGrantsBothOnX11)
{
    // Built without a TestPermissionSystem, so the answers come from the session itself and the
    // fixture's desktop plays no part.
    PermissionsManager manager(UserDefaults::standard());
    EXPECT_TRUE(manager.hasScreenRecordingAccess());
    EXPECT_TRUE(manager.hasAccessibilityAccess());
    manager.requestScreenRecordingAccess();
    EXPECT_TRUE(manager.hasScreenRecordingAccess());
    EXPECT_FALSE(manager.didOpenScreenRecordingSettings());
}

TEST_F(PermissionsManagerTest, RefreshTellsObserversOnlyOfChanges)
{
    auto manager = launch();
    QSignalSpy screen(manager.get(), &PermissionsManager::hasScreenRecordingAccessChanged);
    QSignalSpy accessibility(manager.get(), &PermissionsManager::hasAccessibilityAccessChanged);

    // The desktop still answers as it did at launch, so neither signal may come.
    manager->refresh();
    EXPECT_EQ(screen.count(), 0);
    EXPECT_EQ(accessibility.count(), 0);

    // Granted outside the app: the next refresh sees it.
    desktop.screenCapture = true;
    manager->refresh();
    EXPECT_TRUE(manager->hasScreenRecordingAccess());
    EXPECT_EQ(screen.count(), 1);
    EXPECT_EQ(accessibility.count(), 0);

    desktop.accessibility = true;
    manager->refresh();
    // The second refresh finds the answer it already has; the count of 1 below shows that it stays
    // silent.
    manager->refresh();
    EXPECT_TRUE(manager->hasAccessibilityAccess());
    EXPECT_EQ(screen.count(), 1);
    EXPECT_EQ(accessibility.count(), 1);
}

TEST_F(PermissionsManagerTest, TheFirstRefusedRequestOnlyShowsTheDesktopsOwnPrompt)
{
    auto manager = launch();
    manager->requestScreenRecordingAccess();
    EXPECT_EQ(desktop.requests, 1);
    // This flag is what tells a later refusal from the first, in this run or the next.
    EXPECT_TRUE(askedBefore());
    EXPECT_EQ(desktop.settingsOpened, 0);
    EXPECT_EQ(toast(), nullptr);
    EXPECT_FALSE(manager->hasScreenRecordingAccess());
}

TEST_F(PermissionsManagerTest, LaterRefusalsOpenTheSettingsOncePerRunThenShowTheToast)
{
    // Stands for an earlier run that asked and was refused; set before launch() so that the
    // manager finds it from the start.
    UserDefaults::standard().setBool(SettingsKey::didRequestScreenRecordingAccess, true);
    auto manager = launch();

    manager->requestScreenRecordingAccess();
    EXPECT_EQ(desktop.settingsOpened, 1);
    EXPECT_TRUE(manager->didOpenScreenRecordingSettings());
    EXPECT_EQ(toast(), nullptr);

    // The same manager has opened the settings already, so this refusal leaves the count at 1 and
    // brings the toast.
    manager->requestScreenRecordingAccess();
    EXPECT_EQ(desktop.settingsOpened, 1);
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->title(), QStringLiteral("Stillwick needs Screen Recording access"));
    EXPECT_EQ(toast()->detail(), PermissionsManager::toastDetail);
    EXPECT_EQ(toast()->systemImage(), QStringLiteral("exclamationmark.triangle.fill"));
    ASSERT_NE(toast()->actionButton(), nullptr);
    EXPECT_EQ(toast()->actionButton()->text(), QStringLiteral("Open Settings"));

    // The once-per-run limit does not hold for the button: a click is the user's own wish, and the
    // count goes from 1 to 2.
    toast()->actionButton()->click();
    EXPECT_EQ(desktop.settingsOpened, 2);

    // The next run opens the settings once again.
    manager = launch();
    // The limit belongs to the manager and not to the stored settings, so a new one opens them at
    // its first refusal: 2 becomes 3.
    manager->requestScreenRecordingAccess();
    EXPECT_EQ(desktop.settingsOpened, 3);
}

TEST_F(PermissionsManagerTest, TheToastsButtonDoesNothingOnceTheManagerIsGone)
{
    UserDefaults::standard().setBool(SettingsKey::didRequestScreenRecordingAccess, true);
    auto manager = launch();
    manager->requestScreenRecordingAccess();
    // The first refusal opens the settings and only the second shows the toast, so both are needed
    // to have a button.
    manager->requestScreenRecordingAccess();
    ASSERT_NE(toast(), nullptr);
    // The button is part of the toast, which the fixture's controller keeps, so the pointer stays
    // good after manager.reset().
    QPushButton* button = toast()->actionButton();
    const int opened = desktop.settingsOpened;
    manager.reset();
    button->click();
    EXPECT_EQ(desktop.settingsOpened, opened);
}

TEST_F(PermissionsManagerTest, AGrantedRequestOnlyRemembersTheAskingAndRefreshes)
{
    // With the flag set a refusal would open the settings, so the zero below is owed to the grant
    // and not to this being a first request.
    UserDefaults::standard().setBool(SettingsKey::didRequestScreenRecordingAccess, true);
    desktop.grantOnRequest = true;
    auto manager = launch();
    QSignalSpy screen(manager.get(), &PermissionsManager::hasScreenRecordingAccessChanged);
    manager->requestScreenRecordingAccess();
    EXPECT_TRUE(manager->hasScreenRecordingAccess());
    // One signal for the one change from refused to granted, though nothing here calls refresh().
    EXPECT_EQ(screen.count(), 1);
    EXPECT_EQ(desktop.settingsOpened, 0);
    EXPECT_EQ(toast(), nullptr);
    EXPECT_TRUE(askedBefore());
}
