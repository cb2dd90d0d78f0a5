// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollingCaptureSession.h"

#include "capture/CaptureError.h"
#include "capture/ScreenshotService.h"
#include "foundation/Log.h"
#include "platform/screen/NullScreenSource.h"
#include "platform/workspace/Workspace.h"
#include "scrolling/ScrollingCapturePanels.h"

#include <QCoreApplication>
#include <QScreen>

#include <cmath>

namespace stillwick {

using screen::ContentFilter;
using screen::ShareableContent;
using screen::ShareableDisplay;
using screen::ShareableWindow;
using screen::StreamConfiguration;

namespace {

// Runs one area capture from the first panel to the finished image, as a chain of coroutines on
// one thread. run() shows the panels, may expand text boxes in a browser page, then awaits
// capture(), which starts captureLoop() and waits on a completion. The loop grabs a frame, has
// add() stitch it, lets the scroll policy choose the next move and posts the wheel clicks.
// Buttons, hot keys, the height limit and the loop itself end the capture through finish(), which
// clears m_isRunning and resolves the completion. cleanUp() then runs on success, cancel and
// failure alike.
QString describe(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

ScrollingCaptureSession::ScrollingCaptureSession(Geometry geometry, const UserDefaults& settings, QObject* parent)
    : ScrollingCaptureSession(std::move(geometry), Environment(), settings, parent)
{
}

// m_expander is built from m_environment, not from the moved-from parameter, so m_environment must
// stay declared before it in the class.
ScrollingCaptureSession::ScrollingCaptureSession(Geometry geometry, Environment environment,
                                                 const UserDefaults& settings, QObject* parent)
    : QObject(parent),
      m_geometry(std::move(geometry)),
      m_environment(std::move(environment)),
      m_settings(settings),
      m_expander(m_environment.pageScripts)
{
    // Filled in here so that showPanels() can call it without a check. The lambda keeps `this`,
    // which is fine for a member that dies with the session.
    if (!m_environment.screenForDisplay)
        m_environment.screenForDisplay = [this](std::uint32_t displayID) {
            return ScreenLookup(screens()).forDisplay(displayID);
        };
}

ScrollingCaptureSession::~ScrollingCaptureSession()
{
    // The panels have no parent widget and the hot keys are held by the centre, so neither would
    // go away with the session by itself.
    stop();
}

QString ScrollingCaptureSession::autoScrollHelp()
{
    return QStringLiteral("Auto-Scroll needs the X server's XTEST extension. Scroll by hand meanwhile.");
}

screen::ScreenSource& ScrollingCaptureSession::screens() const
{
    // Without one given, every grab says that nothing can be captured.
    static screen::NullScreenSource none(QStringLiteral("No screen was given to the scrolling capture."));
    return m_environment.screens ? *m_environment.screens : none;
}

input::PointerInput& ScrollingCaptureSession::pointer() const
{
    return m_environment.pointer ? *m_environment.pointer : input::PointerInput::shared();
}

HotKeyCenter& ScrollingCaptureSession::hotKeyCenter() const
{
    return m_environment.hotKeys ? *m_environment.hotKeys : HotKeyCenter::shared();
}

int ScrollingCaptureSession::frameHeight() const
{
    // Rounded to whole pixels, halves away from zero: 333 points at a scale of 1.5 are 499.5, so
    // 500. capture() and captureLoop() both take the height from here, so the grab and the row
    // arithmetic agree.
    return int(std::lround(m_geometry.rect.height() * m_geometry.scaleFactor));
}

QCoro::Task<void> ScrollingCaptureSession::sleep(std::chrono::milliseconds duration)
{
    // A wait supplied by the environment replaces the real one throughout the session, also
    // between the wheel clicks in postScroll().
    if (m_environment.sleep) {
        co_await m_environment.sleep(duration);
        co_return;
    }
    // The capture stops on its own flags, not on a cancelled wait.
    co_await sleepFor(duration);
}

// --- Run ---------------------------------------------------------------------------

QCoro::Task<std::optional<QImage>> ScrollingCaptureSession::run()
{
    showPanels();

    // Read once for the text boxes and the first pointer move. The loop asks again for each frame,
    // so its mode can still change later.
    const bool accessibility = pointer().canSynthesize();
    bool expanded = false;
    if (accessibility && BrowserPageExpander::isEnabled(m_settings)
        && BrowserScripting::isSupported(m_geometry.sourceBundleID)) {
        const BrowserPageExpander::Outcome outcome =
            co_await m_expander.expand(m_geometry.sourceBundleID, m_geometry.sourceProcessID);
        qCInfo(log::ScrollingCapture, "Expand text boxes: %s", qUtf8Printable(BrowserPageExpander::describe(outcome)));
        if (const qint64* boxes = std::get_if<qint64>(&outcome)) {
            // True even for a count of 0: a run that reported a count is undone by cleanUp(), one
            // that failed is not.
            expanded = true;
            if (*boxes >= 1) {
                m_status.setNotice(*boxes == 1 ? QStringLiteral("Expanded 1 text box.")
                                               : QStringLiteral("Expanded %1 text boxes.").arg(*boxes));
                // Only when a box grew is there this longer wait for the page, on top of the 120
                // ms below.
                co_await sleep(std::chrono::milliseconds(400));
            } else {
                m_status.setNotice(std::nullopt);
            }
        } else {
            // A failure here doesn't stop the capture. Two kinds put advice in the panel; the
            // others are only logged.
            const BrowserScripting::Failure& failure = std::get<BrowserScripting::Failure>(outcome);
            using Kind = BrowserScripting::Failure::Kind;
            if (failure.kind == Kind::javaScriptDisabled)
                m_status.setNotice(failure.text);
            else if (failure.kind == Kind::notAuthorized)
                m_status.setNotice(BrowserPageExpander::notAuthorizedAdvice());
        }
    }
    co_await sleep(std::chrono::milliseconds(120));

    std::optional<QImage> result;
    std::exception_ptr failure;
    // C++ doesn't allow co_await inside a catch block, so the exception is kept and thrown again
    // after the awaited clean-up.
    try {
        result = co_await capture(accessibility);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await cleanUp(expanded);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::optional<QImage>> ScrollingCaptureSession::capture(bool accessibility)
{
    const ShareableContent content = co_await screens().shareableContent(false, false);
    const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                      [&](const ShareableDisplay& d) { return d.displayID == m_geometry.displayID; });
    // Thrown before the completion or the loop exists; run() still cleans up the panels and hot
    // keys.
    if (display == content.displays.end())
        throw CaptureError::noDisplay();

    // Our own windows (the border and the control panel) are left out of
    // every frame by the grab itself, also where they overlap the area.
    const auto ownProcess = static_cast<std::int32_t>(QCoreApplication::applicationPid());
    // A window without an owning application doesn't match the test, so it is not treated as one
    // of ours.
    const ContentFilter filter = ContentFilter::display(*display, [ownProcess](const ShareableWindow& window) {
        return window.owningApplication && window.owningApplication->processID == ownProcess;
    });
    StreamConfiguration configuration;
    // The output size is in pixels while sourceRect stays in points: 400 x 300 points at scale 2
    // give an 800 x 600 frame.
    configuration.width = int(std::lround(m_geometry.rect.width() * m_geometry.scaleFactor));
    configuration.height = frameHeight();
    configuration.sourceRect = m_geometry.rect;

    const std::optional<workspace::RunningApplication> frontmost =
        m_environment.workspace ? m_environment.workspace->frontmostApplication() : std::nullopt;
    qCInfo(log::ScrollingCapture, "Start: region %s on display %u scale %f, accessibility %d, frontmost %s",
           qUtf8Printable(describe(m_geometry.rect)), m_geometry.displayID, m_geometry.scaleFactor, int(accessibility),
           qUtf8Printable(frontmost && frontmost->bundleIdentifier ? *frontmost->bundleIdentifier
                                                                   : QStringLiteral("none")));

    if (accessibility) {
        const QPointF location = pointer().location();
        // The loop pauses while the pointer is outside the area, so it is brought in first. A
        // pointer already inside stays where it is, and nothing is remembered yet.
        if (!m_geometry.globalRect.contains(location)) {
            m_pointerBeforeWarp = location;
            pointer().warp(m_geometry.scrollPoint);
        }
    }

    // Set before the loop starts: it may finish before run() waits.
    const Completion<bool> done;
    // finish() resolves this copy and thereby wakes the wait on `done`, so the two must share one
    // state.
    m_continuation = done;
    QCoro::Task<void> loop = captureLoop(filter, configuration);
    const bool success = co_await done;
    m_isRunning = false;
    // finish() may have come from a button while the loop was in the middle of a wait. The loop
    // still uses the stitcher and the pointer, so the image is read only after it has returned.
    co_await loop;

    // Checked before `success`, because the loop reports a failed first grab with finish(false),
    // which would otherwise look like a cancel.
    if (m_loopError)
        std::rethrow_exception(m_loopError);
    if (!success)
        co_return std::nullopt;
    // With no image and no stitched frame, as when Done comes very early, the caller gets nothing,
    // just as after a cancel.
    std::optional<QImage> image = m_stitcher.image();
    // Frames were stitched but the image could not be put together: that
    // is a failure, not an empty capture.
    if (!image && m_stitcher.last())
        throw CaptureError::encodingFailed();
    co_return image;
}

QCoro::Task<void> ScrollingCaptureSession::cleanUp(bool expanded)
{
    // The page is restored first, while the panels are still up; stop() then removes them and the
    // hot keys.
    if (expanded)
        co_await m_expander.restore(m_geometry.sourceBundleID, m_geometry.sourceProcessID);
    stop();
    if (m_pointerBeforeWarp) {
        // Back where it was, unless the user has taken it out of the area.
        if (m_geometry.globalRect.contains(pointer().location())) {
            pointer().warp(*m_pointerBeforeWarp);
            // Cleared only when the pointer was really put back; otherwise the old position stays
            // readable through pointerBeforeWarp().
            m_pointerBeforeWarp.reset();
        }
    }
}

// --- The capture loop ------------------------------------------------------------

QCoro::Task<void> ScrollingCaptureSession::captureLoop(ContentFilter filter, StreamConfiguration configuration)
{
    // The scroller is given the height in points, as its scroll amounts are, not the pixel height
    // used for rows.
    AutoScroller automatic(m_geometry.rect.height());
    int frameNumber = 0;
    // Distance scrolled since the last frame that could be placed. It goes down again on a
    // back-off, so 0 means the content should be back where that frame was.
    int unmatchedPoints = 0;
    // The same distance in wheel clicks, which is what actually moved.
    int unmatchedClicks = 0;
    bool lastScrollWasBackOff = false;
    const int height = frameHeight();

    while (m_isRunning) {
        QImage frame;
        std::exception_ptr grabFailure;
        // Up to three tries with 100 ms between them. The exception is stored because the wait
        // can't be inside the catch block, and a later success clears it.
        for (int attempt = 1;; ++attempt) {
            try {
                frame = co_await screens().captureImage(filter, configuration);
                grabFailure = nullptr;
                break;
            } catch (...) {
                grabFailure = std::current_exception();
            }
            if (attempt == grabAttempts || !m_isRunning)
                break;
            qCWarning(log::ScrollingCapture, "Frame capture failed, trying again: %s",
                      qUtf8Printable(errorText(grabFailure)));
            co_await sleep(std::chrono::milliseconds(100));
        }
        // Done or Cancel may have come during the grab or the wait; a frame that arrives after
        // that is dropped, not stitched.
        if (!m_isRunning)
            break;
        if (grabFailure) {
            qCCritical(log::ScrollingCapture, "Frame capture failed: %s", qUtf8Printable(errorText(grabFailure)));
            // What was stitched so far is kept; only with nothing at all is
            // this a failure.
            if (m_stitcher.last()) {
                // Set before finish() wakes the waiting capture(), so the notice is there once the
                // result is.
                m_endNotice = QStringLiteral("The screen couldn't be captured any more, so the image ends where "
                                             "scrolling stopped.");
                finish(true);
            } else {
                // Must be set before finish(), since capture() reads it after waking to tell a
                // failure from a cancel.
                m_loopError = grabFailure;
                finish(false);
            }
            break;
        }
        ++frameNumber;

        const bool manual = m_status.mode() == ScrollingCaptureStatus::Mode::manual;
        std::optional<int> expected;
        // With 53 px per click and 4 clicks since the last placed frame, the stitcher is told to
        // expect 212 px. There is no expectation in manual mode, before the first measurement, or
        // when the net clicks are not above 0.
        if (!manual && unmatchedClicks > 0 && m_pixelsPerClick)
            expected = int(std::lround(unmatchedClicks * *m_pixelsPerClick));
        ScrollStitcher::AddResult result = add(frame, expected);

        // A wheel click moves the content by a distance only the content
        // knows: the first offset found tells it.
        if (!manual && !m_pixelsPerClick && result.isAppended() && unmatchedClicks > 0 && m_stitcher.lastOffset()) {
            // An offset of 318 px after 6 clicks gives 53 px per click. Measured once and then
            // kept for the whole capture.
            m_pixelsPerClick = double(*m_stitcher.lastOffset()) / unmatchedClicks;
            qCInfo(log::ScrollingCapture, "One wheel click moves the content %.1f px", *m_pixelsPerClick);
        }
        // After a back-off the content is where the last placed frame left
        // it: a frame that does not match is simply unchanged.
        if (!manual && result.isNoMatch() && lastScrollWasBackOff && unmatchedPoints == 0)
            result = ScrollStitcher::AddResult::unchanged();
        // A placed frame starts the count afresh; an unplaced one keeps it. After 3 clicks without
        // a match and 3 more, the next frame is expected 6 clicks away from the last placed one.
        const int carriedPoints = result.isNoMatch() ? unmatchedPoints : 0;
        const int carriedClicks = result.isNoMatch() ? unmatchedClicks : 0;
        // add() itself calls finish() at the height limit, so the loop must not scroll again after
        // it.
        if (!m_isRunning)
            break;

        // Asked for every frame, so the capture moves between manual and automatic while running.
        // In manual mode it only grabs and stitches, about every 60 ms plus the grab.
        if (!pointer().canSynthesize()) {
            if (m_status.mode() != ScrollingCaptureStatus::Mode::manual) {
                qCInfo(log::ScrollingCapture, "Accessibility not granted; manual scrolling");
                m_status.setMode(ScrollingCaptureStatus::Mode::manual);
            }
            co_await sleep(std::chrono::milliseconds(60));
            unmatchedPoints = carriedPoints;
            unmatchedClicks = carriedClicks;
            continue;
        }
        m_status.setMode(ScrollingCaptureStatus::Mode::automatic);
        // Leaving the area stops the scrolling but not the grabbing: frames are still stitched at
        // a slower pace, and scrolling resumes once the pointer is back.
        if (!m_geometry.globalRect.contains(pointer().location())) {
            if (!m_status.isPaused()) {
                qCInfo(log::ScrollingCapture, "Pointer left the region; pausing");
                m_status.setIsPaused(true);
            }
            co_await sleep(std::chrono::milliseconds(150));
            unmatchedPoints = carriedPoints;
            unmatchedClicks = carriedClicks;
            continue;
        }
        m_status.setIsPaused(false);
        // When step() calls retarget(), the scroll point has changed before postScroll() reads it
        // below.
        const AutoScrollPolicy::Action action =
            automatic.step(result, lastScrollWasBackOff, [this, height](RowRange rows) { retarget(rows, height); });

        qCInfo(log::ScrollingCapture, "%s",
               qUtf8Printable(QStringLiteral("Frame %1: %2 [expected %3, %4] → %5 with %6, height %7")
                                  .arg(frameNumber)
                                  .arg(result.description(),
                                       expected ? QString::number(*expected) : QStringLiteral("none"),
                                       m_stitcher.lastDiagnostics(), action.description(),
                                       scrollStrategyDescription(automatic.strategy()))
                                  .arg(m_stitcher.height())));
        if (action.isFinish()) {
            qCInfo(log::ScrollingCapture, "Finished automatically at %ld px", long(m_stitcher.height()));
            finish(true);
            break;
        }
        // Read after step(), so that the scroll uses the strategy in force once this frame has
        // been judged.
        const ScrollStrategy strategy = automatic.strategy();
        const int clicks =
            co_await postScroll(action.points, strategy.style, strategy.direction, m_geometry.scrollPoint);
        // Back-offs are negative: 200 points without a match followed by -200 leave 0, the case in
        // which a frame without a match counts as unchanged above.
        unmatchedPoints = carriedPoints + action.points;
        unmatchedClicks = carriedClicks + clicks;
        lastScrollWasBackOff = action.points < 0;
        co_await sleep(automatic.settleTime());
    }
}

ScrollStitcher::AddResult ScrollingCaptureSession::add(const QImage& frame, std::optional<int> expectedOffset)
{
    const ScrollStitcher::AddResult result = m_stitcher.add(frame, expectedOffset);
    // Problems are put into words only in manual mode, where the user can act on them. An
    // unchanged frame leaves the current warning standing; a placed one clears it.
    const bool manual = m_status.mode() == ScrollingCaptureStatus::Mode::manual;
    if (result.isAppended() || result.isFirst())
        m_status.setWarning(std::nullopt);
    else if (result.isInnerScroll() && manual)
        m_status.setWarning(QStringLiteral("A box inside the area scrolled. Scroll with the pointer outside it."));
    else if (result.isNoMatch() && manual)
        m_status.setWarning(QStringLiteral("Lost track. Scroll back up a little, then more slowly."));
    m_status.setPixelWidth(m_stitcher.last() ? m_stitcher.last()->width : 0);
    m_status.setPixelHeight(m_stitcher.height());
    // Tested after stitching, so the image may pass the limit by part of the last frame.
    if (m_stitcher.height() >= heightLimit)
        finish(true);
    else
        m_stitcher.prepare();
    return result;
}

void ScrollingCaptureSession::finish(bool success)
{
    if (!m_continuation)
        return;
    const Completion<bool> continuation = *m_continuation;
    // Emptied before resolving, so that a second Done, Cancel or key press, even one arriving
    // while the waiter wakes, finds nothing to resolve.
    m_continuation.reset();
    // No scroll or grab after Done or Cancel, even before run() wakes up.
    m_isRunning = false;
    continuation.resolve(success);
}

void ScrollingCaptureSession::stop()
{
    // Both lists are emptied, so the second call, from the destructor after run(), has nothing
    // left to do. The loop isn't ended here; that is up to finish().
    for (const HotKeyToken token : m_hotKeys)
        hotKeyCenter().unregister(token);
    m_hotKeys.clear();
    for (const QPointer<QWidget>& panel : m_panels) {
        if (panel) {
            panel->hide();
            // Deleted later from the event loop, because a click handler of this very panel may
            // still be on the call stack.
            panel->deleteLater();
        }
    }
    m_panels.clear();
}

// --- Scrolling --------------------------------------------------------------------

QCoro::Task<int> ScrollingCaptureSession::postScroll(int amount, ScrollEventStyle style, int direction,
                                                     QPointF location)
{
    // Wheel clicks go where the pointer is.
    input::PointerInput& input = pointer();
    const QPointF current = input.location();
    // The sum of both distances is compared, so being off by 0.4 and 0.4 points doesn't move the
    // pointer. A user who moved it further inside the area has it pulled back at each scroll.
    if ((current - location).manhattanLength() >= 1.0) {
        // Only the first position is kept; later ones may be the session's own doing and would be
        // the wrong place to return to.
        if (!m_pointerBeforeWarp)
            m_pointerBeforeWarp = current;
        input.warp(location);
    }
    const ScrollSleep wait = [this](std::chrono::milliseconds duration) { return sleep(duration); };
    const int clicks = co_await postScrollEvents(input, wait, amount, style, direction);
    co_return clicks;
}

void ScrollingCaptureSession::retarget(RowRange rows, int frameHeight)
{
    const QRectF& rect = m_geometry.rect;
    // Turns frame rows into points: 600 points over 1200 rows are 0.5 per row, so rows 400 to 800
    // span 200 to 400 points. The lower bound of 1 avoids a division by zero.
    const double perRow = rect.height() / std::max(frameHeight, 1);
    const double top = rows.lower * perRow;
    const double bottom = rows.upper * perRow;
    const std::optional<double> band = m_stitcher.staticColumnBand(rows, m_stitcher.lastInnerScrollBlocks());
    double x = 0;
    double y = 0;
    if (band) {
        // Beside the box, level with its middle, where the content stood
        // still.
        x = rect.width() * *band;
        y = (top + bottom) / 2;
    } else {
        x = rect.width() / 2;
        const double below = rect.height() - bottom;
        // Without a still column, the middle of the larger strip above or below the box is used.
        // In 600 points, a box from 100 to 400 leaves 200 below, so y is 500; equal strips choose
        // the upper one.
        y = below <= top ? top / 2 : bottom + below / 2;
    }
    // Stays in force for all later scrolls until another inner scroll view moves it again.
    m_geometry.scrollPoint = QPointF(m_geometry.globalRect.x() + x, m_geometry.globalRect.y() + y);
    if (!m_pointerBeforeWarp)
        m_pointerBeforeWarp = pointer().location();
    pointer().warp(m_geometry.scrollPoint);
    qCInfo(log::ScrollingCapture, "Inner scroll view at rows %ld..<%ld; scrolling at %ld, %ld instead",
           long(rows.lower), long(rows.upper), long(x), long(y));
}

// --- Panels ---------------------------------------------------------------------------

void ScrollingCaptureSession::showPanels()
{
    QScreen* screen = m_environment.screenForDisplay(m_geometry.displayID);
    if (!screen)
        return;
    // The area is relative to its display, widgets need global coordinates: x 100 on a screen that
    // starts at 1920 becomes 2020.
    const QRectF area = m_geometry.rect.translated(screen->geometry().topLeft());

    auto* border = new RegionBorderView();
    // Rounded outwards to whole coordinates first, so the margin lies fully outside the area: 400
    // x 300 becomes 414 x 314.
    border->setGeometry(area.toAlignedRect().adjusted(-RegionBorderView::margin, -RegionBorderView::margin,
                                                      RegionBorderView::margin, RegionBorderView::margin));
    m_panels.emplace_back(border);

    // The callbacks can outlive the session, since the panels are deleted later, so they check
    // this pointer instead of using `this`.
    QPointer<ScrollingCaptureSession> self(this);
    auto* hud = new ScrollingCaptureHUD(
        m_status,
        [self] {
            if (self)
                self->finish(true);
        },
        [self] {
            if (self)
                self->finish(false);
        },
        [self] {
            if (self)
                self->m_status.setNotice(autoScrollHelp());
        });
    // Must come before the move, because the placement is worked out from the panel's final size.
    hud->adjustSize();
    hud->move(ScrollingCaptureHUD::placement(area, hud->size(), screen->availableGeometry()));
    m_panels.emplace_back(hud);

    // The control panel is last in the list and so raised last, which keeps it above the border
    // where the two overlap.
    for (const QPointer<QWidget>& panel : m_panels) {
        panel->show();
        panel->raise();
    }

    m_hotKeys.clear();
    // A key that can't be registered is passed over without an error; the panel's buttons lead to
    // the same finish().
    if (auto token = hotKeyCenter().registerHotKey(returnKeyCode, 0, [self] {
            if (self)
                self->finish(true);
        }))
        m_hotKeys.push_back(*token);
    if (auto token = hotKeyCenter().registerHotKey(escapeKeyCode, 0, [self] {
            if (self)
                self->finish(false);
        }))
        m_hotKeys.push_back(*token);
}

} // namespace stillwick
