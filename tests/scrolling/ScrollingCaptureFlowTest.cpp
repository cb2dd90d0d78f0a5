// SPDX-License-Identifier: GPL-3.0-or-later
// The scrolling capture command: which capture a selection leads to, what
// it is given, and what is saved.
#include "scrolling/ScrollingCaptureFlow.h"

#include "capture/CaptureError.h"
#include "foundation/Error.h"
#include "foundation/UserDefaults.h"
#include "scrolling/BrowserPageExpander.h"

#include "support/Await.h"

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// Display bounds and screen frame get the same rectangle, so the expectations deal with one
// coordinate space. The scale matters only where pixels are turned into points. The fixed ID 3 is
// what the geometry test expects back.
DisplaySnapshot snapshot(QRectF bounds, double scale)
{
    DisplaySnapshot s;
    s.displayID = 3;
    s.displayBounds = bounds;
    s.screenFrame = bounds;
    s.scaleFactor = scale;
    return s;
}

// Window 77 and process 500 differ from the 9 and 900 of `frontApplication`, so an expectation can
// tell whether a value came from the picked window or from the application in front.
WindowTarget windowOf(QString bundleID, QRectF frame)
{
    WindowTarget target;
    target.windowID = 77;
    target.frame = frame;
    target.bundleID = std::move(bundleID);
    target.processID = 500;
    target.title = QStringLiteral("Notes");
    return target;
}

workspace::RunningApplication frontApplication(const char* id)
{
    workspace::RunningApplication application;
    application.windowID = 9;
    application.processID = 900;
    application.bundleIdentifier = QString::fromLatin1(id);
    return application;
}

// Services that select what the test says and keep what would be saved.
class RecordingServices final : public ScrollingCaptureServices {
public:
    // Runs the step as the flow hands it over and keeps either its result or the title and message
    // of a `UserFacingError`. Any other exception passes on to whoever awaits the flow. After a
    // failure `saved` stays as it was, which is empty in a fresh object.
    QCoro::Task<void> captureAndSave(GrabStep grab) override
    {
        try {
            saved = co_await grab(frontmost);
        } catch (const UserFacingError& error) {
            failure = error.message();
            alertTitle = error.title();
        }
    }
    QCoro::Task<ScreenshotService::DisplaysAndWindows> displaysAndWindows() override { co_return {}; }
    // The displays and windows offered are ignored, so a test may pick a window that
    // `displaysAndWindows` never listed. An empty `selection` plays the part of a cancelled
    // selector.
    QCoro::Task<std::optional<CaptureSelection>> select(std::vector<DisplaySnapshot>, std::vector<WindowTarget>,
                                                        SelectionMode mode) override
    {
        modes.push_back(mode);
        co_return selection;
    }
    // An empty `Frontmost` is recorded too, so the count tells how often the flow gave the
    // keyboard back, even when no application was in front.
    void reactivate(const Frontmost& application) override { reactivated.push_back(application); }
    void showToast(const QString& title, const std::optional<QString>& detail, const QString&) override
    {
        toasts.append(title + QStringLiteral(": ") + detail.value_or(QString()));
    }
    // The window is noted first, then a real `BrowserPageCapture` is built on `pageEnvironment`. A
    // test that picks a browser window has to fill in that environment before it runs the flow.
    std::unique_ptr<BrowserPageCapture> makePageCapture(const WindowTarget& window) override
    {
        pageCaptures.push_back(window.windowID);
        return BrowserPageCapture::make(window, pageEnvironment, UserDefaults::standard());
    }
    // A session on a screen without displays: it fails as it starts.
    std::unique_ptr<ScrollingCaptureSession> makeSession(const ScrollingCaptureSession::Geometry& geometry) override
    {
        // Recorded before the session exists, so the geometry can still be checked after the
        // session has failed.
        sessions.push_back(geometry);
        ScrollingCaptureSession::Environment environment;
        // The environment holds plain pointers to members of this object, so the services have to
        // outlive each session made here. The tests declare the services before the flow for the
        // same reason: locals are destroyed in reverse order.
        environment.screens = &noDisplays;
        environment.pointer = &noPointer;
        // Returns at once, so no test waits for real time to pass.
        environment.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        environment.screenForDisplay = [](std::uint32_t) -> QScreen* { return nullptr; };
        return std::make_unique<ScrollingCaptureSession>(geometry, environment, UserDefaults::standard());
    }

