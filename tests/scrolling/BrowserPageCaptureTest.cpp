// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-page capture against a simulated browser: its page scripts answer as
// our extension does, and its window shows the viewport at the bottom, under
// the browser's own bars.
#include "scrolling/BrowserPageCapture.h"

#include "capture/CaptureError.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/Await.h"
#include "support/FakeHotKeyBackend.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
using Frame = BrowserPageComposer::Frame;

namespace {

// Runs the whole-page capture from start to finish without a real browser or screen, and checks
// frame composition, reply decoding, cropping and error texts on their own. One SimulatedBrowser
// holds the page state: the capture's scripts reach it through run(), which moves the scroll
// position and hides the header, and the screen source draws window() from the same state, so a
// grab shows what the last script left behind. The fixture wires both into a BrowserPageCapture,
// along with a sleep that doesn't wait and a key backend that tests can press. The tests then
// compare the image, the requests and the restored page.
QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A page of numbered colour bands under a fixed header, in a browser window
// with 90 pixels of bars above the viewport.
struct SimulatedBrowser {
    static constexpr int barHeight = 90;
    int pageHeight = 3000;
    int clientHeight = 800;
    int width = 900;
    // A page wider than the viewport, scrolled sideways, when set; its cells
    // change colour along both axes, so that a frame placed a few pixels off
    // in either direction shows.
    int pageWidth = 0;
    double scrollTop = 0;
    double scrollLeft = 0;
    bool fixedHidden = false;
    // Only empties the screen source's window list. The scripts go on answering, so a capture can
    // still inspect the page before it finds that the window is gone.
    bool closed = false;
    QString kind = QStringLiteral("document");
    std::optional<QString> inspectReply;
    std::optional<BrowserScripting::Failure> failScript; // the script named in failingScript
    QString failingScript;
    // How many calls of failingScript go through before it fails. run() records a call before it
    // compares, so 0 fails the first call and 2 fails the third.
    int failAfterCalls = 0;
    QStringList calls;
    std::vector<BrowserScripting::Parameters> restores;
    // Positions as they were asked for, before clamping, in either direction. The last one may lie
    // past the end: 2720 is recorded although a 3000-row page stops at 2200.
    std::vector<QString> scrollTargets;

    // Integer division gives 250 rows the same colour, and each band moves the hue on by 37
    // degrees: row 260 has hue 37, row 2600 has 370 % 360 = 10. No hue repeats among the 12 bands
    // of the default page, so a band in the wrong place can't pass for the right one.
    static QColor band(int y) { return QColor::fromHsv((y / 250) * 37 % 360, 120, 230).toRgb(); }
    // Cells are 60 columns by 40 rows. The one at (130, 85) is column 2, row 2: hue 2 × 37 + 2 ×
    // 71 = 216, saturation 90 + 2 × 50 = 190.
    static QColor cell(int x, int y)
    {
        return QColor::fromHsv(((x / 60) * 37 + (y / 40) * 71) % 360, 90 + (y / 40) % 3 * 50, 230).toRgb();
    }

    bool sideways() const { return pageWidth > 0; }

    QImage page() const
    {
        const int pageWide = sideways() ? pageWidth : width;
        QImage image(pageWide, pageHeight, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < pageHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const QRgb colour = band(y).rgb();
            for (int x = 0; x < pageWide; ++x)
                row[x] = sideways() ? cell(x, y).rgb() : colour;
        }
        return image;
    }

    QImage window() const
    {
        QImage image(width, barHeight + clientHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x30, 0x30, 0x30));
        QPainter painter(&image);
        // Only the part of the page at the scroll position lands under the bars: at scrollTop 680,
        // page row 680 is drawn at window row 90. The header goes over it afterwards, at the same
        // window rows wherever the page is scrolled.
        painter.drawImage(QPoint(0, barHeight), page(), QRect(int(scrollLeft), int(scrollTop), width, clientHeight));
        if (!fixedHidden)
            painter.fillRect(0, barHeight, width, 50, Qt::black);
        return image;
    }

