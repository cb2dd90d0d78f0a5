// SPDX-License-Identifier: GPL-3.0-or-later
#include "coordination/ScreenshotFlows.h"

#include "capture/CaptureError.h"
#include "foundation/preferences/StoredSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace stillwick {

// Turns each screenshot command into a grab step, a callback that yields an image with its scale,
// display and decoration, and hands it to the session, which runs and saves it. Steps that need a
// choice ask the session for a selection first; the others capture a display directly. An empty
// result means there is nothing to save, while a failed crop is thrown as an error. Successful
// area grabs store their display and rectangle in the session, where repeatLastArea finds them.
// Cropping is shared through the function below.
std::optional<QImage> cropImage(const QImage& image, const QRect& rect)
{
    // Clipping comes first because QImage::copy would pad the parts outside the image with blank
    // pixels. On a 100 by 50 image, a 40 by 20 rectangle at (80, 10) becomes 20 by 20 at the same
    // corner.
    const QRect inside = rect.intersected(image.rect());
    // This test must stay before the copy: given a null rectangle, QImage::copy returns the whole
    // image, so a miss would come back as a full picture.
    if (inside.isEmpty())
        return std::nullopt;
    QImage cropped = image.copy(inside);
    // A copy that could not be allocated comes back as a null image and is reported like a miss.
    if (cropped.isNull())
        return std::nullopt;
    return cropped;
}

ScreenshotFlows::ScreenshotFlows(CaptureSession& session, const UserDefaults& defaults,
                                 CountdownController::GlobalKey globalKey, QObject* parent)
    : QObject(parent), m_session(session), m_defaults(defaults), m_globalKey(std::move(globalKey))
{
}

// The snapshot is taken by value, so it stays in this coroutine's frame while the decoration is
// awaited and its image can then be moved out.
QCoro::Task<ScreenshotFlows::GrabResult> ScreenshotFlows::wholeDisplay(DisplaySnapshot snapshot) const
{
    CaptureDecoration decoration = co_await CaptureDecoration::current(false, m_defaults);
    co_return GrabResult{std::move(snapshot.image), snapshot.scaleFactor, snapshot.displayID, std::nullopt,
                         std::move(decoration)};
}

// --- Area and window -----------------------------------------------------------------

QCoro::Task<void> ScreenshotFlows::captureArea(bool startInWindowMode)
{
    // The lambda is not a coroutine itself. It only starts grabSelection, which keeps its own
    // copies of the arguments, so the captures are not needed once the call has returned.
    CaptureSession::GrabStep grab = [this, startInWindowMode](Frontmost frontmost) {
        return grabSelection(std::move(frontmost), startInWindowMode);
    };
    co_await m_session.captureAndSave(std::move(grab));
}

QCoro::Task<std::optional<ScreenshotFlows::GrabResult>> ScreenshotFlows::grabSelection(Frontmost frontmost,
                                                                                       bool startInWindowMode)
{
    const std::optional<CaptureSelection> selection =
        co_await m_session.selectOnScreens(frontmost, startInWindowMode ? SelectionMode::window : SelectionMode::area);
    if (!selection)
        co_return std::nullopt;

    // An area is cut from the picture frozen for the selection, whereas a window is captured anew
    // and its snapshot serves only to name the display.
    if (const AreaSelection* area = selection->area()) {
        // Remembered only once the crop gave an image.
        GrabResult grab = co_await areaGrab(area->snapshot, area->pixelRect);
        m_session.setLastArea(CaptureSession::LastArea{area->snapshot.displayID, area->pixelRect});
        co_return grab;
    }
    if (const CaptureSelection::Window* window = selection->window())
        co_return co_await windowGrab(window->target, window->snapshot.displayID);
    // A selection that is neither an area nor a window gives nothing to save.
    co_return std::nullopt;
}

// The snapshot is a reference, so the caller has to keep it alive until this task is done; both
// callers hold it in their own frame while they await.
QCoro::Task<ScreenshotFlows::GrabResult> ScreenshotFlows::areaGrab(const DisplaySnapshot& snapshot,
                                                                   const QRect& pixelRect) const
{
    const std::optional<QImage> image = cropImage(snapshot.image, pixelRect);
    if (!image)
        throw CaptureError::encodingFailed();
    // Copied out before the await, so that the caller's snapshot is not read after the suspension.
    const double scaleFactor = snapshot.scaleFactor;
    const std::uint32_t displayID = snapshot.displayID;
    CaptureDecoration decoration = co_await CaptureDecoration::current(false, m_defaults);
    co_return GrabResult{*image, scaleFactor, displayID, std::nullopt, std::move(decoration)};
}