    // Claims the four capabilities below while content, images, streams and the window list come
    // back empty or null. A session that fails on it therefore can't blame a capability reported
    // as missing.
    class NoDisplays final : public screen::ScreenSource {
    public:
        screen::ScreenSourceCapabilities capabilities() const override
        {
            return {.displayGrabs = true, .windowGrabs = true, .windowList = true, .exclusion = true};
        }
        QCoro::Task<screen::ShareableContent> shareableContent(bool, bool) override { co_return {}; }
        QCoro::Task<QImage> captureImage(const screen::ContentFilter&, const screen::StreamConfiguration&) override
        {
            co_return QImage();
        }
        std::unique_ptr<screen::ScreenStream> makeStream(const screen::ContentFilter&,
                                                         const screen::StreamConfiguration&,
                                                         screen::ScreenStream::Handlers) override
        {
            return nullptr;
        }
        std::vector<std::uint32_t> onScreenWindowsFrontToBack() override { return {}; }
        std::optional<std::uint32_t> displayID(const QScreen*) override { return std::nullopt; }
    } noDisplays;
    // Reports that it can't synthesize input and ignores warps and wheel clicks, so a test run
    // never moves the real pointer.
    class NoPointer final : public input::PointerInput {
    public:
        bool canSynthesize() override { return false; }
        QPointF location() override { return {}; }
        void warp(QPointF) override {}
        void wheelClick(input::WheelDirection) override {}
    } noPointer;

    // `captureAndSave` passes this to the step. A test that calls `flow.grab` directly hands over
    // its own value instead.
    Frontmost frontmost;
    std::optional<CaptureSelection> selection;
    BrowserPageCapture::Environment pageEnvironment;
    std::vector<SelectionMode> modes;
    std::vector<Frontmost> reactivated;
    std::vector<std::uint32_t> pageCaptures;
    std::vector<ScrollingCaptureSession::Geometry> sessions;
    std::optional<ScrollingGrab> saved;
    QString failure;
    QString alertTitle;
    QStringList toasts;
};

} // namespace

TEST(ScrollingCaptureFlow, GeometryOfAnAreaAndOfTheWindowPartOnItsDisplay)
{
    // 200 × 100 pixels on a display of scale 2: 100 × 50 points.
    const DisplaySnapshot retina = snapshot(QRectF(1920, 0, 1440, 900), 2);
    // The area is in pixels from the display's own corner, so every number is halved at scale 2:
    // 400, 300 becomes 200, 150, and 200 × 100 becomes 100 × 50.
    const auto area = ScrollingCaptureFlow::geometry(
        CaptureSelection::area(AreaSelection{retina, QRect(400, 300, 200, 100)}), frontApplication("firefox"));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->displayID, 3u);
    EXPECT_EQ(area->rect, QRectF(200, 150, 100, 50));
    EXPECT_EQ(area->scaleFactor, 2);
    // The global rectangle adds the display's origin: 200 + 1920 = 2120, while y stays 150 because
    // the display starts at 0.
    EXPECT_EQ(area->globalRect, QRectF(2120, 150, 100, 50));
    // The scroll point is the centre of the global rectangle: 2120 + 50 and 150 + 25.
    EXPECT_EQ(area->scrollPoint, QPointF(2170, 175));
    // An area belongs to no window, so the source is the application that was in front.
    EXPECT_EQ(area->sourceBundleID, QStringLiteral("firefox"));
    EXPECT_EQ(area->sourceProcessID, 900);

    // A window reaching past its display's right edge: only the part on it.
    const DisplaySnapshot plain = snapshot(QRectF(0, 0, 1920, 1080), 1);
    const auto window = ScrollingCaptureFlow::geometry(
        CaptureSelection::window(windowOf(QStringLiteral("org.gnome.TextEditor"), QRectF(1500, 100, 800, 600)), plain),
        frontApplication("firefox"));
    ASSERT_TRUE(window);
    // The window would end at 1500 + 800 = 2300, but the display ends at 1920, which leaves 420
    // points. The height stays whole, since 100 + 600 is well above 1080.
    EXPECT_EQ(window->rect, QRectF(1500, 100, 420, 600));
    // For a window the source is the window's own application, even though Firefox was passed as
    // the one in front.
    EXPECT_EQ(window->sourceBundleID, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(window->sourceProcessID, 500);

    // Less than a point left, or not an area at all: no capture.
    EXPECT_FALSE(ScrollingCaptureFlow::geometry(
        CaptureSelection::window(windowOf(QStringLiteral("x"), QRectF(1919.5, 100, 800, 600)), plain), std::nullopt));
    // One pixel wide but zero high: a single empty side is enough to refuse the area.
    EXPECT_FALSE(
        ScrollingCaptureFlow::geometry(CaptureSelection::area(AreaSelection{plain, QRect(0, 0, 1, 0)}), std::nullopt));
    // A measurement carries text and no rectangle, so there is nothing to capture.
    EXPECT_FALSE(ScrollingCaptureFlow::geometry(CaptureSelection::measurement(QStringLiteral("10 px")), std::nullopt));
    // Without an application in front an area still gets its geometry; only the source is left
    // unset.
    const auto nobody =
        ScrollingCaptureFlow::geometry(CaptureSelection::area(AreaSelection{plain, QRect(0, 0, 10, 10)}), std::nullopt);
    EXPECT_FALSE(nobody->sourceBundleID);
}