    // Answers a page script by name and changes the shared state as the page would. The planned
    // failure is tested before the script takes effect, so a refused scroll leaves the page where
    // it was. A name without a branch gets 0, and expand-scroll-boxes and restore-scroll-boxes end
    // there.
    BrowserScripting::Result run(const QString& name, const BrowserScripting::Parameters& parameters)
    {
        calls.append(name);
        if (failScript && name == failingScript && calls.count(name) > failAfterCalls)
            return *failScript;
        if (name == QLatin1String("page-inspect")) {
            if (inspectReply)
                return *inspectReply;
            nlohmann::json metrics{{"kind", kind.toStdString()},
                                   {"dpr", 1},
                                   {"innerWidth", width},
                                   {"innerHeight", clientHeight},
                                   {"scrollTop", scrollTop},
                                   {"scrollHeight", pageHeight},
                                   {"clientHeight", clientHeight},
                                   {"rect", {{"x", 0}, {"y", 0}, {"width", width}, {"height", clientHeight}}}};
            return QString::fromStdString(metrics.dump());
        }
        if (name == QLatin1String("page-scroll-to")) {
            scrollTargets.push_back(parameters.value(QStringLiteral("TOP")));
            // Stops at the end of the page: with 3000 rows and a viewport of 800 the highest
            // position is 2200, so a request for 2720 lands there. The reply carries the position
            // reached, and the capture has to place its frame by that. The page must be at least
            // as high as the viewport, because std::clamp needs its lower bound not to exceed the
            // upper one.
            scrollTop =
                std::clamp(parameters.value(QStringLiteral("TOP")).toDouble(), 0.0, double(pageHeight - clientHeight));
            return QString::fromStdString(
                nlohmann::json{{"scrollTop", scrollTop}, {"scrollHeight", pageHeight}}.dump());
        }
        if (name == QLatin1String("page-inspect-horizontal")) {
            nlohmann::json metrics{{"kind", kind.toStdString()},
                                   {"dpr", 1},
                                   {"innerWidth", width},
                                   {"innerHeight", clientHeight},
                                   {"scrollLeft", scrollLeft},
                                   {"scrollWidth", pageWidth},
                                   {"clientWidth", width},
                                   {"rect", {{"x", 0}, {"y", 0}, {"width", width}, {"height", clientHeight}}}};
            return QString::fromStdString(metrics.dump());
        }
        if (name == QLatin1String("page-scroll-left")) {
            scrollTargets.push_back(parameters.value(QStringLiteral("LEFT")));
            // pageWidth must be set before a sideways scroll. At its default of 0 the upper bound
            // would be -900, and std::clamp has no defined result for that.
            scrollLeft =
                std::clamp(parameters.value(QStringLiteral("LEFT")).toDouble(), 0.0, double(pageWidth - width));
            return QString::fromStdString(
                nlohmann::json{{"scrollLeft", scrollLeft}, {"scrollWidth", pageWidth}}.dump());
        }
        if (name == QLatin1String("page-hide-fixed")) {
            fixedHidden = true;
            return QStringLiteral("1");
        }
        if (name == QLatin1String("page-restore")) {
            restores.push_back(parameters);
            fixedHidden = false;
            scrollTop = parameters.value(QStringLiteral("TOP")).toDouble();
            scrollLeft = parameters.value(QStringLiteral("LEFT")).toDouble();
            return QStringLiteral("restored");
        }
        return QStringLiteral("0");
    }
};

// The desktop as the capture sees it: a single window, number 42, drawn from the browser's current
// state. It holds a reference, so the browser must outlive it and can be given new contents in
// place between runs.
class SimulatedWindowScreen final : public screen::ScreenSource {
public:
    screen::ScreenSourceCapabilities capabilities() const override
    {
        return {.displayGrabs = true, .windowGrabs = true, .windowList = true, .exclusion = true};
    }
    explicit SimulatedWindowScreen(SimulatedBrowser& browser) : m_browser(browser) {}