QCoro::Task<ScreenshotFlows::GrabResult> ScreenshotFlows::windowGrab(WindowTarget target, std::uint32_t displayID)
{
    const ScreenshotService screens = m_session.screenshots();
    // Only the window's identifier is used here; the target itself is still whole afterwards and
    // moves into the result as the captured window.
    ScreenshotService::WindowImage grabbed = co_await screens.captureWindow(target.windowID);
    CaptureDecoration decoration = co_await CaptureDecoration::current(true, m_defaults);
    co_return GrabResult{std::move(grabbed.image), grabbed.scaleFactor, displayID, std::move(target),
                         std::move(decoration)};
}

// --- Fullscreen, all displays, repeat -------------------------------------------

QCoro::Task<void> ScreenshotFlows::captureFullscreen()
{
    if (!StoredSettings::fullscreenAllDisplays(m_defaults)) {
        CaptureSession::GrabStep grab = [this](Frontmost) { return grabDisplayUnderMouse(); };
        co_await m_session.captureAndSave(std::move(grab));
        co_return;
    }
    // Shared between the grab step, which fills it inside the pipeline, and the loop below, which
    // reads it after the pipeline has returned.
    auto snapshots = std::make_shared<std::vector<DisplaySnapshot>>();
    // The flag stays set until the last display is saved, so that no other
    // command can slip in between and leave displays unsaved.
    CaptureSession::GrabStep grab = [this, snapshots](Frontmost) { return grabAllDisplays(snapshots); };
    const std::optional<CaptureSession::BusyGuard> busy =
        co_await m_session.captureAndSaveKeepingGuard(std::move(grab));
    // Without a guard the loop is skipped. With one, the guard is a local here and so is released
    // only after the last display.
    if (!busy)
        co_return;
    // Starts at 1 because grabAllDisplays already returned display 0 as the pipeline's own grab.
    // With three displays, 1 and 2 are saved here, one after the other; with one or none the loop
    // does not run.
    for (size_t i = 1; i < snapshots->size(); ++i)
        co_await saveAdditionalDisplay(std::move((*snapshots)[i]));
}

QCoro::Task<void> ScreenshotFlows::saveAdditionalDisplay(DisplaySnapshot snapshot)
{
    // Access is checked again for each further display, and a display without it is skipped
    // silently.
    if (!m_session.hasScreenAccess())
        co_return;
    const Frontmost frontmost = m_session.frontmostApplication();
    GrabResult grab = co_await wholeDisplay(std::move(snapshot));
    co_await m_session.saveCapture(std::move(grab), frontmost);
}

QCoro::Task<std::optional<ScreenshotFlows::GrabResult>> ScreenshotFlows::grabAllDisplays(
    std::shared_ptr<std::vector<DisplaySnapshot>> snapshots)
{
    const ScreenshotService screens = m_session.screenshots();
    *snapshots = co_await screens.captureAllDisplays();
    if (snapshots->empty())
        co_return std::nullopt;
    // Copied, not moved out of the list, so the entries keep their places and the loop in
    // captureFullscreen can go on from index 1.
    DisplaySnapshot first = snapshots->front();
    co_return co_await wholeDisplay(std::move(first));
}

QCoro::Task<std::optional<ScreenshotFlows::GrabResult>> ScreenshotFlows::grabDisplayUnderMouse()
{
    const ScreenshotService screens = m_session.screenshots();
    const ScreenLookup lookup = screens.screens();
    std::optional<std::uint32_t> id;
    if (QScreen* screen = ScreenLookup::underMouse())
        id = lookup.displayID(screen);
    // Falls back to the primary screen both when the pointer is over no screen and when the screen
    // under it has no identifier.
    if (!id)
        id = lookup.displayID(QGuiApplication::primaryScreen());
    DisplaySnapshot snapshot = co_await screens.captureDisplay(id.value_or(0));
    co_return co_await wholeDisplay(std::move(snapshot));
}

