// SPDX-License-Identifier: GPL-3.0-or-later
// The area scrolling session against a simulated screen: a window whose page
// scrolls by a fixed distance per wheel click, with a box inside the page
// that takes the clicks that land on it.
#include "scrolling/ScrollingCaptureSession.h"

#include "capture/CaptureError.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "scrolling/ScrollingCapturePanels.h"

#include "support/Await.h"
#include "support/FakeHotKeyBackend.h"
#include "support/LogCapture.h"
#include "support/ScrollFixturePage.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;
namespace fixture = test::scrollfixture;

namespace {

// The id is used twice, in the display the simulated screen lists and in the geometry a session
// gets, so both name the same display.
constexpr std::uint32_t simulatedDisplay = 7;
// Top left of the window on the 1920 by 1200 screen. Grabs draw the window here and wheel clicks
// subtract it again, so drawing and clicking agree.
const QPoint windowAt(100, 50);

// The page, its position and the box's, and what a wheel click does to
// them.
struct ScrollingWindow {
    int scrollTop = 0;
    int innerTop = 0;
    // The largest scroll position: there the last content row sits on the last row of the view.
    int lastScrollTop = fixture::contentHeight - fixture::viewHeight;
    int pixelsPerClick = fixture::wheelStep;
    // Draws the window for the positions.
    std::function<QImage(int scrollTop, int innerTop)> render = [](int scrollTop, int innerTop) {
        QImage image = fixture::window(scrollTop);
        // At 0 the picture from the fixture is used as it is; the box is painted over it only once
        // it has been scrolled.
        if (innerTop == 0)
            return image;
        static const QImage inner = fixture::innerContent();
        QPainter painter(&image);
        // Keeps a box that is partly scrolled out of view from painting over the header or the
        // footer.
        painter.setClipRect(0, fixture::headerHeight, fixture::width, fixture::viewHeight);
        // From content to window coordinates: down by the header, up by what is scrolled away.
        // click() does the reverse.
        const QPoint box = fixture::innerBox.topLeft() + QPoint(0, fixture::headerHeight - scrollTop);
        painter.drawImage(box, inner, QRect(0, innerTop, fixture::innerBox.width(), fixture::innerBox.height()));
        return image;
    };
    // The sizes click() works with. They have to agree with what render draws, so a test that
    // replaces render sets them too. Without an innerBox the page takes every click in the view.
    QSize size = QSize(fixture::width, fixture::windowHeight);
    int headerHeight = fixture::headerHeight;
    int viewHeight = fixture::viewHeight;
    std::optional<QRect> innerBox = fixture::innerBox;

    // A click at `point` of the window: the box takes it while it can
    // scroll that way, the page otherwise.
    void click(QPoint point, int direction)
    {
        // Only the rows between header and footer scroll; a click on either of them or outside the
        // window is dropped.
        if (point.x() < 0 || point.x() >= size.width() || point.y() < headerHeight
            || point.y() >= headerHeight + viewHeight)
            return;
        // For example, a point 100 rows below the header with scrollTop at 300 is content row 400.
        const QPoint inContent(point.x(), point.y() - headerHeight + scrollTop);
        if (innerBox && innerBox->contains(inContent)) {
            const int next =
                std::clamp(innerTop + direction * pixelsPerClick, 0, fixture::innerContentHeight - innerBox->height());
            // At either end of the box the clamp gives back the old position, and the click falls
            // through to the page below. So a pointer resting on the box stalls the page only
            // until the box has reached its end.
            if (next != innerTop) {
                innerTop = next;
                return;
            }
        }
        scrollTop = std::clamp(scrollTop + direction * pixelsPerClick, 0, lastScrollTop);
    }
};

// Draws the window afresh for every successful grab, from the same ScrollingWindow the simulated
// pointer scrolls. A wheel click therefore shows in the next grab, with no timing involved.
class SimulatedScreen final : public screen::ScreenSource {
public:
    screen::ScreenSourceCapabilities capabilities() const override
    {
        return {.displayGrabs = true, .windowGrabs = true, .windowList = true, .exclusion = true};
    }
    explicit SimulatedScreen(ScrollingWindow& window) : m_window(window) {}