    QCoro::Task<screen::ShareableContent> shareableContent(bool, bool) override
    {
        screen::ShareableContent content;
        if (!m_browser.closed) {
            screen::ShareableWindow window;
            window.windowID = 42;
            window.frame = QRectF(100, 100, m_browser.width, SimulatedBrowser::barHeight + m_browser.clientHeight);
            window.isOnScreen = true;
            content.windows.push_back(window);
        }
        co_return content;
    }
    QCoro::Task<QImage> captureImage(const screen::ContentFilter& filter,
                                     const screen::StreamConfiguration& configuration) override
    {
        // EXPECT and not ASSERT, because ASSERT contains a plain return statement, which a
        // coroutine may not have.
        EXPECT_TRUE(filter.isWindow());
        EXPECT_TRUE(configuration.ignoreShadowsSingleWindow);
        ++grabs;
        // The hook runs before the window is drawn, so a change it makes to the browser shows in
        // this very grab. Grabs are counted from 1.
        if (onGrab)
            onGrab(grabs);
        QImage image = m_browser.window();
        // The size asked for must be that of the window as it is now, bars included: 900 × 890 by
        // default, but 900 × 1027 with a 937-row viewport, although the picked target still says
        // 890.
        EXPECT_EQ(image.size(), QSize(configuration.width, configuration.height));
        co_return image;
    }
    std::unique_ptr<screen::ScreenStream> makeStream(const screen::ContentFilter&, const screen::StreamConfiguration&,
                                                     screen::ScreenStream::Handlers) override
    {
        return nullptr;
    }
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override { return {}; }
    std::optional<std::uint32_t> displayID(const QScreen*) override { return std::nullopt; }

    int grabs = 0;
    std::function<void(int)> onGrab;

private:
    SimulatedBrowser& m_browser;
};

class BrowserPageCaptureTest : public ::testing::Test {
protected:
    BrowserPageCaptureTest() : m_screen(m_browser)
    {
        auto backend = std::make_unique<test::FakeHotKeyBackend>();
        // Taken before the move, which leaves backend empty. m_hotKeys owns the object from then
        // on, so this pointer is good only as long as m_hotKeys is.
        m_keys = backend.get();
        m_hotKeys = std::make_unique<HotKeyCenter>(std::move(backend));
        m_window.windowID = 42;
        m_window.frame = QRectF(100, 100, 900, 890);
        m_window.bundleID = QStringLiteral("chromium");
        m_window.processID = 4242;
    }

    // Replaces what would reach outside the test. The environment points at fixture members, so
    // the capture must not outlive the fixture.
    std::unique_ptr<BrowserPageCapture> make()
    {
        BrowserPageCapture::Environment environment;
        environment.screens = &m_screen;
        environment.hotKeys = m_hotKeys.get();
        // Records the wait and returns at once, so a run takes no real time. onSleep lets a test
        // act in the middle of a run and tell the waits apart by their length.
        environment.sleep = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            m_sleeps.push_back(duration);
            if (onSleep)
                onSleep(duration);
            co_return;
        };
        environment.pageScripts = [this](QString name, std::optional<QString>, BrowserScripting::Parameters parameters,
                                         std::optional<qint64> process) -> QCoro::Task<BrowserScripting::Result> {
            EXPECT_EQ(process, 4242);
            co_return m_browser.run(name, parameters);
        };
        environment.raise = [this](const WindowTarget& window) { m_raised.push_back(window.windowID); };
        return BrowserPageCapture::make(m_window, environment, m_defaults);
    }

    // Must stay above m_defaults, whose initializer asks it for a path. The same goes for
    // m_browser and m_screen below, which keeps a reference to it: members are made in this order
    // and destroyed in reverse.
    QTemporaryDir m_folder;
    UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    SimulatedBrowser m_browser;
    SimulatedWindowScreen m_screen;
    test::FakeHotKeyBackend* m_keys = nullptr;
    std::unique_ptr<HotKeyCenter> m_hotKeys;
    WindowTarget m_window;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::function<void(std::chrono::milliseconds)> onSleep;
    std::vector<std::uint32_t> m_raised;
};

} // namespace

// --- Composition -------------------------------------------------------------------------

