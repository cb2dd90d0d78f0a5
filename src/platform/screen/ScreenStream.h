// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ContentFilter.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <functional>

namespace stillwick::screen {

// Live frames of a content filter at a steady rate, grabbed on a thread and
// a window-system connection of the stream's own, so that nothing the main
// thread does can hold a frame up.
class ScreenStream {
public:
    using Clock = std::chrono::steady_clock;

    struct Handlers {
        // A frame of the configured size (RGB32), grabbed at `capturedAt`
        // for its `slot`: the number of whole frame intervals from the first
        // frame's time to the time it was due. A frame grabbed late, by less
        // than an interval, keeps its own slot; slots that passed without a
        // grab are counted in droppedFrames. Called on the stream's thread;
        // the pixels may be the stream's own memory, valid only during the
        // call.
        std::function<void(const QImage& frame, std::int64_t slot, Clock::time_point capturedAt)> frame;
        // The grab `prepare` makes, which shows in no slot: for the consumer
        // to get ready with. Called on the thread that prepares.
        std::function<void(const QImage& frame)> firstGrab;
        // The stream stopped by itself; the text says why. Called once, on
        // the stream's thread.
        std::function<void(const QString& reason)> stopped;
    };

    virtual ~ScreenStream() = default;

    // Opens the stream's connection and grabs once, unseen, so that the
    // first frame due finds the memory and the server's resources of a grab
    // in place. Throws ScreenSourceError when it cannot. `start` does it
    // when it was not done.
    virtual void prepare() = 0;
    // Starts grabbing, the first frame at `firstFrame`; throws
    // ScreenSourceError when it cannot start.
    virtual void start(Clock::time_point firstFrame) = 0;
    // Stops grabbing; no handler runs after it returns.
    virtual void stop() = 0;
    // Frames the grabber could not take in time.
    virtual int droppedFrames() const = 0;
};

} // namespace stillwick::screen
