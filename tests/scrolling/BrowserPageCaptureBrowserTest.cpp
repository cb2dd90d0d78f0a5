// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-page capture of a long page in a real Chromium through our
// extension: the page's full height in one image with its fixed header once
// and its bands in order, the page scrolled back to where the user had it
// (after success, Esc and a failure), and a text area grown for the capture
// and put back after. Through the running app as well: its scrolling-capture
// link and a click on the browser window save the page as one picture.
#include "scrolling/BrowserPageCapture.h"
#include "scrolling/ScrollingCaptureSession.h"

#include "capture/ScreenshotService.h"
#include "platform/browser/BrowserBridge.h"
#include "platform/screen/ScreenSource.h"

#include "platform/workspace/Workspace.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/Await.h"
#include "support/BrowserScriptingPrinting.h"
#include "support/BrowserTestSession.h"
#include "support/TestServices.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Serves test pages from a local server to a real Chromium, captures them through the extension,
// and compares the picture and the page's state afterwards with what the page is known to hold.
// The bands' positions and colours follow from these constants, so the expected colour of a
// picture row can be computed from its position. The fixture listens on the process-wide bridge
// before a browser starts, and start() waits for the extension to connect before a test runs
// scripts in the page. The test of the running app closes that bridge first and lets the app's own
// take the connection.
constexpr int bandCount = 24;
constexpr int bandHeight = 500; // 24 bands: 12,000 CSS pixels
constexpr int headerHeight = 60;

// 15 degrees of hue a band spread 24 bands over the whole circle, 0 to 345, without a repeat.
// Neighbours differ by about 36 levels in one channel, far more than the tolerance of 3 used on
// the rows, so a band out of place or a seam shows.
QColor bandColour(int band)
{
    return QColor::fromHsl(band * 15, 178, 153);
}

// The header is fixed and so covers the first 60 pixels of band 1 at the top and moves along with
// the view while scrolling; a plain stitch of frames would repeat it. The title is what start()
// waits for.
QByteArray longPage()
{
    QByteArray html = "<!doctype html><title>Long</title><style>"
                      "body{margin:0}"
                      "header{position:fixed;top:0;left:0;right:0;height:60px;background:#1e2633;color:#fff;"
                      "font:28px sans-serif}"
                      ".band{height:500px;font:140px sans-serif;color:rgba(0,0,0,.45);text-align:center}"
                      "</style><header>Fixed header</header>";
    for (int band = 0; band < bandCount; ++band)
        html += QStringLiteral("<div class=band style=\"background:%1\">%2</div>")
                    .arg(bandColour(band).name())
                    .arg(band + 1)
                    .toUtf8();
    return html;
}

// 50 lines of 18 pixels need about 900 pixels in a box of 200, so expanding it makes the page
// roughly 700 taller. The padding above and below makes the page longer than the window even
// before that.
QByteArray notesPage()
{
    QByteArray lines;
    for (int line = 1; line <= 50; ++line)
        lines += "Line " + QByteArray::number(line) + " of the notes\n";
    return "<!doctype html><title>Notes</title><style>body{margin:0;font:14px/18px monospace}"
           ".pad{height:900px;background:#dde3ee}</style>"
           "<div class=pad></div><textarea style=\"display:block;height:200px;width:420px;font:14px/18px monospace\">"
        + lines + "</textarea><div class=pad></div>";
}

// Each channel has to be within the tolerance by itself, so a large error in one cannot be
// averaged away by the other two.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The long page in one picture of `scale` pixels per CSS pixel: its full
// height, the header once at the top, and below it every row in its band's
// colour, with no seam where two frames meet.
void expectTheLongPage(const QImage& image, double scale)
{
    EXPECT_NEAR(image.height(), 12000 * scale, 1);
    // Away from the header's title and the bands' numbers.
    const int x = image.width() - int(20 * scale);
    const QColor header(0x1e, 0x26, 0x33);
    EXPECT_TRUE(near(image.pixelColor(x, int(20 * scale)), header));
    // Counted over the whole height rather than just the top, so a header repeated further down
    // adds to the total. At a scale of 1 the count may be 58 to 62.
    int headerRows = 0;
    for (int y = 0; y < image.height(); ++y)
        headerRows += near(image.pixelColor(x, y), header, 6);
    EXPECT_NEAR(headerRows, headerHeight * scale, 2);
    int wrongRows = 0;
    for (int y = int(headerHeight * scale); y < image.height(); ++y) {
        // The picture row goes back to CSS pixels before the division: at a scale of 2, row 1500
        // is CSS pixel 750, in the second band. The limit covers the one extra row that the height
        // check tolerates, which would otherwise give band 24.
        const int band = std::min(int(y / scale) / bandHeight, bandCount - 1);
        // The colour is tested first, so the counter goes up for wrong rows alone. All of them are
        // counted but just five are printed, as a misplaced frame could spoil hundreds.
        if (!near(image.pixelColor(x, y), bandColour(band), 3) && ++wrongRows <= 5)
            ADD_FAILURE() << "row " << y << " of band " << band + 1 << ": "
                          << qPrintable(image.pixelColor(x, y).name());
    }
    EXPECT_EQ(wrongRows, 0);
}