    // One display at the origin whose two frames are equal, so points and native pixels have the
    // same numbers.
    QCoro::Task<screen::ShareableContent> shareableContent(bool, bool) override
    {
        screen::ShareableDisplay display;
        display.displayID = simulatedDisplay;
        display.frame = QRectF(0, 0, 1920, 1200);
        display.nativeFrame = QRect(0, 0, 1920, 1200);
        screen::ShareableContent content;
        content.displays.push_back(display);
        co_return content;
    }

    QCoro::Task<QImage> captureImage(const screen::ContentFilter&,
                                     const screen::StreamConfiguration& configuration) override
    {
        // Counted before anything can fail, so the first grab is number 1 and refused grabs count
        // as well.
        ++grabs;
        // Runs before the picture is drawn: a scroll made in the callback is already visible in
        // this same grab.
        if (onGrab)
            onGrab(grabs);
        // The range is half open. From 4 until 5 refuses grab 4 alone; without an end, every grab
        // from failFrom on is refused.
        if (failFrom && grabs >= *failFrom && (!failUntil || grabs < *failUntil))
            throw screen::ScreenSourceError(screen::ScreenSourceError::Kind::failed,
                                            QStringLiteral("The X server refused the screen grab."));
        QImage screen(1920, 1200, QImage::Format_RGB32);
        screen.fill(QColor(0x50, 0x50, 0x58));
        QPainter painter(&screen);
        painter.drawImage(windowAt, m_window.render(m_window.scrollTop, m_window.innerTop));
        painter.end();
        // The configuration must carry a source rectangle, since it is read unchecked.
        const QRect area = configuration.sourceRect->toAlignedRect();
        // The picture is cropped and never scaled, so the requested size has to equal the area.
        // This is an EXPECT because an ASSERT contains a plain return, which a coroutine does not
        // allow.
        EXPECT_EQ(area.size(), QSize(configuration.width, configuration.height));
        co_return screen.copy(area);
    }

    // Hands out no stream, which leaves captureImage as the one source of pictures.
    std::unique_ptr<screen::ScreenStream> makeStream(const screen::ContentFilter&, const screen::StreamConfiguration&,
                                                     screen::ScreenStream::Handlers) override
    {
        return nullptr;
    }
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override { return {}; }
    std::optional<std::uint32_t> displayID(const QScreen*) override { return std::nullopt; }

    int grabs = 0;
    std::optional<int> failFrom;
    std::optional<int> failUntil;
    std::function<void(int grab)> onGrab;

private:
    // A reference to the fixture's window, not a copy. When a test assigns a new ScrollingWindow,
    // the screen and the pointer both see the reset positions.
    ScrollingWindow& m_window;
};

class SimulatedPointer final : public input::PointerInput {
public:
    explicit SimulatedPointer(ScrollingWindow& window) : m_window(window) {}
    bool canSynthesize() override { return synthesizes; }
    QPointF location() override { return position; }
    void warp(QPointF location) override
    {
        position = location;
        ++warps;
    }
    // Scrolls whatever lies under the pointer, as a real wheel does. From the starting position
    // (5, 5) the point is (-95, -45) in the window, which is outside it, so nothing scrolls until
    // the pointer has been warped there.
    void wheelClick(input::WheelDirection direction) override
    {
        ++clicks;
        const int sign = direction == input::WheelDirection::down ? 1 : -1;
        m_window.click(position.toPoint() - windowAt, sign);
    }

    bool synthesizes = true;
    QPointF position = QPointF(5, 5);
    int warps = 0;
    int clicks = 0;

private:
    ScrollingWindow& m_window;
};

// Joins one window, screen, pointer and key backend into the environment of a session. Sessions
// share them, so a test that runs several has to reset the window and the grab count itself.
class ScrollingCaptureSessionTest : public ::testing::Test {
protected:
    ScrollingCaptureSessionTest() : m_screen(m_window), m_pointer(m_window)
    {
        auto backend = std::make_unique<test::FakeHotKeyBackend>();
        // Taken before the move: afterwards the center owns the backend, and this pointer is good
        // for as long as m_hotKeys lives.
        m_keys = backend.get();
        m_hotKeys = std::make_unique<HotKeyCenter>(std::move(backend));
    }

