// SPDX-License-Identifier: GPL-3.0-or-later
// The two dispatch tables, and capture commands run end to end through the
// router on services the test builds: a screen source that needs no window
// system, an application in front that the test names, a history of its own.
#include "app/CommandRouter.h"

#include "capture/CaptureStore.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "history/HistoryStore.h"
#include "platform/workspace/PermissionsManager.h"
#include "platform/workspace/Workspace.h"

#include "support/FakeScreenSource.h"
#include "support/ScriptedPermissionSystem.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

using Operation = CommandRouter::Operation;
using Kind = CommandRouter::Operation::Kind;

// An application in front that the test names, and a record of every
// activation asked for.
class FakeWorkspace final : public workspace::Workspace {
public:
    // Reads the field at each call, so a test can change the application in front at any time.
    // Left unset, it reports that no application is in front.
    std::optional<workspace::RunningApplication> frontmostApplication() override { return frontmost; }
    // Only records the request and reports success: `frontmost` stays as it was, so a test checks
    // the list for how often, and for which application, the keyboard was handed back.
    bool activate(const workspace::RunningApplication& application) override
    {
        activated.push_back(application);
        return true;
    }

    std::optional<workspace::RunningApplication> frontmost;
    std::vector<workspace::RunningApplication> activated;
};

// Built afresh but equal at each call, so a recorded activation can be compared with a new
// `notes()`. Its process 4711 and its names differ from those of the owner of `window()`, 4712 and
// "Lists", which shows where a capture's context came from.
workspace::RunningApplication notes()
{
    workspace::RunningApplication application;
    application.windowID = 0x1200007;
    application.processID = 4711;
    application.bundleIdentifier = QStringLiteral("org.example.Notes");
    application.localizedName = QStringLiteral("Notes");
    return application;
}

// Each test first adjusts `services`, by `useFakes()` or by hand, then calls `router()`, runs a
// command to its end and reads the outcome from the coordinator, the saved file, the history and
// the fakes.
class CommandRouterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Captures go into the test's temporary folder. `useFakes()` loads the history with this
        // same "Pictures" path, so the two must be changed together.
        UserDefaults::standard().setString(SettingsKey::saveDirectory, folder.filePath(QStringLiteral("Pictures")));
        services = test::unitServices();
        // Stands in for the window: the history commands are checked by this count alone.
        services.showHistoryWindow = [this] { ++historyShown; };
        permissions = std::make_unique<PermissionsManager>(std::make_unique<test::ScriptedPermissionSystem>(),
                                                           services.permissionToasts(), UserDefaults::standard());
    }

    // The router on the services as the test has set them.
    CommandRouter& router()
    {
        // Built at the first call and kept, so that settings made on its coordinator, such as a
        // preselection, are still there for the command that follows. Changes to `services` belong
        // before that first call.
        if (!m_router)
            m_router = std::make_unique<CommandRouter>(services, *permissions);
        return *m_router;
    }
    // Puts in a screen source and an application in front that the test
    // controls, and a history in the test's folder.
    void useFakes()
    {
        // One plain colour for the screen and one window on it. The fixture keeps its own shared
        // pointer to each fake, so that a test can count grabs, make them fail or read activations
        // after the router has used them.
        fakeScreen = std::make_shared<test::FakeScreenSource>(QColor(0x20, 0x60, 0xA0), std::vector{window()});
        services.screenSource = fakeScreen;
        fakeWorkspace = std::make_shared<FakeWorkspace>();
        fakeWorkspace->frontmost = notes();
        services.workspace = fakeWorkspace;
        history = std::make_unique<HistoryStore>(folder.filePath(QStringLiteral("history.json")), nullptr,
                                                 *services.defaults);
        history->load(folder.filePath(QStringLiteral("Pictures")), QDateTime::currentDateTime());
        // A plain pointer: the fixture owns the history, and it has to outlive the router's use of
        // it.
        services.history = history.get();
    }
    // The one window the fake screen knows. Tests take the id, frame and title of their target
    // from here, so that the target matches what the screen source offers.
    static screen::ShareableWindow window()
    {
        screen::ShareableWindow window;
        window.windowID = 0x2400003;
        window.frame = QRectF(100, 80, 320, 200);
        window.title = QStringLiteral("Shopping list");
        window.isOnScreen = true;
        window.owningApplication =
            screen::RunningApplication{4712, QStringLiteral("org.example.Lists"), QStringLiteral("Lists")};
        return window;
    }
    // A display as the overlay would have frozen it, with the given picture. Frame and bounds are
    // the same rectangle, so no offset lies between them.
    static DisplaySnapshot firstDisplay(const QImage& image)
    {
        DisplaySnapshot snapshot;
        snapshot.displayID = 1;
        snapshot.screenFrame = QGuiApplication::primaryScreen()->geometry();
        snapshot.displayBounds = snapshot.screenFrame;
        snapshot.image = image;
        return snapshot;
    }
    // Reads the file back from disk, so the checks cover what was written and not a picture in
    // memory. It uses `m_router` directly, so `router()` must have been called before. Without a
    // capture, or with an unreadable file, the image is null and the size and colour checks fail.
    QImage saved() const
    {
        const std::optional<Capture>& capture = m_router->coordinator().lastCapture();
        return capture ? QImage(capture->fileURL.toLocalFile()) : QImage();
    }

    // Declared first and so destroyed last: the folder is removed only after the router and the
    // history are gone.
    QTemporaryDir folder;
    AppServices services;
    int historyShown = 0;
    std::shared_ptr<test::FakeScreenSource> fakeScreen;
    std::shared_ptr<FakeWorkspace> fakeWorkspace;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<PermissionsManager> permissions;

