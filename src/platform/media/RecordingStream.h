// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media/VideoEncoding.h"
#include "platform/screen/ContentFilter.h"
#include "platform/screen/ScreenSource.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace stillwick::media {

// A screen recording straight into a movie file: the frames of a content
// filter, and the microphone and the system's sound mixed into one AAC
// track, written as they come. Pictures and sound share one clock, the
// steady clock, from `startInstant` on: movie time 0 is that instant. The
// movie is written in pieces (MovieWriter's `fragmented`): what reached the
// disk plays even when the app never gets to complete it.
class RecordingStream {
public:
    using Clock = std::chrono::steady_clock;

    struct Configuration {
        screen::ContentFilter filter;
        screen::StreamConfiguration stream;
        // The system's sound.
        bool capturesAudio = false;
        bool captureMicrophone = false;
        QString outputPath;
        VideoEncoding encoding = VideoEncoding::h264;
        // Makes the encoder fail after this many pictures. Only tests set it.
        std::optional<std::int64_t> failAfterVideoFrames;
    };

    // Calls from the stream's own threads.
    struct Delegate {
        // Grabbing stopped by itself (a display or window gone).
        std::function<void(const QString& reason)> streamDidStop;
        // Writing the movie failed; `outputDidFinish` follows.
        std::function<void(const QString& reason)> outputDidFail;
        // The disk filled up: the movie was cut after its last complete
        // picture and is kept as it is; `outputDidFinish` follows.
        std::function<void()> outputFilledDisk;
        // The movie is complete, or abandoned after a failure.
        std::function<void()> outputDidFinish;
        // The sound could not be recorded; the pictures go on without it.
        std::function<void(const QString& reason)> soundUnavailable;
    };

    using Factory = std::function<std::unique_ptr<RecordingStream>(Configuration, Delegate)>;

    // The stream of this system, grabbing from `screen`, which must outlive
    // it (made, not started).
    static std::unique_ptr<RecordingStream> make(screen::ScreenSource& screen, Configuration configuration,
                                                 Delegate delegate);

    virtual ~RecordingStream() = default;

    // Creates the movie and starts grabbing and listening. Blocks for a few
    // milliseconds; throws MediaError or ScreenSourceError when it cannot
    // start.
    virtual void startCapture() = 0;
    // Stops grabbing and listening; the movie is completed afterwards and
    // the delegate hears when.
    virtual void stopCapture() = 0;
    // Movie time 0 on the steady clock.
    virtual Clock::time_point startInstant() const = 0;
};

} // namespace stillwick::media