TEST(ScrollingCaptureFlow, ANonBrowserWindowForTheWindowTargetIsRefused)
{
    RecordingServices services;
    services.frontmost = frontApplication("org.gnome.Terminal");
    services.selection =
        CaptureSelection::window(windowOf(QStringLiteral("org.gnome.TextEditor"), QRectF(10, 10, 400, 300)),
                                 snapshot(QRectF(0, 0, 1920, 1080), 1));
    ScrollingCaptureFlow flow(services);
    // `run` goes through `captureAndSave`, so the refusal arrives as the alert title and message
    // checked below and doesn't escape as an exception.
    QCoro::waitFor(flow.run(ScrollingCaptureTarget::window));
    EXPECT_EQ(services.modes, std::vector<SelectionMode>{SelectionMode::window});
    EXPECT_EQ(services.alertTitle, QStringLiteral("Scrolling capture works with web browsers"));
    EXPECT_EQ(services.failure,
              QStringLiteral("Pick a Firefox, Chrome, Edge or Brave window, or switch Scrolling "
                             "Capture to Area in Settings."));
    // Asserted, not just expected, because `front()` on an empty vector would be undefined
    // behaviour.
    ASSERT_EQ(services.reactivated.size(), 1u);
    EXPECT_EQ(services.reactivated.front(), services.frontmost);
    // The refusal comes before any session is made, so nothing has been captured that would need
    // discarding.
    EXPECT_TRUE(services.sessions.empty());
    EXPECT_FALSE(services.saved);
}

TEST(ScrollingCaptureFlow, ABrowserWindowIsAWholePageCaptureWhateverTheTarget)
{
    // Both targets must end the same way. Each pass builds new services, so recordings from the
    // first can't leak into the second.
    for (const ScrollingCaptureTarget target : {ScrollingCaptureTarget::window, ScrollingCaptureTarget::area}) {
        RecordingServices services;
        services.frontmost = frontApplication("org.gnome.Terminal");
        services.pageEnvironment.raise = [](const WindowTarget&) {};
        services.pageEnvironment.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        // Every script call reports a missing authorization. That ends the page capture early with
        // a known error, whose advice must come out unchanged as the failure message.
        services.pageEnvironment.pageScripts = [](QString, std::optional<QString>, BrowserScripting::Parameters,
                                                  std::optional<qint64>) -> QCoro::Task<BrowserScripting::Result> {
            co_return BrowserScripting::Failure::notAuthorized();
        };
        services.selection = CaptureSelection::window(windowOf(QStringLiteral("chromium"), QRectF(10, 10, 400, 300)),
                                                      snapshot(QRectF(0, 0, 1920, 1080), 1));
        ScrollingCaptureFlow flow(services);
        QCoro::waitFor(flow.run(target));
        // 77 is the ID given by `windowOf`: the picked window itself reaches the page capture,
        // exactly once.
        EXPECT_EQ(services.pageCaptures, std::vector<std::uint32_t>{77});
        EXPECT_TRUE(services.sessions.empty());
        // The page capture brings the browser forward: nothing is given back.
        EXPECT_TRUE(services.reactivated.empty());
        EXPECT_EQ(services.failure, BrowserPageExpander::notAuthorizedAdvice());
    }
}

TEST(ScrollingCaptureFlow, AnAreaOrANonBrowserWindowForTheAreaTargetIsAnAreaSession)
{
    RecordingServices services;
    services.frontmost = frontApplication("org.gnome.Terminal");
    services.selection =
        CaptureSelection::window(windowOf(QStringLiteral("org.gnome.TextEditor"), QRectF(10, 20, 400, 300)),
                                 snapshot(QRectF(0, 0, 1920, 1080), 1));
    ScrollingCaptureFlow flow(services);
    // Called directly, `grab` has no `captureAndSave` around it, so the failure of the session
    // without displays surfaces here as an exception.
    EXPECT_THROW(test::await(flow.grab(services.frontmost, ScrollingCaptureTarget::area)), CaptureError);
    // The selector is asked for an area, yet its answer may still be a window, as it is here.
    EXPECT_EQ(services.modes, std::vector<SelectionMode>{SelectionMode::area});
    ASSERT_EQ(services.sessions.size(), 1u);
    // The window lies wholly on a display at the origin with scale 1, so the rectangle equals its
    // frame.
    EXPECT_EQ(services.sessions.front().rect, QRectF(10, 20, 400, 300));
    // The application in front gets the keyboard back once, although the session then fails.
    EXPECT_EQ(services.reactivated.size(), 1u);

    // Cancelled in the selector: nothing, and the keyboard goes back.
    RecordingServices cancelled;
    ScrollingCaptureFlow again(cancelled);
    // `selection` was never set, so the selector returns nothing and `grab` ends with an empty
    // result, not an error.
    EXPECT_FALSE(test::await(again.grab(std::nullopt, ScrollingCaptureTarget::area)));
    EXPECT_EQ(cancelled.reactivated.size(), 1u);
    EXPECT_TRUE(cancelled.sessions.empty());
}