private:
    // Declared last and so destroyed first, before the permissions, the history and the services
    // it was built with.
    std::unique_ptr<CommandRouter> m_router;
};

} // namespace

// --- Dispatch ----------------------------------------------------------------------------

TEST_F(CommandRouterTest, EachShortcutRunsItsFlow)
{
    // Area and window capture share one kind, and the flag tells them apart: true starts with
    // picking a window. The 5 seconds and the window target are what is read when the settings
    // hold no other value.
    const std::vector<std::pair<GlobalShortcut, Operation>> table{
        {GlobalShortcut::allInOne, {Kind::allInOne}},
        {GlobalShortcut::captureArea, {Kind::captureArea, false}},
        {GlobalShortcut::captureWindow, {Kind::captureArea, true}},
        {GlobalShortcut::captureFullscreen, {Kind::captureFullscreen}},
        {GlobalShortcut::repeatLastArea, {Kind::repeatLastArea}},
        {GlobalShortcut::delayedCapture, Operation{.kind = Kind::delayedCapture, .seconds = 5}},
        {GlobalShortcut::captureScrolling,
         Operation{.kind = Kind::captureScrolling, .target = ScrollingCaptureTarget::window}},
        {GlobalShortcut::captureText, Operation{.kind = Kind::captureText, .format = TextFormat::plain}},
        {GlobalShortcut::pickColor, {Kind::pickAndCopyColor}},
        {GlobalShortcut::measure, {Kind::measure}},
        {GlobalShortcut::recordScreen, {Kind::recordScreen}},
        {GlobalShortcut::showHistory, {Kind::showHistory}},
    };
    // Makes a new shortcut without a row fail here. Only the counts are compared, so list each
    // shortcut once.
    ASSERT_EQ(table.size(), allCases<GlobalShortcut>().size());
    for (const auto& [shortcut, expected] : table)
        EXPECT_EQ(CommandRouter::operation(shortcut), expected) << rawValue(shortcut).toStdString();
}

TEST_F(CommandRouterTest, EachLinkRunsItsFlow)
{
    using Mode = StillwickCommand::CaptureMode;
    // A number in a timer link is passed on unchanged, even 0 or -4. Only a link without a number
    // takes the delay from the settings, here 5.
    const std::vector<std::pair<StillwickCommand, Operation>> table{
        {StillwickCommand::capture(Mode::area), {Kind::captureArea, false}},
        {StillwickCommand::capture(Mode::window), {Kind::captureArea, true}},
        {StillwickCommand::capture(Mode::fullscreen), {Kind::captureFullscreen}},
        {StillwickCommand::timer(12), Operation{.kind = Kind::delayedCapture, .seconds = 12}},
        {StillwickCommand::timer(0), Operation{.kind = Kind::delayedCapture, .seconds = 0}},
        {StillwickCommand::timer(-4), Operation{.kind = Kind::delayedCapture, .seconds = -4}},
        {StillwickCommand::timer(std::nullopt), Operation{.kind = Kind::delayedCapture, .seconds = 5}},
        {StillwickCommand::text(TextFormat::csv), Operation{.kind = Kind::captureText, .format = TextFormat::csv}},
        {StillwickCommand::text(TextFormat::markdownTable),
         Operation{.kind = Kind::captureText, .format = TextFormat::markdownTable}},
        {StillwickCommand::repeatLastArea(), {Kind::repeatLastArea}},
        {StillwickCommand::scrolling(),
         Operation{.kind = Kind::captureScrolling, .target = ScrollingCaptureTarget::window}},
        {StillwickCommand::pickColor(), {Kind::pickAndCopyColor}},
        {StillwickCommand::measure(), {Kind::measure}},
        {StillwickCommand::record(), {Kind::recordScreen}},
        {StillwickCommand::history(), {Kind::showHistory}},
    };
    for (const auto& [command, expected] : table)
        EXPECT_EQ(CommandRouter::operation(command), expected) << command.description().toStdString();
}