TEST(BrowserPageComposer, FramesAreLaidAtTheirScrollPositions)
{
    // One frame: the frame itself.
    const QImage single = filled(1000, 3000, Qt::red);
    const std::optional<QImage> one = BrowserPageComposer::composeVertical({Frame{single, 0}}, 40000, 2);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), single.size());
    EXPECT_EQ(test::meanDifference(*one, single), 0.0);

    // Two frames, the second over the first where they overlap.
    const std::optional<QImage> two = BrowserPageComposer::composeVertical(
        {Frame{filled(1000, 1600, Qt::red), 0}, Frame{filled(1000, 1600, Qt::blue), 680}}, 40000, 2);
    ASSERT_TRUE(two);
    // The scale of 2 applies to the scroll position and not to the frames, which are already in
    // image pixels: 680 × 2 = 1360, and 1360 + 1600 = 2960 rows. Blue begins exactly at row 1360.
    EXPECT_EQ(two->size(), QSize(1000, 2960));
    EXPECT_EQ(two->pixelColor(10, 1359), QColor(Qt::red));
    EXPECT_EQ(two->pixelColor(10, 1360), QColor(Qt::blue));
    EXPECT_EQ(two->pixelColor(10, 2959), QColor(Qt::blue));

    // Halves round away from zero.
    EXPECT_EQ(BrowserPageComposer::composeVertical(
                  {Frame{filled(10, 10, Qt::red), 0}, Frame{filled(10, 10, Qt::blue), 679.5}}, 40000, 1)
                  ->height(),
              690);
    EXPECT_EQ(BrowserPageComposer::composeVertical(
                  {Frame{filled(10, 10, Qt::red), 0}, Frame{filled(10, 10, Qt::blue), 679.4}}, 40000, 1)
                  ->height(),
              689);

    // The cap: a frame starting beyond it is not drawn, one across it is cut.
    std::vector<Frame> many;
    // Without the cap the last frame would run from 29 × 1500 = 43500 to 45500. Frame 26 covers
    // 39000 to 41000 and loses its last 1000 rows; frame 27 would start at 40500 and is left out.
    for (int i = 0; i < 30; ++i)
        many.push_back(Frame{filled(8, 2000, i % 2 ? Qt::green : Qt::yellow), i * 1500.0});
    const std::optional<QImage> capped = BrowserPageComposer::composeVertical(many, 40000, 1);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->height(), 40000);
    EXPECT_EQ(capped->pixelColor(0, 39999), QColor(Qt::yellow)); // frame 26 (39000…) reaches the end

    // Narrower and wider frames: the first's width, clear where none reaches.
    const std::optional<QImage> widths =
        BrowserPageComposer::composeVertical({Frame{filled(100, 50, Qt::red), 0}, Frame{filled(60, 50, Qt::blue), 50},
                                              Frame{filled(150, 50, Qt::green), 100}},
                                             40000, 1);
    EXPECT_EQ(widths->size(), QSize(100, 150));
    // Row 70 belongs to the second frame, which is 60 wide, so column 80 stays clear there.
    EXPECT_EQ(widths->pixelColor(80, 70).alpha(), 0);
    EXPECT_EQ(widths->pixelColor(99, 120), QColor(Qt::green));

    const std::optional<QImage> sideways = BrowserPageComposer::composeHorizontal(
        {Frame{filled(800, 500, Qt::red), 0}, Frame{filled(800, 500, Qt::blue), 600}}, 40000, 1);
    EXPECT_EQ(sideways->size(), QSize(1400, 500));
    EXPECT_EQ(sideways->pixelColor(599, 10), QColor(Qt::red));
    EXPECT_EQ(sideways->pixelColor(600, 10), QColor(Qt::blue));

    EXPECT_FALSE(BrowserPageComposer::composeVertical({}, 40000, 1));
    // A position far beyond what a pixel coordinate can hold gives no image, just as an empty list
    // does, and not an overflowed size.
    EXPECT_FALSE(BrowserPageComposer::composeVertical({Frame{filled(10, 10, Qt::red), 1e300}}, 40000, 1));
}

// Nothing stored and a word with a capital letter both mean vertical, so code that stores the
// setting has to write the lower-case word.
TEST(ScrollDirection, OnlyTheExactWordTurnsItSideways)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    EXPECT_EQ(currentScrollDirection(defaults), ScrollDirection::vertical);
    defaults.setString(SettingsKey::scrollingCaptureDirection, QStringLiteral("Horizontal"));
    EXPECT_EQ(currentScrollDirection(defaults), ScrollDirection::vertical);
    defaults.setString(SettingsKey::scrollingCaptureDirection, QStringLiteral("horizontal"));
    EXPECT_EQ(currentScrollDirection(defaults), ScrollDirection::horizontal);
}

