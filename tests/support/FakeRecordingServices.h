// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recording/RecordingFlow.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick::test {

// What the recording command asks of the rest of the app, written down: the
// selection is the one the test hands over, the video work runs as the
// test says (the real composer and exporter unless replaced), and every
// other call is noted.
class FakeRecordingServices : public RecordingFlow::Services {
public:
    std::optional<CaptureSelection> selection;
    bool allowed = true;
    bool capturing = false;
    int beginCaptures = 0;
    std::vector<QString> failures;
    // The titles of the failures that are UserFacingErrors.
    std::vector<QString> failureTitles;
    std::vector<Capture> lastCaptures;
    std::vector<Capture> history;
    struct Shown {
        Capture capture;
        QSize frame;
    };
    std::vector<Shown> quickAccess;
    QStringList working;
    int hiddenWorking = 0;
    std::optional<TelemetryRecorder::Artwork> artwork;
    std::function<QCoro::Task<void>(QUrl movie, QUrl output)> exportGIFWith;
    std::function<QCoro::Task<void>(QUrl movie, RecordingTelemetry telemetry, QUrl output)> composeWith;

    bool beginCapture() override;
    void endCapture() override { capturing = false; }
    RecordingFlow::Frontmost frontmostApplication() override;
    QCoro::Task<std::optional<CaptureSelection>> selectArea(RecordingFlow::Frontmost frontmost) override;
    QCoro::Task<void> reportFailure(std::exception_ptr error) override;
    void setLastCapture(const Capture& capture) override { lastCaptures.push_back(capture); }
    void addToHistory(const Capture& capture) override { history.push_back(capture); }
    void showQuickAccess(const Capture& capture, const QImage& frame, QScreen*, double) override
    {
        quickAccess.push_back({capture, frame.size()});
    }
    void attachBrowserPage(const Capture&, const std::optional<WindowTarget>&) override {}
    void showWorking(const QString& title, const std::optional<QString>& detail) override
    {
        working << title + QStringLiteral(": ") + detail.value_or(QString());
    }
    void hideWorking() override { ++hiddenWorking; }
    QCoro::Task<void> drawSmoothedPointer(QUrl movie, RecordingTelemetry telemetry, TelemetryRecorder::Artwork artwork,
                                          QUrl output) override;
    QCoro::Task<void> exportGIF(QUrl movie, QUrl output) override;
    QCoro::Task<std::optional<QImage>> firstFrame(QUrl file, int maxSize) override;
    std::optional<TelemetryRecorder::Artwork> pointerArtwork() override { return artwork; }
    QScreen* screenForDisplay(std::uint32_t) override { return nullptr; }
};

} // namespace stillwick::test