// The shared screen, refusing grabs from the `failFrom`th on.
class FailingScreen final : public screen::ScreenSource {
public:
    screen::ScreenSourceCapabilities capabilities() const override
    {
        return {.displayGrabs = true, .windowGrabs = true, .windowList = true, .exclusion = true};
    }
    QCoro::Task<screen::ShareableContent> shareableContent(bool desktop, bool onScreen) override
    {
        screen::ShareableContent content = co_await test::sessionScreen().shareableContent(desktop, onScreen);
        co_return content;
    }
    QCoro::Task<QImage> captureImage(const screen::ContentFilter& filter,
                                     const screen::StreamConfiguration& configuration) override
    {
        // Counted before the check, so refused grabs count too: with failFrom at 3, two grabs
        // succeed and the third throws. The exception is held in the task and comes out where the
        // caller awaits it.
        if (++grabs >= failFrom)
            throw screen::ScreenSourceError(screen::ScreenSourceError::Kind::failed,
                                            QStringLiteral("The X server refused the screen grab."));
        QImage image = co_await test::sessionScreen().captureImage(filter, configuration);
        // Runs after the picture is taken but before the capture receives it, so a test can act in
        // the middle of a run. The counter already includes this grab.
        if (onGrab)
            onGrab();
        co_return image;
    }
    // Hands out no stream; pictures come through captureImage alone, where they are counted and
    // can be refused.
    std::unique_ptr<screen::ScreenStream> makeStream(const screen::ContentFilter&, const screen::StreamConfiguration&,
                                                     screen::ScreenStream::Handlers) override
    {
        return nullptr;
    }
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override
    {
        return test::sessionScreen().onScreenWindowsFrontToBack();
    }
    std::optional<std::uint32_t> displayID(const QScreen* screen) override
    {
        return test::sessionScreen().displayID(screen);
    }
    int grabs = 0;
    // High enough that a screen left at its default refuses nothing and just counts and reports
    // its grabs.
    int failFrom = 1000000;
    std::function<void()> onGrab;
};

class BrowserPageCaptureBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests press keys and move windows with xdotool and read window geometry from the X
        // server, so another platform plugin cannot run them.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_server.addPage(QStringLiteral("/long"), longPage());
        m_server.addPage(QStringLiteral("/notes"), notesPage());
        ASSERT_TRUE(BrowserBridge::shared().listen());
    }
    void TearDown() override
    {
        // The browser goes first, while the bridge its extension is connected to is still open.
        m_chromium.reset();
        BrowserBridge::shared().close();
    }

    // Chromium showing `path` in a 900 × 760 window with our extension
    // connected (to this process's bridge unless the app's is meant); the
    // window as the capture gets it.
    enum class Bridge { thisProcess, app };
    // Gives nothing if the browser does not start, its window does not appear or the extension
    // does not connect in time, so callers assert the result before using it. The browser belongs
    // to the fixture and runs until TearDown or the next start.
    std::optional<WindowTarget> start(const QString& path, const QString& title, Bridge bridge = Bridge::thisProcess)
    {
        m_chromium = std::make_unique<test::ChromiumSession>();
        if (!m_chromium->start(m_server.url(path)))
            return std::nullopt;
        std::optional<WindowTarget> window = m_chromium->waitForWindow(title, 60s);
        if (!window)
            return std::nullopt;
        const QString id = QString::number(window->windowID);
        test::xdotool({QStringLiteral("windowsize"), id, QStringLiteral("900"), QStringLiteral("760")});
        test::xdotool({QStringLiteral("windowmove"), id, QStringLiteral("40"), QStringLiteral("40")});
        // Resizing goes through the X server and takes effect some time after xdotool returns, so
        // the geometry is polled.
        test::waitUntil(
            [&] {
                const std::optional<QRect> frame = m_windows.rootGeometry(window->windowID);
                return frame && frame->width() == 900;
            },
            20s);
        // For the app's bridge there is nothing to ask in this process, so the wait is skipped;
        // the caller then has to look for the connection in the app's log.
        const bool connected =
            bridge == Bridge::app
            || test::waitUntil(
                [&] {
                    return BrowserBridge::shared().connectionFor(*window->bundleID, *window->processID).has_value();
                },
                60s);
        if (!connected)
            return std::nullopt;
        // Read again from the server, because the frame found with the window dates from before
        // the resize and the move.
        window->frame = QRectF(m_windows.rootGeometry(window->windowID).value_or(QRect()));
        test::processEventsFor(1s);
        return window;
    }

    // Runs one of the extension's named scripts in the page and waits for it, processing events
    // meanwhile. A failed script is recorded as a test failure and gives a JSON null; text that is
    // not JSON gives a discarded value rather than an exception.
    json page(const WindowTarget& window, const QString& script, BrowserScripting::Parameters parameters = {})
    {
        const BrowserScripting::Result result =
            QCoro::waitFor(BrowserScripting::run(script, window.bundleID, std::move(parameters), window.processID));
        if (!std::holds_alternative<QString>(result)) {
            ADD_FAILURE() << qPrintable(script)
                          << " failed: " << qPrintable(std::get<BrowserScripting::Failure>(result).text);
            return nullptr;
        }
        return json::parse(std::get<QString>(result).toStdString(), nullptr, false);
    }

    // The fallback of -1 is no possible scroll position, so a reply without the key cannot match
    // an expected one.
    double scrollTop(const WindowTarget& window)
    {
        return page(window, QStringLiteral("page-inspect")).value("scrollTop", -1.0);
    }

    void scrollTo(const WindowTarget& window, int top)
    {
        page(window, QStringLiteral("page-scroll-to"), {{QStringLiteral("TOP"), QString::number(top)}});
    }

    // Declared before the server, the window lookup and the browser, so it is set up ahead of them
    // and destroyed after them.
    test::PrivateRuntimeFolder m_runtime;
    test::PageServer m_server;
    test::X11Windows m_windows;
    std::unique_ptr<test::ChromiumSession> m_chromium;
};

// The app's page capture on this session: its screen, and the window
// brought forward through its window manager.
BrowserPageCapture::Environment sessionPageEnvironment()
{
    // Holds a plain pointer to the screen. Tests that put their own in its place keep that screen
    // in scope until the run is over.
    BrowserPageCapture::Environment environment;
    environment.screens = &test::sessionScreen();
    // The process is copied over only when the target has one; the window ID is passed in either
    // case.
    environment.raise = [](const WindowTarget& target) {
        workspace::RunningApplication application;
        application.windowID = target.windowID;
        if (target.processID)
            application.processID = *target.processID;
        application.bundleIdentifier = target.bundleID;
        test::sessionWorkspace().activate(application);
    };
    return environment;
}

} // namespace

TEST_F(BrowserPageCaptureBrowserTest, ALongPageInOneImageThenWhereTheUserHadIt)
{
    const std::optional<WindowTarget> window = start(QStringLiteral("/long"), QStringLiteral("Long"));
    ASSERT_TRUE(window);
    // A position away from the top, confirmed before the capture: a run that simply left the page
    // at the top or the bottom would fail the check at the end.
    scrollTo(*window, 3000);
    ASSERT_EQ(scrollTop(*window), 3000);

    const auto capture = BrowserPageCapture::make(*window, sessionPageEnvironment(), UserDefaults::standard());
    ASSERT_TRUE(capture);
    const BrowserPageCapture::Result result = test::await(capture->run());
    ASSERT_TRUE(result.image);
    test::saveArtifact(*result.image, QStringLiteral("scrolling-browser-long-page"));
    expectTheLongPage(*result.image, result.scale);
    EXPECT_EQ(scrollTop(*window), 3000);
    EXPECT_FALSE(capture->panel());
}

