// SPDX-License-Identifier: GPL-3.0-or-later
// What the About tab reads of the update controller through the bridge:
// each state with its release, failure or progress, the feed's server, the
// tab's check, and an install that only takes the release the controller
// found.
#include "app/UpdateStatusBridge.h"
#include "foundation/UserDefaults.h"
#include "support/Await.h"
#include "support/ManualClock.h"
#include "support/UpdateFixture.h"
#include "updates/UpdateController.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using StateKind = UpdateStatus::State::Kind;

TEST(UpdateStatusBridge, ShowsTheControllersStateAndInstallsOnlyWhatItFound)
{
    test::UpdateFixture fixture;
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    UpdateController controller(defaults, fixture.controllerConfiguration(100));
    auto* bridge = new UpdateStatusBridge(controller);
    QSignalSpy changed(bridge, &UpdateStatus::changed);

    EXPECT_EQ(bridge->state(), UpdateStatus::State{});
    EXPECT_EQ(bridge->lastChecked(), std::nullopt);
    EXPECT_EQ(bridge->feedHost(), QStringLiteral("127.0.0.1"));

    Release release = fixture.publish("/S-2.0.zip", test::UpdateFixture::appArchive("2.0", 200), "2.0", 200);
    release.notesURL = QUrl(QStringLiteral("https://updates.stillwick.local/notes/2.0.html"));
    fixture.serveFeed({release});
    bridge->check();
    ASSERT_TRUE(test::waitUntil([&] { return bridge->state().kind == StateKind::found; }));
    EXPECT_EQ(bridge->state().release, (UpdateStatus::Release{QStringLiteral("2.0"), release.notesURL}));
    EXPECT_TRUE(bridge->lastChecked().has_value());
    EXPECT_GE(changed.size(), 3); // checking, the check's time, found

    // A release the tab drew earlier, no longer the one found: nothing.
    bridge->install(UpdateStatus::Release{QStringLiteral("1.9"), std::nullopt});
    test::drainEvents();
    EXPECT_EQ(bridge->state().kind, StateKind::found);

    bridge->install(*bridge->state().release);
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.relaunched().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(bridge->state().kind, StateKind::downloading);
    EXPECT_EQ(bridge->state().fraction, 1.0);
    EXPECT_EQ(fixture.installedVersion(), "2.0");

    fixture.server().route("/appcast.xml", 200, "<html><hr></html>");
    bridge->check();
    ASSERT_TRUE(test::waitUntil([&] { return bridge->state().kind == StateKind::failed; }));
    EXPECT_EQ(bridge->state().failure, QStringLiteral("The update feed couldn't be read."));
}