    // `size` has to match the window's size for the area to cover it exactly. The environment
    // points into the fixture, so a session must not outlive it.
    std::unique_ptr<ScrollingCaptureSession> makeSession(QSize size = QSize(fixture::width, fixture::windowHeight),
                                                         std::optional<QString> bundleID = std::nullopt)
    {
        ScrollingCaptureSession::Geometry geometry;
        geometry.displayID = simulatedDisplay;
        geometry.rect = QRectF(windowAt, size);
        // The display starts at (0, 0), so the rectangle on the display and the global one are
        // equal.
        geometry.globalRect = geometry.rect;
        geometry.scrollPoint = geometry.globalRect.center();
        geometry.sourceBundleID = std::move(bundleID);
        ScrollingCaptureSession::Environment environment;
        environment.screens = &m_screen;
        environment.pointer = &m_pointer;
        environment.hotKeys = m_hotKeys.get();
        // Adds up the pauses instead of waiting, so that a long capture runs at once and its
        // pacing can still be checked.
        environment.sleep = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            m_slept += duration;
            co_return;
        };
        // Notes the name of each script in call order. Only the expanding script gets the answer a
        // test has chosen; any other gets "1".
        environment.pageScripts = [this](QString name, std::optional<QString>, BrowserScripting::Parameters,
                                         std::optional<qint64>) -> QCoro::Task<BrowserScripting::Result> {
            m_scripts.append(name);
            if (name == QLatin1String("expand-scroll-boxes"))
                co_return m_expandAnswer;
            co_return BrowserScripting::Result(QStringLiteral("1"));
        };
        // No screen is found unless a test asks for panels, whatever id is passed.
        environment.screenForDisplay = [this](std::uint32_t) {
            return m_withPanels ? qGuiApp->primaryScreen() : nullptr;
        };
        return std::make_unique<ScrollingCaptureSession>(geometry, environment, m_defaults);
    }

    // Declared before m_defaults, whose initializer takes its path from this folder. Members are
    // built in this order and destroyed in reverse.
    QTemporaryDir m_folder;
    UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    ScrollingWindow m_window;
    SimulatedScreen m_screen;
    SimulatedPointer m_pointer;
    test::FakeHotKeyBackend* m_keys = nullptr;
    std::unique_ptr<HotKeyCenter> m_hotKeys;
    std::chrono::milliseconds m_slept{0};
    QStringList m_scripts;
    BrowserScripting::Result m_expandAnswer = QStringLiteral("0");
    bool m_withPanels = false;
};

} // namespace

TEST_F(ScrollingCaptureSessionTest, AutomaticScrollingStitchesTheWholePageAndPutsThePointerBack)
{
    test::LogCapture log;
    auto session = makeSession();
    const std::optional<QImage> image = test::await(session->run());
    ASSERT_TRUE(image);
    test::saveArtifact(*image, QStringLiteral("scrolling-session-simulated"));
    EXPECT_EQ(image->size(), fixture::page().size());
    // Outside the box the stitched picture must equal the page exactly. The box itself has been
    // scrolled on the way and shows other rows, so the whole picture only has to come close.
    EXPECT_EQ(test::meanDifference(fixture::withoutInnerBox(*image), fixture::withoutInnerBox(fixture::page())), 0.0);
    EXPECT_LT(test::meanDifference(*image, fixture::page()), 1.0);
    EXPECT_EQ(m_window.scrollTop, m_window.lastScrollTop);
    // Worked out by the session from the frames: nothing in its geometry or environment states the
    // distance.
    EXPECT_EQ(session->pixelsPerClick(), double(fixture::wheelStep));
    EXPECT_EQ(session->status().mode(), ScrollingCaptureStatus::Mode::automatic);
    EXPECT_EQ(session->status().pixelHeight(), image->height());
    // The pointer went to the area for the scrolling and came back.
    EXPECT_EQ(m_pointer.position, QPointF(5, 5));
    EXPECT_FALSE(session->pointerBeforeWarp());
    EXPECT_FALSE(session->endNotice());
    // makeSession gave no bundle id, so no page script may have run.
    EXPECT_TRUE(m_scripts.isEmpty());

    const QString category = QStringLiteral("local.stillwick.Stillwick.ScrollingCapture");
    EXPECT_TRUE(log.lines(category).contains(QStringLiteral("Page scrolls with trackpad events, direction +")));
    EXPECT_TRUE(log.lines(category).contains(QStringLiteral("Finished automatically at %1 px").arg(image->height())));
    // The box inside the page took a scroll once; the session moved off it.
    EXPECT_EQ(log.count(QStringLiteral("Inner scroll view at rows")), 1) << qPrintable(log.lines(category).join('\n'));
    // Confirms that the box really took a click; otherwise the logged line above would prove
    // little.
    EXPECT_GT(m_window.innerTop, 0);
}