TEST_F(BrowserPageCaptureBrowserTest, EscAndAFailureLeaveThePageWhereItWas)
{
    const std::optional<WindowTarget> window = start(QStringLiteral("/long"), QStringLiteral("Long"));
    ASSERT_TRUE(window);

    // Esc, pressed as the user would, once the first frames are in.
    scrollTo(*window, 2000);
    FailingScreen escaping;
    // The key is sent from the event loop, not from inside the grab, so the second picture is
    // delivered first. The comparison is for equality, so later grabs do not press it again.
    escaping.onGrab = [&] {
        if (escaping.grabs == 2)
            QTimer::singleShot(0, [] { test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}); });
    };
    BrowserPageCapture::Environment environment = sessionPageEnvironment();
    environment.screens = &escaping;
    const auto cancelled = BrowserPageCapture::make(*window, environment, UserDefaults::standard());
    // Cancelling is an ordinary result without a picture, unlike the refused grab below, which
    // comes out of run() as an exception. The page is put back in both cases.
    const BrowserPageCapture::Result result = test::await(cancelled->run());
    EXPECT_FALSE(result.image);
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_LT(escaping.grabs, 24);
    EXPECT_EQ(scrollTop(*window), 2000);

    // The screen refuses the third grab.
    scrollTo(*window, 4500);
    // The new position differs from the 2000 left by the first half, so this check cannot pass on
    // what that run restored.
    FailingScreen failing;
    failing.failFrom = 3;
    environment.screens = &failing;
    const auto failed = BrowserPageCapture::make(*window, environment, UserDefaults::standard());
    EXPECT_THROW(test::await(failed->run()), screen::ScreenSourceError);
    EXPECT_EQ(scrollTop(*window), 4500);
    // The header is shown again: nothing stays hidden.
    EXPECT_EQ(QCoro::waitFor(
                  BrowserScripting::run(QStringLiteral("page-hide-fixed"), window->bundleID, {}, window->processID)),
              BrowserScripting::Result(QStringLiteral("1")));
    // Undoes the hiding that the check above has just done itself, so the header does not stay
    // hidden.
    page(*window, QStringLiteral("page-restore"),
         {{QStringLiteral("TOP"), QStringLiteral("0")}, {QStringLiteral("LEFT"), QStringLiteral("null")}});
}

TEST_F(BrowserPageCaptureBrowserTest, ATextAreaIsGrownForTheCaptureAndPutBackAfter)
{
    const std::optional<WindowTarget> window = start(QStringLiteral("/notes"), QStringLiteral("Notes"));
    ASSERT_TRUE(window);
    const double plain = page(*window, QStringLiteral("page-inspect")).value("scrollHeight", 0.0);
    // Expands the box by hand to learn how tall the page becomes, the height the picture must have
    // later. The reply is the number of boxes expanded, and the page has one.
    ASSERT_EQ(QCoro::waitFor(BrowserScripting::run(QStringLiteral("expand-scroll-boxes"), window->bundleID, {},
                                                   window->processID)),
              BrowserScripting::Result(QStringLiteral("1")));
    const double grown = page(*window, QStringLiteral("page-inspect")).value("scrollHeight", 0.0);
    // Put back before the capture, which therefore has to expand the box itself to reach the
    // measured height.
    QCoro::waitFor(
        BrowserScripting::run(QStringLiteral("restore-scroll-boxes"), window->bundleID, {}, window->processID));
    // The growth should be near 700; asking for 600 leaves room for the box's own padding and
    // borders. Without this difference the height check below would prove nothing.
    ASSERT_GT(grown, plain + 600) << "50 lines need far more than 200 pixels";

    // Whole page: the text area at its full height in the image.
    const auto capture = BrowserPageCapture::make(*window, sessionPageEnvironment(), UserDefaults::standard());
    const BrowserPageCapture::Result result = test::await(capture->run());
    ASSERT_TRUE(result.image);
    test::saveArtifact(*result.image, QStringLiteral("scrolling-browser-textarea"));
    EXPECT_NEAR(result.image->height(), grown * result.scale, 1);
    EXPECT_EQ(page(*window, QStringLiteral("page-inspect")).value("scrollHeight", 0.0), plain);

    // An area session over the window: the notice, and the box put back.
    ScrollingCaptureSession::Geometry geometry;
    QScreen* screen = QGuiApplication::primaryScreen();
    geometry.displayID = ScreenLookup(test::sessionScreen()).displayID(screen).value_or(0);
    // Leaves out the top 200 pixels of the window. The area is kept twice, in global coordinates
    // and relative to the screen's corner; the two are equal when the screen starts at the origin.
    geometry.globalRect = window->frame.adjusted(0, 200, 0, 0);
    geometry.rect = geometry.globalRect.translated(-QPointF(screen->geometry().topLeft()));
    geometry.scrollPoint = geometry.globalRect.center();
    geometry.sourceBundleID = window->bundleID;
    geometry.sourceProcessID = *window->processID;
    FailingScreen watching;
    ScrollingCaptureSession::Environment environment;
    environment.screens = &watching;
    ScrollingCaptureSession session(geometry, environment, UserDefaults::standard());
    std::optional<QString> notice;
    // The notice is read at each grab, while the session is running, and the last value is kept
    // for the check afterwards. The second grab ends the session, and passing true keeps the
    // picture.
    watching.onGrab = [&] {
        notice = session.status().notice();
        if (watching.grabs == 2)
            session.finish(true);
    };
    const std::optional<QImage> stitched = test::await(session.run());
    EXPECT_TRUE(stitched);
    EXPECT_EQ(notice, QStringLiteral("Expanded 1 text box."));
    EXPECT_EQ(page(*window, QStringLiteral("page-inspect")).value("scrollHeight", 0.0), plain);
}

