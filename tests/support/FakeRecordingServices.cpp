// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeRecordingServices.h"

#include "video/GIFExporter.h"
#include "video/VideoComposer.h"

namespace stillwick::test {

// Stands in for the app services a recording flow calls, so a test can steer each call and look at
// what came of it. Captures are gated by two flags: beginCapture counts an attempt even when it
// refuses, and it refuses while capturing is still set, which endCapture clears. Pointer drawing
// and GIF export go to the test's own function when one is set, otherwise to the real composer and
// exporter.
bool FakeRecordingServices::beginCapture()
{
    ++beginCaptures;
    if (!allowed || capturing)
        return false;
    capturing = true;
    return true;
}

RecordingFlow::Frontmost FakeRecordingServices::frontmostApplication()
{
    workspace::RunningApplication editor;
    editor.bundleIdentifier = QStringLiteral("org.example.Editor");
    editor.localizedName = QStringLiteral("Editor");
    return editor;
}

QCoro::Task<std::optional<CaptureSelection>> FakeRecordingServices::selectArea(RecordingFlow::Frontmost)
{
    co_return selection;
}

// Rethrowing is how the error's type is recovered, so error must hold an exception. Each call adds
// one entry to failures, but only a UserFacingError adds a title, so the two lists need not line
// up by index.
QCoro::Task<void> FakeRecordingServices::reportFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        failureTitles.push_back(failure.title());
        failures.push_back(failure.description());
    } catch (const Error& failure) {
        failures.push_back(failure.description());
    } catch (...) {
        failures.push_back(QStringLiteral("?"));
    }
    co_return;
}

QCoro::Task<void> FakeRecordingServices::drawSmoothedPointer(QUrl movie, RecordingTelemetry telemetry,
                                                             TelemetryRecorder::Artwork art, QUrl output)
{
    if (composeWith) {
        co_await composeWith(movie, telemetry, output);
        co_return;
    }
    const VideoExportOptions options = VideoExportOptions::smoothedPointer(art.image, art.hotSpot, art.size);
    co_await VideoComposer::compose(movie, telemetry, options, output);
}

QCoro::Task<void> FakeRecordingServices::exportGIF(QUrl movie, QUrl output)
{
    if (exportGIFWith) {
        co_await exportGIFWith(movie, output);
        co_return;
    }
    co_await GIFExporter::exportGIF(movie, output, 960, 15);
}

QCoro::Task<std::optional<QImage>> FakeRecordingServices::firstFrame(QUrl file, int maxSize)
{
    co_return co_await GIFExporter::firstFrame(file, maxSize);
}

} // namespace stillwick::test