TEST_F(ScrollingCaptureSessionTest, StopsWithSuccessAtFortyThousandRows)
{
    // A narrow page far taller than the limit, no header or footer.
    const int pageHeight = 60000;
    QImage tall(64, pageHeight, QImage::Format_RGB32);
    // A fixed seed gives the same page in every run. The random greys make rows differ from one
    // another, so a frame fits the page at one offset.
    QRandomGenerator random(21);
    for (int y = 0; y < pageHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(tall.scanLine(y));
        for (int x = 0; x < 64; x += 2) {
            // Greys from 30 to 229, in pairs of equal pixels, so neither black nor white occurs.
            const int grey = 30 + int(random.bounded(200));
            row[x] = row[x + 1] = qRgb(grey, grey, grey);
        }
    }
    m_window.innerBox.reset();
    m_window.headerHeight = 0;
    m_window.viewHeight = 1000;
    m_window.size = QSize(64, 1000);
    // Position 59000 shows the last 1000 rows, far beyond the limit. The capture therefore ends
    // because of its height and not because the page does.
    m_window.lastScrollTop = pageHeight - 1000;
    m_window.render = [&tall](int scrollTop, int) { return tall.copy(0, scrollTop, 64, 1000); };
    auto session = makeSession(QSize(64, 1000));
    const std::optional<QImage> image = test::await(session->run());
    ASSERT_TRUE(image);
    EXPECT_GE(image->height(), ScrollingCaptureSession::heightLimit);
    // The limit may be passed by the last frame added, but by less than one window height.
    EXPECT_LT(image->height(), ScrollingCaptureSession::heightLimit + 1000);
    EXPECT_EQ(test::meanDifference(*image, tall), 0.0);
}

TEST_F(ScrollingCaptureSessionTest, LostFramesKeepWhatWasStitchedAndOnlyNothingIsAFailure)
{
    // One refused grab is tried again.
    m_screen.failFrom = 4;
    m_screen.failUntil = 5;
    {
        auto session = makeSession();
        const std::optional<QImage> image = test::await(session->run());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->height(), fixture::page().height());
        EXPECT_EQ(test::meanDifference(fixture::withoutInnerBox(*image), fixture::withoutInnerBox(fixture::page())),
                  0.0);
        EXPECT_FALSE(session->endNotice());
    }
    // Refused for good after a few frames: the frames so far, and a notice.
    m_window = ScrollingWindow();
    m_screen.grabs = 0;
    m_screen.failFrom = 8;
    // Needed: with the old end of 5 still set, the range from 8 until 5 would be empty and no grab
    // would be refused.
    m_screen.failUntil.reset();
    {
        auto session = makeSession();
        const std::optional<QImage> image = test::await(session->run());
        ASSERT_TRUE(image);
        EXPECT_GT(image->height(), fixture::windowHeight);
        EXPECT_LT(image->height(), fixture::page().height());
        // The page down to where it stopped, then the footer.
        const int body = image->height() - fixture::footerHeight;
        EXPECT_EQ(test::meanDifference(fixture::withoutInnerBox(image->copy(0, 0, fixture::width, body)),
                                       fixture::withoutInnerBox(fixture::page().copy(0, 0, fixture::width, body))),
                  0.0);
        EXPECT_EQ(test::meanDifference(image->copy(0, body, fixture::width, fixture::footerHeight), fixture::footer()),
                  0.0);
        ASSERT_TRUE(session->endNotice());
        // Grab 8 is itself the first attempt, hence the minus one. With three attempts, grabs 8, 9
        // and 10 would be refused and no further one made.
        EXPECT_EQ(m_screen.grabs, 8 + ScrollingCaptureSession::grabAttempts - 1);
    }
    // Refused from the start: nothing to keep, the error is the outcome.
    m_window = ScrollingWindow();
    m_screen.grabs = 0;
    m_screen.failFrom = 1;
    auto session = makeSession();
    EXPECT_THROW(test::await(session->run()), screen::ScreenSourceError);
    EXPECT_TRUE(session->panels().empty());
}

