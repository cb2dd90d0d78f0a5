// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedRecordingStream.h"

#include "platform/media/MediaError.h"
#include "recording/TelemetryRecorder.h"
#include "support/MediaProbe.h"

#include <QFile>

namespace stillwick::test {

// Plays a recording from a script, so that a session can run without grabbing the screen.
// scriptedEnvironment gathers the functions a session is given; its makeStream builds a stream
// with a copy of the script, and that stream reports through its delegate. Both calls work
// synchronously: startCapture has written the movie and noted the instant before it reports
// anything, and stopCapture reports the finish last.
ScriptedRecordingStream::ScriptedRecordingStream(Configuration configuration, Delegate delegate, StreamScript script)
    : m_configuration(std::move(configuration)), m_delegate(std::move(delegate)), m_script(std::move(script))
{
}

void ScriptedRecordingStream::startCapture()
{
    // Thrown before anything is written, so a refused start leaves no movie and makes no delegate
    // call.
    if (m_script.refuseStart)
        throw media::MediaError(QStringLiteral("The video encoder couldn't start"));
    if (m_script.movieSize) {
        writeTestMovie(m_configuration.outputPath, *m_script.movieSize, m_script.movieSeconds, 30);
    } else {
        QFile movie(m_configuration.outputPath);
        movie.open(QIODevice::WriteOnly);
        movie.write("movie");
    }
    // Set before the reports below, so a delegate that asks for startInstant() from inside them
    // gets this capture's instant.
    m_start = Clock::now();
    if (m_script.failAfterStart)
        m_delegate.outputDidFail(*m_script.failAfterStart);
    if (m_script.fillDiskAfterStart)
        m_delegate.outputFilledDisk();
}

void ScriptedRecordingStream::stopCapture()
{
    if (m_script.failWhileStopping)
        m_delegate.outputDidFail(*m_script.failWhileStopping);
    if (m_script.noPictures)
        QFile::remove(m_configuration.outputPath);
    // A scripted failure doesn't replace the finish: with failWhileStopping set, outputDidFail
    // comes first and outputDidFinish still follows, unless neverFinishes holds it back.
    if (!m_script.neverFinishes)
        m_delegate.outputDidFinish();
}

RecordingSession::Environment scriptedEnvironment(
    StreamScript script, QString folder, std::function<void(const media::RecordingStream::Configuration&)> configured)
{
    using screen::ContentFilter;
    using screen::ShareableContent;
    using screen::ShareableDisplay;
    using screen::ShareableWindow;
    RecordingSession::Environment environment;
    environment.shareableContent = []() -> QCoro::Task<ShareableContent> {
        ShareableContent content;
        content.displays.push_back(
            ShareableDisplay{7, QStringLiteral("screen"), QRectF(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), 1.0});
        co_return content;
    };
    environment.contentFilter = [](ShareableDisplay display,
                                   std::vector<ShareableWindow>) -> QCoro::Task<ContentFilter> {
        co_return ContentFilter::display(display, [](const ShareableWindow&) { return false; });
    };
    // Captured by value, since the environment outlives this function's arguments; each stream
    // gets its own copy of the script.
    environment.makeStream = [script, configured](media::RecordingStream::Configuration configuration,
                                                  media::RecordingStream::Delegate delegate) {
        // Has to come before the move below, which may leave `configuration` emptied.
        if (configured)
            configured(configuration);
        return std::make_unique<ScriptedRecordingStream>(std::move(configuration), std::move(delegate), script);
    };
    environment.makeTelemetryRecorder = [](QRectF frame, bool separately, RecordingSession::Clock::time_point start) {
        TelemetryRecorder::Sources still;
        still.pointer = [] { return QPointF(10, 10); };
        still.now = [] { return RecordingSession::Clock::now(); };
        return std::make_unique<TelemetryRecorder>(frame, separately, start, still);
    };
    environment.screenForDisplay = [](std::uint32_t) -> QScreen* { return nullptr; };
    environment.temporaryFolder = [folder] { return folder; };
    return environment;
}

} // namespace stillwick::test
