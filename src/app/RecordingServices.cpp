// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordingServices.h"

#include "capture/ScreenshotService.h"
#include "coordination/CaptureCoordinator.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "video/GIFExporter.h"
#include "video/VideoComposer.h"

namespace stillwick {

// Connects the recording flow to the rest of the app by forwarding its calls to the parts that do
// the work. Session matters go to the coordinator, history and thumbnails go through callbacks
// that may be unset, and finishing a movie goes to the composer and the GIF exporter. The object
// keeps little of its own: the borrowed coordinator and toasts, and the busy guard, which is a
// member because it has to span separate calls from beginCapture to endCapture.
RecordingServices::RecordingServices(CaptureCoordinator& coordinator, ToastController* toasts)
    : m_coordinator(coordinator), m_toasts(toasts), m_busy(coordinator)
{
}

bool RecordingServices::beginCapture()
{
    return m_busy.begin();
}

void RecordingServices::endCapture()
{
    m_busy.end();
}

RecordingFlow::Frontmost RecordingServices::frontmostApplication()
{
    return m_coordinator.frontmostApplication();
}

QCoro::Task<std::optional<CaptureSelection>> RecordingServices::selectArea(RecordingFlow::Frontmost frontmost)
{
    co_return co_await m_coordinator.selectOnScreens(frontmost, SelectionMode::area);
}

QCoro::Task<void> RecordingServices::reportFailure(std::exception_ptr error)
{
    // The exception_ptr is held by value, so the exception stays alive while the report is
    // awaited.
    co_await m_coordinator.reportFailure(error);
}

void RecordingServices::setLastCapture(const Capture& capture)
{
    m_coordinator.setLastCapture(capture);
    // A new last capture also clears the error message that an earlier attempt may have left.
    m_coordinator.setLastErrorMessage(std::nullopt);
}

void RecordingServices::addToHistory(const Capture& capture)
{
    // The callback is optional. A null image goes with the capture, since this call receives no
    // frame to pass on.
    if (m_coordinator.services().addToHistory)
        m_coordinator.services().addToHistory(capture, QImage());
}

void RecordingServices::showQuickAccess(const Capture& capture, const QImage& frame, QScreen* screen,
                                        double scaleFactor)
{
    if (m_coordinator.services().showQuickAccess)
        m_coordinator.services().showQuickAccess(capture, frame, screen, scaleFactor);
}

void RecordingServices::attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window)
{
    m_coordinator.attachBrowserPage(capture, window);
}

void RecordingServices::showWorking(const QString& title, const std::optional<QString>& detail)
{
    if (m_toasts)
        m_toasts->showWorking(title, detail);
}

void RecordingServices::hideWorking()
{
    if (m_toasts)
        m_toasts->hideWorking();
}

QCoro::Task<void> RecordingServices::drawSmoothedPointer(QUrl movie, RecordingTelemetry telemetry,
                                                         TelemetryRecorder::Artwork artwork, QUrl output)
{
    // The movie, telemetry and artwork are by-value parameters, so they and these options live in
    // the coroutine's frame until compose has finished.
    const VideoExportOptions options =
        VideoExportOptions::smoothedPointer(artwork.image, artwork.hotSpot, artwork.size);
    co_await VideoComposer::compose(movie, telemetry, options, output);
}

QCoro::Task<void> RecordingServices::exportGIF(QUrl movie, QUrl output)
{
    // Both numbers are fixed here; the flow cannot choose them for a single recording.
    co_await GIFExporter::exportGIF(movie, output, 960, 15);
}

QCoro::Task<std::optional<QImage>> RecordingServices::firstFrame(QUrl file, int maxSize)
{
    co_return co_await GIFExporter::firstFrame(file, maxSize);
}

std::optional<TelemetryRecorder::Artwork> RecordingServices::pointerArtwork()
{
    return TelemetryRecorder::pointerArtwork();
}

QScreen* RecordingServices::screenForDisplay(std::uint32_t displayID)
{
    return m_coordinator.screenshots().screens().forDisplay(displayID);
}

} // namespace stillwick