QCoro::Task<void> ScreenshotFlows::repeatLastArea()
{
    const std::optional<CaptureSession::LastArea> area = m_session.lastArea();
    // The display may have been unplugged since the area was stored. In that case, or when no area
    // was stored, the command becomes a new area selection.
    if (area && m_session.screenshots().screens().forDisplay(area->displayID)) {
        // The area is copied into the step, so a later change of the session's last area does not
        // affect this capture.
        CaptureSession::GrabStep grab = [this, remembered = *area](Frontmost) { return grabLastArea(remembered); };
        co_await m_session.captureAndSave(std::move(grab));
        co_return;
    }
    co_await captureArea(false);
}

QCoro::Task<std::optional<ScreenshotFlows::GrabResult>> ScreenshotFlows::grabLastArea(CaptureSession::LastArea area)
{
    const ScreenshotService screens = m_session.screenshots();
    const DisplaySnapshot snapshot = co_await screens.captureDisplay(area.displayID);
    // The display may have a smaller picture than when the area was stored. An area starting at x
    // 2000 misses a picture 1920 wide and raises the error below; one that still overlaps is
    // clipped and saved smaller.
    const std::optional<QImage> image = cropImage(snapshot.image, area.pixelRect);
    if (!image)
        throw CaptureError::noDisplay();
    CaptureDecoration decoration = co_await CaptureDecoration::current(false, m_defaults);
    co_return GrabResult{*image, snapshot.scaleFactor, snapshot.displayID, std::nullopt, std::move(decoration)};
}

// --- Timed ---------------------------------------------------------------------------------

QCoro::Task<void> ScreenshotFlows::delayedFullscreenCapture(qint64 seconds)
{
    // This screen shows the countdown. captureFullscreen looks for the pointer again afterwards,
    // so the display captured is the one under it when the time is up.
    QScreen* const screen = ScreenLookup::underMouse();
    CountdownController countdown(CountdownController::Sleep(), m_globalKey);
    const bool completed = co_await countdown.run(seconds, screen);
    // The countdown ends before the pipeline is entered, unlike in delayedCapture, where it runs
    // inside the grab step. A cancelled one captures nothing.
    if (completed)
        co_await captureFullscreen();
}

QCoro::Task<void> ScreenshotFlows::delayedCapture(qint64 seconds)
{
    CaptureSession::GrabStep grab = [this, seconds](Frontmost frontmost) {
        return grabAfterCountdown(std::move(frontmost), seconds);
    };
    co_await m_session.captureAndSave(std::move(grab));
}

QCoro::Task<std::optional<ScreenshotFlows::GrabResult>> ScreenshotFlows::grabAfterCountdown(Frontmost frontmost,
                                                                                            qint64 seconds)
{
    const std::optional<CaptureSelection> selection =
        co_await m_session.selectOnScreens(frontmost, SelectionMode::area);
    if (!selection)
        co_return std::nullopt;
    // Both pointers lead into the selection above, which has to stay in this frame until the last
    // grab below is finished.
    const AreaSelection* area = selection->area();
    const CaptureSelection::Window* window = selection->window();
    if (!area && !window)
        co_return std::nullopt;
    // The check above guarantees that the window is there whenever the area is not.
    const std::uint32_t displayID = area ? area->snapshot.displayID : window->snapshot.displayID;

    QScreen* const screen = m_session.screenshots().screens().forDisplay(displayID);
    CountdownController countdown(CountdownController::Sleep(), m_globalKey);
    const bool completed = co_await countdown.run(seconds, screen);
    if (!completed)
        co_return std::nullopt;

    if (area) {
        const QRect pixelRect = area->pixelRect;
        const ScreenshotService screens = m_session.screenshots();
        // The selection's own picture dates from before the countdown, so only its rectangle is
        // used, applied to a new picture of the same display.
        const DisplaySnapshot fresh = co_await screens.captureDisplay(displayID);
        GrabResult grab = co_await areaGrab(fresh, pixelRect);
        // Reached only when areaGrab did not throw, so an area that gave no image does not replace
        // the remembered one.
        m_session.setLastArea(CaptureSession::LastArea{displayID, pixelRect});
        co_return grab;
    }
    co_return co_await windowGrab(window->target, displayID);
}

} // namespace stillwick
