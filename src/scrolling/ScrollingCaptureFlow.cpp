// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolling/ScrollingCaptureFlow.h"

#include "foundation/Error.h"

namespace stillwick {

// Takes a scrolling capture from the selection to the saved image. run hands grab to
// captureAndSave as a step, so selecting and capturing happen inside that call and the image goes
// back through it. grab asks for a selection, then runs the page capture if makePageCapture gives
// one for the picked window, or else stitches the rectangle that geometry works out. m_endNotice
// ties the two together: run clears it first, grab fills it from the session, and run shows it as
// a toast once the save step has finished.
QCoro::Task<void> ScrollingCaptureFlow::run(ScrollingCaptureTarget target)
{
    m_endNotice.reset();
    // Named, not a temporary: GCC 12 destroys temporaries handed to a
    // coroutine inside a co_await twice.
    ScrollingCaptureServices::GrabStep step = [this, target](Frontmost frontmost) {
        return grab(std::move(frontmost), target);
    };
    co_await m_services.captureAndSave(std::move(step));
    if (m_endNotice) {
        const QString title = QStringLiteral("Scrolling capture ended early");
        const std::optional<QString> detail = m_endNotice;
        const QString symbol = QStringLiteral("exclamationmark.triangle.fill");
        m_services.showToast(title, detail, symbol);
    }
}

QCoro::Task<std::optional<ScrollingGrab>> ScrollingCaptureFlow::grab(Frontmost frontmost, ScrollingCaptureTarget target)
{
    ScreenshotService::DisplaysAndWindows screens = co_await m_services.displaysAndWindows();
    const SelectionMode mode = target == ScrollingCaptureTarget::area ? SelectionMode::area : SelectionMode::window;
    const std::optional<CaptureSelection> selection =
        co_await m_services.select(std::move(screens.snapshots), std::move(screens.windows), mode);

    if (selection) {
        if (const CaptureSelection::Window* window = selection->window()) {
            // A null result means there is no page capture for this window, and control falls
            // through to the checks below.
            if (std::unique_ptr<BrowserPageCapture> page = m_services.makePageCapture(window->target)) {
                // The page capture brings the browser forward itself.
                const BrowserPageCapture::Result result = co_await page->run();
                if (!result.image)
                    co_return std::nullopt;
                co_return ScrollingGrab{*result.image, result.scale, window->snapshot.displayID, window->target};
            }
            // Only window mode refuses such a window; in area mode it goes on to be stitched. The
            // throw leaves before the shared reactivate call below, so the keyboard has to be
            // given back here first.
            if (target == ScrollingCaptureTarget::window) {
                m_services.reactivate(frontmost);
                throw UserFacingError(QStringLiteral("Scrolling capture works with web browsers"),
                                      QStringLiteral("Pick a Firefox, Chrome, Edge or Brave window, or switch "
                                                     "Scrolling Capture to Area in Settings."));
            }
        }
    }
    // This runs before the check for a cancelled selection, so that cancelling gives the keyboard
    // back too, and before the session starts on the area.
    m_services.reactivate(frontmost);
    if (!selection)
        co_return std::nullopt;

    const std::optional<ScrollingCaptureSession::Geometry> area = geometry(*selection, frontmost);
    if (!area)
        co_return std::nullopt;
    std::unique_ptr<ScrollingCaptureSession> session = m_services.makeSession(*area);
    const std::optional<QImage> image = co_await session->run();
    // Copied before the image is tested, so a session that ends without an image can still have
    // its notice shown.
    m_endNotice = session->endNotice();
    if (!image)
        co_return std::nullopt;
    const CaptureSelection::Window* window = selection->window();
    co_return ScrollingGrab{*image, area->scaleFactor, area->displayID,
                            window ? std::optional<WindowTarget>(window->target) : std::nullopt};
}

std::optional<ScrollingCaptureSession::Geometry> ScrollingCaptureFlow::geometry(const CaptureSelection& selection,
                                                                                const Frontmost& frontmost)
{
    ScrollingCaptureSession::Geometry geometry;
    QRectF displayBounds;
    std::optional<QString> windowBundleID;
    if (const CaptureSelection::Window* window = selection.window()) {
        // Window frames are global, so they are shifted to the display's origin before clipping.
        // On a display at (1920, 0), a frame at (1900, 100) of 800 × 600 becomes (0, 100) of 780 ×
        // 600.
        const DisplaySnapshot& snapshot = window->snapshot;
        displayBounds = snapshot.displayBounds;
        // The part of the window on the display it was picked on.
        geometry.rect = window->target.frame.translated(-displayBounds.topLeft())
                            .intersected(QRectF(QPointF(0, 0), displayBounds.size()));
        geometry.displayID = snapshot.displayID;
        geometry.scaleFactor = snapshot.scaleFactor;
        windowBundleID = window->target.bundleID;
        if (window->target.processID)
            geometry.sourceProcessID = *window->target.processID;
    } else if (const AreaSelection* area = selection.area()) {
        displayBounds = area->snapshot.displayBounds;
        // The selection is in image pixels and the geometry in points: at scale 2, 300 × 200
        // pixels at (100, 50) become 150 × 100 at (50, 25).
        const double k = area->snapshot.scaleFactor;
        const QRect& p = area->pixelRect;
        geometry.rect = QRectF(p.x() / k, p.y() / k, p.width() / k, p.height() / k);
        geometry.displayID = area->snapshot.displayID;
        geometry.scaleFactor = k;
    } else {
        return std::nullopt;
    }
    if (geometry.rect.isNull() || geometry.rect.width() < 1 || geometry.rect.height() < 1)
        return std::nullopt;
    geometry.globalRect = geometry.rect.translated(displayBounds.topLeft());
    geometry.scrollPoint = geometry.globalRect.center();
    if (windowBundleID)
        geometry.sourceBundleID = windowBundleID;
    else if (frontmost && frontmost->bundleIdentifier)
        geometry.sourceBundleID = frontmost->bundleIdentifier;
    // For a window the process ID comes from the window alone, while the bundle ID above can fall
    // back on the application in front.
    if (!selection.window() && frontmost && frontmost->processID)
        geometry.sourceProcessID = *frontmost->processID;
    return geometry;
}

} // namespace stillwick