// --- Replies and cuts --------------------------------------------------------------------------

TEST(BrowserPageCapture, RepliesMustHaveTheirFieldsAndSaneNumbers)
{
    const PageMetrics metrics = BrowserPageCapture::decodePageMetrics(QStringLiteral(
        R"({"kind":"element","dpr":2,"innerWidth":800,"innerHeight":600.5,"scrollTop":null,"clientHeight":500,"extra":true,"rect":{"x":1,"y":2,"width":3,"height":4}})"));
    EXPECT_EQ(metrics.kind, QStringLiteral("element"));
    EXPECT_EQ(metrics.innerHeight, 600.5);
    EXPECT_FALSE(metrics.scrollTop);
    EXPECT_EQ(metrics.clientHeight, 500);
    EXPECT_EQ(metrics.rect->height, 4);

    // Text that isn't a JSON object, a missing kind, a number written as a string, a rect without
    // all its sides and a number too large to use must end in the same message, whichever check
    // catches them.
    for (const char* bad : {"", "nonsense", "[]", R"({"dpr":1,"innerWidth":1,"innerHeight":1})",
                            R"({"kind":"document","dpr":"1","innerWidth":1,"innerHeight":1})",
                            R"({"kind":"document","dpr":1,"innerWidth":1,"innerHeight":1,"rect":{"x":1}})",
                            R"({"kind":"document","dpr":1,"innerWidth":1,"innerHeight":1,"clientHeight":1e200})"}) {
        try {
            BrowserPageCapture::decodePageMetrics(QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const UserFacingError& error) {
            EXPECT_EQ(error.title(), QStringLiteral("Scrolling capture failed"));
            EXPECT_EQ(error.message(), QStringLiteral("The page returned something Stillwick didn't expect."));
        }
    }
    EXPECT_EQ(BrowserPageCapture::decodeScrollReply(QStringLiteral(R"({"scrollTop":12.5,"scrollHeight":900})"),
                                                    ScrollDirection::vertical),
              std::make_pair(12.5, 900.0));
    // The direction chooses the field names, so a reply made for a vertical scroll is refused for
    // a horizontal one.
    EXPECT_THROW(BrowserPageCapture::decodeScrollReply(QStringLiteral(R"({"scrollTop":12.5,"scrollHeight":900})"),
                                                       ScrollDirection::horizontal),
                 UserFacingError);
}

// The grab includes the browser's bars but the page knows only its viewport, so the offset comes
// from the difference in size: 800 - 600 = 200 rows at the top, and for Firefox also 1000 - 800 =
// 200 columns at the left. The rect is added to that.
TEST(BrowserPageCapture, ThePageIsCutFromTheBottomOfTheWindow)
{
    PageMetrics metrics;
    metrics.innerWidth = 800;
    metrics.innerHeight = 600;
    metrics.rect = PageMetrics::Rect{0, 0, 785, 600};
    using Family = BrowserScripting::Family;
    EXPECT_EQ(BrowserPageCapture::pageRect(QSize(1000, 800), metrics, 1, Family::chromium), QRect(0, 200, 785, 600));
    // The Firefox family keeps a sidebar on the left: the viewport is at the right.
    EXPECT_EQ(BrowserPageCapture::pageRect(QSize(1000, 800), metrics, 1, Family::firefox), QRect(200, 200, 785, 600));
    // Fractions widen to whole pixels.
    metrics.rect = PageMetrics::Rect{10.25, 0.5, 100.5, 50};
    // At scale 2 the left edge 20.5 goes down to 20 and the right edge 221.5 goes up to 222, which
    // makes 202 columns. The top is 1600 - 1200 + 1 = 401 and the bottom 501.
    EXPECT_EQ(BrowserPageCapture::pageRect(QSize(2000, 1600), metrics, 2, Family::chromium), QRect(20, 401, 202, 100));
    metrics.rect = PageMetrics::Rect{5000, 0, 10, 10};
    EXPECT_TRUE(BrowserPageCapture::pageRect(QSize(1000, 800), metrics, 1, Family::chromium).isEmpty());
    metrics.rect.reset();
    EXPECT_TRUE(BrowserPageCapture::pageRect(QSize(1000, 800), metrics, 1, Family::chromium).isEmpty());
}

TEST(BrowserPageCapture, OnlyBrowsersWindowsCanBeCaptured)
{
    QTemporaryDir folder;
    const UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    WindowTarget window;
    EXPECT_FALSE(BrowserPageCapture::make(window, defaults));
    window.bundleID = QStringLiteral("xterm");
    EXPECT_FALSE(BrowserPageCapture::make(window, defaults));
    window.bundleID = QStringLiteral("firefox-esr");
    const auto capture = BrowserPageCapture::make(window, defaults);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->family(), BrowserScripting::Family::firefox);
    EXPECT_EQ(capture->status().progress(), 0);
    EXPECT_FALSE(capture->isCancelled());
}