TEST_F(ScrollingCaptureSessionTest, WithoutSynthesizedInputTheUserScrollsAndIsAdvised)
{
    m_pointer.synthesizes = false;
    auto session = makeSession();
    ScrollingCaptureSession* running = session.get();
    QStringList warnings;
    m_screen.onGrab = [&](int grab) {
        // Read before this grab is drawn, so each entry is what the frames up to the previous grab
        // led to.
        warnings.append(running->status().warning().value_or(QString()));
        // The user scrolls: by hand, by 300 and by 900 (too far to follow).
        if (grab == 2)
            m_window.scrollTop = 300;
        if (grab == 4)
            m_window.scrollTop = 1200;
        if (grab == 6)
            running->finish(true);
    };
    const std::optional<QImage> image = test::await(session->run());
    ASSERT_TRUE(image);
    // Only the scroll by 300 adds rows. The jump from 300 to 1200 leaves the height as it was.
    EXPECT_EQ(image->height(), fixture::windowHeight + 300);
    EXPECT_EQ(session->status().mode(), ScrollingCaptureStatus::Mode::manual);
    EXPECT_EQ(m_pointer.warps, 0);
    EXPECT_EQ(m_pointer.clicks, 0);
    EXPECT_EQ(warnings.last(), QStringLiteral("Lost track. Scroll back up a little, then more slowly."));
    EXPECT_EQ(session->stitcher().lastDiagnostics().contains(QStringLiteral("best offset")), true);
    // Paced as the user scrolls.
    EXPECT_GE(m_slept, 5 * 60ms);
}

TEST_F(ScrollingCaptureSessionTest, CancelGivesNothingWhateverWasStitched)
{
    auto session = makeSession();
    ScrollingCaptureSession* running = session.get();
    m_screen.onGrab = [&](int grab) {
        // Both calls come from the same grab, cancel first. The first one decides, so the later
        // finish(true) must not bring a picture back.
        if (grab == 5)
            running->finish(false);
        // A second end changes nothing.
        if (grab == 5)
            running->finish(true);
    };
    EXPECT_FALSE(test::await(session->run()));
    // More than one window height had been stitched, so the empty result comes from cancelling and
    // not from a lack of frames.
    EXPECT_GT(session->stitcher().height(), fixture::windowHeight);
}

TEST_F(ScrollingCaptureSessionTest, PanelsAndReturnAndEscLiveAsLongAsTheCapture)
{
    m_withPanels = true;
    m_pointer.synthesizes = false;
    // The first round ends with Return and keeps the picture, the second ends with Esc and gives
    // none.
    for (const bool done : {true, false}) {
        m_window = ScrollingWindow();
        m_screen.grabs = 0;
        auto session = makeSession();
        ScrollingCaptureSession* running = session.get();
        std::size_t heldKeys = 0;
        std::size_t panels = 0;
        m_screen.onGrab = [&](int grab) {
            if (grab != 3)
                return;
            // Counted in the middle of the run and checked after it, because both are gone once
            // the capture ends.
            heldKeys = m_keys->grabs.size();
            panels = running->panels().size();
            auto* hud = qobject_cast<ScrollingCaptureHUD*>(running->panels().back().data());
            // A failed ASSERT leaves this callback only, not the test around it.
            ASSERT_TRUE(hud);
            EXPECT_EQ(hud->titleText(), QStringLiteral("Scroll to capture"));
            EXPECT_TRUE(hud->autoScrollButton()->isVisible());
            // The pointer cannot synthesize input here, so the button brings up the help text
            // instead of starting to scroll.
            hud->autoScrollButton()->click();
            EXPECT_EQ(hud->detailText(), ScrollingCaptureSession::autoScrollHelp());
            EXPECT_TRUE(m_keys->press(
                done ? ScrollingCaptureSession::returnKeyCode : ScrollingCaptureSession::escapeKeyCode, 0));
        };
        const std::optional<QImage> image = test::await(session->run());
        EXPECT_EQ(image.has_value(), done);
        EXPECT_EQ(heldKeys, 2u);
        EXPECT_EQ(panels, 2u);
        // Gone with the capture: the keys are the other programs' again.
        EXPECT_TRUE(m_keys->grabs.empty());
        EXPECT_TRUE(session->panels().empty());
        EXPECT_TRUE(session->hotKeys().empty());
    }
}