TEST_F(CommandRouterTest, SettingsTheTablesNameAreReadAtEachPerform)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Pairs of stored and read delay: 3, 5 and 10 are taken as they are, while 7, 0 and a missing
    // value all give 5.
    const std::vector<std::pair<std::optional<qint64>, qint64>> delays{{3, 3}, {10, 10},          {7, 5},
                                                                       {0, 5}, {std::nullopt, 5}, {5, 5}};
    for (const auto& [stored, read] : delays) {
        if (stored)
            defaults.setInteger(SettingsKey::captureTimerDelay, *stored);
        else
            defaults.remove(SettingsKey::captureTimerDelay);
        EXPECT_EQ(CommandRouter::operation(GlobalShortcut::delayedCapture).seconds, read);
        EXPECT_EQ(CommandRouter::operation(StillwickCommand::timer(std::nullopt)).seconds, read);
        // A number in the link wins over the setting.
        EXPECT_EQ(CommandRouter::operation(StillwickCommand::timer(0)).seconds, 0);
    }

    defaults.setString(SettingsKey::scrollingCaptureTarget, QStringLiteral("area"));
    EXPECT_EQ(CommandRouter::operation(GlobalShortcut::captureScrolling).target, ScrollingCaptureTarget::area);
    EXPECT_EQ(CommandRouter::operation(StillwickCommand::scrolling()).target, ScrollingCaptureTarget::area);
}

TEST_F(CommandRouterTest, TheHistoryCommandsShowTheHistoryWindow)
{
    // Shortcuts enter through `perform` and links through `run`. Each must open the window once,
    // which makes two. `waitFor` returns when the task has finished, so the count is final.
    QCoro::waitFor(router().perform(GlobalShortcut::showHistory));
    QCoro::waitFor(router().run(StillwickCommand::history()));
    EXPECT_EQ(historyShown, 2);
}

// --- Commands on the test's screen -------------------------------------------------------

TEST_F(CommandRouterTest, FullscreenSavesWhatTheScreenShowsForTheApplicationInFront)
{
    useFakes();
    QCoro::waitFor(router().perform(GlobalShortcut::captureFullscreen));

    const CaptureCoordinator& coordinator = router().coordinator();
    ASSERT_TRUE(coordinator.lastCapture()) << coordinator.lastErrorMessage().value_or(QString()).toStdString();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QImage image = saved();
    // The file holds device pixels: a screen of 800 by 600 with a ratio of 2 gives 1600 by 1200.
    EXPECT_EQ(image.size(), primary->geometry().size() * primary->devicePixelRatio());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0x20, 0x60, 0xA0));
    EXPECT_EQ(fakeScreen->grabs(), 1);

    const CaptureContext& context = coordinator.lastCapture()->context;
    EXPECT_EQ(context.sourceAppName, QStringLiteral("Notes"));
    EXPECT_EQ(context.sourceBundleID, QStringLiteral("org.example.Notes"));
    ASSERT_EQ(history->captures().size(), 1u);
    EXPECT_EQ(history->captures().front(), *coordinator.lastCapture());
    // The busy state must be cleared once the command has finished.
    EXPECT_FALSE(coordinator.isCapturing());
    // Nothing was selected on screen, so nothing needs the keyboard back.
    EXPECT_TRUE(fakeWorkspace->activated.empty());
}