// Failures that bring their own text, javaScriptDisabled and failed, pass it on unchanged. The
// other two get a fixed text, and the one for notAuthorized comes from the expander, so both
// places give the same advice.
TEST(BrowserPageCapture, ScriptFailuresReadAsTheUserShouldSeeThem)
{
    using Failure = BrowserScripting::Failure;
    const QString title = QStringLiteral("Stillwick can't scroll this browser window");
    EXPECT_EQ(BrowserPageCapture::scriptingError(Failure::javaScriptDisabled(QStringLiteral("Turn it on."))).message(),
              QStringLiteral("Turn it on."));
    EXPECT_EQ(BrowserPageCapture::scriptingError(Failure::failed(QStringLiteral("boom"))).message(),
              QStringLiteral("boom"));
    EXPECT_EQ(BrowserPageCapture::scriptingError(Failure::unsupportedApp()).message(),
              QStringLiteral("Scrolling capture of a window works with Firefox, Chrome, Edge and Brave."));
    EXPECT_EQ(BrowserPageCapture::scriptingError(Failure::notAuthorized()).message(),
              BrowserPageExpander::notAuthorizedAdvice());
    EXPECT_EQ(BrowserPageCapture::scriptingError(Failure::notAuthorized()).title(), title);
}

// --- Runs ------------------------------------------------------------------------------------------

TEST_F(BrowserPageCaptureTest, TheWholePageOnceThenThePageAsItWas)
{
    m_browser.scrollTop = 1234;
    auto capture = make();
    std::size_t heldKeys = 0;
    // Counted during the grabs, because the key has been given back by the time run() ends.
    m_screen.onGrab = [&](int) { heldKeys = m_keys->grabs.size(); };
    const BrowserPageCapture::Result result = test::await(capture->run());
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.scale, 1.0);
    EXPECT_EQ(result.image->size(), QSize(900, 3000));
    test::saveArtifact(*result.image, QStringLiteral("scrolling-page-simulated"));
    // The fixed header once, at the top; then the bands as the page has them.
    EXPECT_EQ(result.image->pixelColor(10, 10), QColor(Qt::black));
    for (int y = 60; y < 3000; y += 125)
        EXPECT_EQ(result.image->pixelColor(450, y).rgb(), SimulatedBrowser::band(y).rgb()) << y;

    EXPECT_EQ(m_raised, std::vector<std::uint32_t>{42});
    // Steps of 0.85 × 800 = 680. The request for 2720 is clamped to 2200, where 2200 + 800 reaches
    // the page's 3000 rows; the fifth frame then overlaps the fourth by 640 rows, and the run
    // ends.
    EXPECT_EQ(m_browser.scrollTargets,
              (std::vector<QString>{QStringLiteral("0"), QStringLiteral("680"), QStringLiteral("1360"),
                                    QStringLiteral("2040"), QStringLiteral("2720")}));
    EXPECT_EQ(m_screen.grabs, 5);
    EXPECT_EQ(capture->status().progress(), 1.0);
    EXPECT_EQ(heldKeys, 1u);
    EXPECT_TRUE(m_keys->grabs.empty());
    EXPECT_FALSE(capture->panel());
    ASSERT_EQ(m_browser.restores.size(), 1u);
    EXPECT_EQ(m_browser.restores.front().value(QStringLiteral("TOP")), QStringLiteral("1234"));
    EXPECT_EQ(m_browser.restores.front().value(QStringLiteral("LEFT")), QStringLiteral("null"));
    EXPECT_EQ(m_browser.scrollTop, 1234);
    // Boxes are expanded before the page is inspected, so that its height is measured with them
    // open, and they are put back last, after the scroll position.
    EXPECT_EQ(m_browser.calls.front(), QStringLiteral("expand-scroll-boxes"));
    EXPECT_EQ(m_browser.calls.back(), QStringLiteral("restore-scroll-boxes"));
    EXPECT_EQ(m_sleeps.front(), 350ms);
}

