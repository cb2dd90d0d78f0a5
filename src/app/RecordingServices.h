// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "coordination/CaptureSession.h"
#include "recording/RecordingFlow.h"

#include <optional>

namespace stillwick {

class CaptureCoordinator;
class ToastController;

// What the recording command uses of the rest of the app: the capture
// session's busy guard, selection, failure report and last capture, the
// history and thumbnails through its services, the toasts' working panel,
// and the video composer and GIF exporter for the finish. The coordinator
// and the toasts (none: no panel) must outlive it.
class RecordingServices : public RecordingFlow::Services {
public:
    RecordingServices(CaptureCoordinator& coordinator, ToastController* toasts);

    bool beginCapture() override;
    void endCapture() override;
    RecordingFlow::Frontmost frontmostApplication() override;
    QCoro::Task<std::optional<CaptureSelection>> selectArea(RecordingFlow::Frontmost frontmost) override;
    QCoro::Task<void> reportFailure(std::exception_ptr error) override;
    void setLastCapture(const Capture& capture) override;
    void addToHistory(const Capture& capture) override;
    void showQuickAccess(const Capture& capture, const QImage& frame, QScreen* screen, double scaleFactor) override;
    void attachBrowserPage(const Capture& capture, const std::optional<WindowTarget>& window) override;
    void showWorking(const QString& title, const std::optional<QString>& detail) override;
    void hideWorking() override;
    QCoro::Task<void> drawSmoothedPointer(QUrl movie, RecordingTelemetry telemetry, TelemetryRecorder::Artwork artwork,
                                          QUrl output) override;
    QCoro::Task<void> exportGIF(QUrl movie, QUrl output) override;
    QCoro::Task<std::optional<QImage>> firstFrame(QUrl file, int maxSize) override;
    std::optional<TelemetryRecorder::Artwork> pointerArtwork() override;
    QScreen* screenForDisplay(std::uint32_t displayID) override;

private:
    CaptureCoordinator& m_coordinator;
    ToastController* m_toasts;
    // The busy flag from beginCapture to endCapture.
    CaptureSession::HeldCapture m_busy;
};

} // namespace stillwick