TEST_F(BrowserPageCaptureBrowserTest, TheAppsScrollingCaptureLinkSavesTheWholePageAsOnePicture)
{
    // The extension meets the app's bridge, not this test's.
    BrowserBridge::shared().close();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // Written before the app starts, so it finds the settings at launch: onboarding already
        // done, pictures going to the temporary folder, and no stored capture target. The block
        // ends this object's life before the app runs.
        UserDefaults defaults(UserDefaults::standardFilePath());
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
        defaults.setString(SettingsKey::saveDirectory, folder.path());
        defaults.remove(SettingsKey::scrollingCaptureTarget);
    }
    // Runs even when an assertion leaves the test early. Being declared between the folder and the
    // app, it acts after the app object is gone and before the folder is deleted.
    const auto restore =
        qScopeGuard([] { UserDefaults(UserDefaults::standardFilePath()).remove(SettingsKey::saveDirectory); });
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    const std::optional<WindowTarget> window = start(QStringLiteral("/long"), QStringLiteral("Long"), Bridge::app);
    ASSERT_TRUE(window);
    // Stands in for the connection check that start() skips for the app's bridge. The process
    // number ties the log line to this browser.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("(process %1) connected through host").arg(m_chromium->processId()), 60s))
        << app.log().toStdString();

    // The link, then a click on the browser window in the overlay.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://scrolling")}));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The overlay is recognised as a visible window of the app's class that covers exactly the
    // primary screen, which tells it from the app's smaller windows.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const std::uint32_t shown : m_windows.withClass("stillwick-app")) {
                if (m_windows.isViewable(shown) && m_windows.rootGeometry(shown) == screen)
                    return true;
            }
            return false;
        },
        10s))
        << "no overlay after the scrolling-capture link\n"
        << app.log().toStdString();
    test::processEventsFor(300ms);
    const QPoint middle = window->frame.toRect().center();
    // Two moves, the first 20 pixels off, so the overlay sees the pointer move over the window
    // before the click even if it was already resting in the middle.
    ASSERT_EQ(test::xdotool(
                  {QStringLiteral("mousemove"), QString::number(middle.x() - 20), QString::number(middle.y() - 20)}),
              0);
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())}),
              0);
    ASSERT_EQ(test::xdotool({QStringLiteral("click"), QStringLiteral("1")}), 0);

    QStringList saved;
    // The folder is listed afresh on each poll, and the listing that ends the wait stays in saved
    // for the checks below. The long limit covers the entire capture, which runs in the app
    // meanwhile.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !(saved = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files)).isEmpty(); },
        120s))
        << "no picture was saved\n"
        << app.log().toStdString();
    // More than one file would mean the page was saved in pieces.
    ASSERT_EQ(saved.size(), 1);
    const QString file = folder.filePath(saved.front());
    const QImage image = QImageReader(file).read();
    test::saveArtifact(image, QStringLiteral("scrolling-browser-through-the-app"));
    // This server's screen has one pixel per CSS pixel.
    expectTheLongPage(image, QGuiApplication::primaryScreen()->devicePixelRatio());

    QFile history(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/local.stillwick.Stillwick/history.json"));
    // The app writes this file from its own process and may do so after the picture appears, so
    // each poll opens and reads it anew. The entry is found by the picture's encoded file URL, not
    // by its plain path.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            if (!history.open(QIODevice::ReadOnly))
                return false;
            const QByteArray entries = history.readAll();
            history.close();
            return entries.contains(QUrl::fromLocalFile(file).toEncoded());
        },
        10s))
        << "the picture is not in the history";
}