// Sideways, the frames lie beside each other: each one keeps all its rows
// and sits exactly where the page was scrolled to.
TEST_F(BrowserPageCaptureTest, ASidewaysPageLinesUpInBothDirections)
{
    m_defaults.setString(SettingsKey::scrollingCaptureDirection, QStringLiteral("horizontal"));
    m_browser.pageWidth = 2500;
    m_browser.scrollLeft = 321;
    auto capture = make();
    const BrowserPageCapture::Result result = test::await(capture->run());
    ASSERT_TRUE(result.image);
    test::saveArtifact(*result.image, QStringLiteral("scrolling-page-sideways-simulated"));
    EXPECT_EQ(result.image->size(), QSize(2500, 800));
    // Steps of 0.85 × 900 = 765. The request for 2295 is clamped to 2500 - 900 = 1600, where the
    // fourth frame reaches the right edge.
    EXPECT_EQ(m_browser.scrollTargets,
              (std::vector<QString>{QStringLiteral("0"), QStringLiteral("765"), QStringLiteral("1530"),
                                    QStringLiteral("2295")}));
    int wrong = 0;
    // 3 and 7 share no factor with the 40 rows and 60 columns of a cell, so the samples fall at
    // changing places inside the cells and also close to their borders.
    for (int y = 0; y < 800; y += 3) {
        for (int x = 0; x < 2500; x += 7) {
            // The fixed header shows once, over the first frame.
            if (x < 900 && y < 50)
                continue;
            // pixel() includes alpha and the cells are opaque, so a clear gap between frames
            // counts as wrong too. Every mismatch found is counted, but only the first five are
            // printed.
            if (result.image->pixel(x, y) != SimulatedBrowser::cell(x, y).rgb() && ++wrong <= 5)
                ADD_FAILURE() << "the page differs at " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(m_browser.restores.size(), 1u);
    EXPECT_EQ(m_browser.restores.front().value(QStringLiteral("LEFT")), QStringLiteral("321"));
    EXPECT_EQ(m_browser.restores.front().value(QStringLiteral("TOP")), QStringLiteral("null"));
}

// The next target starts from the position the page reported and not from a sum of exact steps:
// 796 + 796.45 = 1592.45 is sent as 1592, where carrying the fraction along would have made
// 1592.9.
TEST_F(BrowserPageCaptureTest, StepsFollowWherethePageGotToInWholePixels)
{
    m_browser.pageHeight = 4000;
    m_browser.clientHeight = 937;
    auto capture = make();
    test::await(capture->run());
    ASSERT_GE(m_browser.scrollTargets.size(), 3u);
    EXPECT_EQ(m_browser.scrollTargets[1], QStringLiteral("796")); // 0 + 0.85 × 937 = 796.45
    EXPECT_EQ(m_browser.scrollTargets[2], QStringLiteral("1592")); // 796 + 796.45
}

// The sleep substitute presses Esc in the second 450 ms wait, from inside the run. Cancelling
// isn't an error: the result comes back with no image and scale 0. Two grabs, where the full page
// takes five, show that the run stopped there.
TEST_F(BrowserPageCaptureTest, EscDuringASettleEndsWithNothingAndThePageRestored)
{
    m_browser.scrollTop = 500;
    auto capture = make();
    BrowserPageCapture* running = capture.get();
    int settles = 0;
    onSleep = [&](std::chrono::milliseconds duration) {
        if (duration == 450ms && ++settles == 2) {
            EXPECT_TRUE(m_keys->press(BrowserPageCapture::escapeKeyCode, 0));
        }
    };
    const BrowserPageCapture::Result result = test::await(capture->run());
    EXPECT_FALSE(result.image);
    EXPECT_EQ(result.scale, 0);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_EQ(m_screen.grabs, 2);
    EXPECT_EQ(m_browser.scrollTop, 500);
    EXPECT_TRUE(m_keys->grabs.empty());
}

// A page of kind none is neither scrolled nor rid of its fixed elements, so the header stays in
// the picture. The image is the 890-row window less its 90 rows of bars, and page-restore still
// runs once.
TEST_F(BrowserPageCaptureTest, NothingToScrollIsOneGrabCutToThePage)
{
    m_browser.kind = QStringLiteral("none");
    auto capture = make();
    const BrowserPageCapture::Result result = test::await(capture->run());
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->size(), QSize(900, 800));
    EXPECT_TRUE(m_browser.scrollTargets.empty());
    EXPECT_FALSE(m_browser.calls.contains(QStringLiteral("page-hide-fixed")));
    EXPECT_EQ(m_browser.restores.size(), 1u);
    EXPECT_EQ(capture->status().progress(), 0);
}

// What is undone depends on how far the run came: a refused expansion leaves nothing to undo, a
// garbled inspection only the boxes, and a failure while scrolling both the boxes and the
// position.
TEST_F(BrowserPageCaptureTest, FailuresUndoWhatWasChanged)
{
    struct Case {
        const char* name;
        std::function<void(SimulatedBrowser&)> arrange;
        QString message;
        bool pageRestored;
        bool boxesRestored;
    };
    const QString unexpected = QStringLiteral("The page returned something Stillwick didn't expect.");
    const std::vector<Case> cases{
        {"expansion refused",
         [](SimulatedBrowser& b) {
             b.failScript = BrowserScripting::Failure::notAuthorized();
             b.failingScript = QStringLiteral("expand-scroll-boxes");
         },
         BrowserPageExpander::notAuthorizedAdvice(), false, false},
        {"inspect garbled", [](SimulatedBrowser& b) { b.inspectReply = QStringLiteral("{\"kind\":3}"); }, unexpected,
         false, true},
        {"scroll refused on the way",
         [](SimulatedBrowser& b) {
             b.failScript = BrowserScripting::Failure::failed(QStringLiteral("The page went away."));
             b.failingScript = QStringLiteral("page-scroll-to");
             // Requests for 0 and 680 go through and the third, for 1360, fails. The page is then
             // at 680 and has to go back to 700.
             b.failAfterCalls = 2;
         },
         QStringLiteral("The page went away."), true, true},
    };
    for (const Case& c : cases) {
        // Assigned in place, so the reference in m_screen stays good, while the calls and restores
        // of the case before are cleared.
        m_browser = SimulatedBrowser();
        m_browser.scrollTop = 700;
        c.arrange(m_browser);
        auto capture = make();
        try {
            test::await(capture->run());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const UserFacingError& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
        EXPECT_EQ(m_browser.restores.size(), c.pageRestored ? 1u : 0u) << c.name;
        // Holds in the first two cases because nothing was scrolled, and in the third because
        // page-restore put the page back.
        EXPECT_EQ(m_browser.scrollTop, 700) << c.name;
        EXPECT_EQ(m_browser.calls.contains(QStringLiteral("restore-scroll-boxes")), c.boxesRestored) << c.name;
        EXPECT_TRUE(m_keys->grabs.empty()) << c.name;
    }

    // A window closed after it was picked.
    m_browser = SimulatedBrowser();
    // The failure comes from the screen side, as a CaptureError and not a UserFacingError. The
    // page has been inspected by then, so it must still be restored.
    m_browser.closed = true;
    auto capture = make();
    EXPECT_THROW(test::await(capture->run()), CaptureError);
    EXPECT_EQ(m_browser.restores.size(), 1u);
}