TEST_F(CommandRouterTest, AWindowIsGrabbedAfreshAndTheKeyboardGoesBack)
{
    useFakes();
    // Never painted here: the colour expected below belongs to the window's own grab, not to this
    // frozen picture.
    const QImage frozen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_ARGB32_Premultiplied);
    WindowTarget target;
    target.windowID = window().windowID;
    target.frame = window().frame;
    target.title = window().title;
    target.appName = QStringLiteral("Lists");
    target.bundleID = QStringLiteral("org.example.Lists");
    // Takes the place of the user's choice in the overlay: the displays, the windows on offer,
    // then the selection. It has to be set before the command runs.
    router().coordinator().setPreselected(CaptureSession::Preselection{
        {firstDisplay(frozen)}, {target}, CaptureSelection::window(target, firstDisplay(frozen))});

    QCoro::waitFor(router().perform(GlobalShortcut::captureWindow));

    const CaptureCoordinator& coordinator = router().coordinator();
    ASSERT_TRUE(coordinator.lastCapture()) << coordinator.lastErrorMessage().value_or(QString()).toStdString();
    const QImage image = saved();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2),
              test::FakeScreenSource::windowColor(target.windowID));
    // The chosen window's application is named, although Notes was in front.
    EXPECT_EQ(coordinator.lastCapture()->context.sourceAppName, QStringLiteral("Lists"));
    EXPECT_EQ(coordinator.lastCapture()->context.windowTitle, QStringLiteral("Shopping list"));
    ASSERT_EQ(fakeWorkspace->activated.size(), 1u);
    EXPECT_EQ(fakeWorkspace->activated.front(), notes());
}

TEST_F(CommandRouterTest, OurOwnWindowInFrontIsNotActivatedAgain)
{
    useFakes();
    workspace::RunningApplication own = notes();
    // Only the identifier differs from `notes()`, so it alone must decide that no activation
    // follows.
    own.bundleIdentifier = QStringLiteral(STILLWICK_APP_ID);
    fakeWorkspace->frontmost = own;
    const QImage frozen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_ARGB32_Premultiplied);
    router().coordinator().setPreselected(CaptureSession::Preselection{
        {firstDisplay(frozen)}, {}, CaptureSelection::area(AreaSelection{firstDisplay(frozen), QRect(0, 0, 10, 10)})});
    QCoro::waitFor(router().perform(GlobalShortcut::captureArea));
    // Shows that the capture did run; without this, the empty list below would also pass if
    // nothing had happened.
    EXPECT_TRUE(router().coordinator().lastCapture());
    EXPECT_TRUE(fakeWorkspace->activated.empty());
}

TEST_F(CommandRouterTest, RepeatLastAreaCutsTheAreaOutOfAFreshGrab)
{
    useFakes();
    // Display 1, then x, y, width and height: columns 10 to 39 and rows 20 to 59, saved as 30 by
    // 40.
    router().coordinator().setLastArea(CaptureSession::LastArea{1, QRect(10, 20, 30, 40)});
    QCoro::waitFor(router().run(StillwickCommand::repeatLastArea()));
    const QImage image = saved();
    EXPECT_EQ(image.size(), QSize(30, 40))
        << router().coordinator().lastErrorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x20, 0x60, 0xA0));
    EXPECT_EQ(fakeScreen->grabs(), 1);
}

TEST_F(CommandRouterTest, AFailingGrabReachesTheMenuAsTheLastError)
{
    useFakes();
    // The text must reach `lastErrorMessage()` word for word, with no capture kept, nothing added
    // to the history and the busy state cleared.
    fakeScreen->failGrabs(QStringLiteral("The grab itself failed."));
    QCoro::waitFor(router().perform(GlobalShortcut::captureFullscreen));
    EXPECT_EQ(router().coordinator().lastErrorMessage(), QStringLiteral("The grab itself failed."));
    EXPECT_FALSE(router().coordinator().lastCapture());
    EXPECT_TRUE(history->captures().empty());
    EXPECT_FALSE(router().coordinator().isCapturing());
}

TEST_F(CommandRouterTest, WithoutAScreenToCaptureTheBackendSaysWhy)
{
    // The services' screen is the null backend.
    QCoro::waitFor(router().perform(GlobalShortcut::captureFullscreen));
    EXPECT_EQ(router().coordinator().lastErrorMessage(), QStringLiteral("This test has no screen to capture."));
    EXPECT_FALSE(router().coordinator().lastCapture());
    // Also true when the folder was never created, so either way no file was left behind.
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("Pictures"))).isEmpty());
}