TEST_F(ScrollingCaptureSessionTest, BrowserTextBoxesAreExpandedFirstAndPutBackAfter)
{
    // `restored` tells whether the restoring script must follow. It does after every successful
    // answer, even with 0 boxes expanded, and after no failure.
    struct Case {
        BrowserScripting::Result answer;
        std::optional<QString> notice;
        bool restored;
    };
    const std::vector<Case> cases{
        {QStringLiteral("1"), QStringLiteral("Expanded 1 text box."), true},
        {QStringLiteral("3"), QStringLiteral("Expanded 3 text boxes."), true},
        {QStringLiteral("0"), std::nullopt, true},
        {BrowserScripting::Failure::notAuthorized(), BrowserPageExpander::notAuthorizedAdvice(), false},
        {BrowserScripting::Failure::javaScriptDisabled(QStringLiteral("Turn it on.")), QStringLiteral("Turn it on."),
         false},
        {BrowserScripting::Failure::failed(QStringLiteral("boom")), std::nullopt, false},
    };
    for (const Case& c : cases) {
        m_window = ScrollingWindow();
        m_scripts.clear();
        m_expandAnswer = c.answer;
        auto session = makeSession(QSize(fixture::width, fixture::windowHeight), QStringLiteral("chromium"));
        ScrollingCaptureSession* running = session.get();
        std::optional<QString> notice;
        m_screen.onGrab = [&](int grab) {
            // Overwritten at each grab, so the value of the last one is compared. It has to be
            // read while the capture runs.
            notice = running->status().notice();
            if (grab == 2)
                running->finish(true);
        };
        test::await(session->run());
        EXPECT_EQ(notice, c.notice);
        QStringList expected{QStringLiteral("expand-scroll-boxes")};
        if (c.restored)
            expected.append(QStringLiteral("restore-scroll-boxes"));
        EXPECT_EQ(m_scripts, expected);
    }

    // Not a browser, or the setting off: the page is not asked.
    m_scripts.clear();
    // The old callback refers to locals of the loop above, which no longer exist, and would be
    // called by the next run.
    m_screen.onGrab = {};
    auto other = makeSession(QSize(fixture::width, fixture::windowHeight), QStringLiteral("xterm"));
    test::await(other->run());
    m_defaults.setBool(SettingsKey::expandScrollBoxesInBrowsers, false);
    m_window = ScrollingWindow();
    auto off = makeSession(QSize(fixture::width, fixture::windowHeight), QStringLiteral("chromium"));
    test::await(off->run());
    // The list is not cleared between the two runs, so this one check covers both.
    EXPECT_TRUE(m_scripts.isEmpty());
}

TEST_F(ScrollingCaptureSessionTest, RetargetingMovesTheScrollPointBesideTheBox)
{
    auto session = makeSession();
    // The first frame is the reference the band is looked for in.
    session->add(fixture::window(1440), std::nullopt);
    // The box shows at window rows 320…500 then; the plain margin is still.
    session->retarget(RowRange{320, 500}, fixture::windowHeight);
    const QPointF point = session->scrollPoint();
    // The middle of rows 320 to 500 is 410, which with the window at 50 is row 460 on the screen.
    EXPECT_EQ(point.y(), windowAt.y() + 410);
    EXPECT_GT(point.x(), windowAt.x() + fixture::marginStart);
    EXPECT_EQ(m_pointer.position, point);
    EXPECT_EQ(session->pointerBeforeWarp(), QPointF(5, 5));
}
