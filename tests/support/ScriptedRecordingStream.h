// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media/RecordingStream.h"
#include "recording/RecordingSession.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace stillwick::test {

// A recording stream that plays a script instead of grabbing the screen:
// it writes a movie (a real one when asked) and reports failures when told.
struct StreamScript {
    bool refuseStart = false;
    // Reported right after the capture started.
    std::optional<QString> failAfterStart;
    // Reported while the movie is being completed.
    std::optional<QString> failWhileStopping;
    bool neverFinishes = false;
    // A real movie of this size and length instead of a few bytes.
    std::optional<QSize> movieSize;
    double movieSeconds = 1;
    // The disk filled up right after the capture started: the movie as
    // written is kept.
    bool fillDiskAfterStart = false;
    // Stopped before its first picture: as the real stream, it leaves no
    // movie.
    bool noPictures = false;
};

class ScriptedRecordingStream final : public media::RecordingStream {
public:
    ScriptedRecordingStream(Configuration configuration, Delegate delegate, StreamScript script);
    void startCapture() override;
    void stopCapture() override;
    Clock::time_point startInstant() const override { return m_start; }

private:
    Configuration m_configuration;
    Delegate m_delegate;
    StreamScript m_script;
    Clock::time_point m_start;
};

// A session environment without the window system: one 1920 × 1080
// display with ID 7, no screens, a still pointer, the scripted stream, and
// the temporary movie in `folder`. `configured` receives each stream's
// configuration.
RecordingSession::Environment scriptedEnvironment(
    StreamScript script, QString folder,
    std::function<void(const media::RecordingStream::Configuration&)> configured = {});

} // namespace stillwick::test
