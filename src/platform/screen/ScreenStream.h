// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/ContentFilter.h"

#include <QImage>

#include <chrono>
#include <functional>

namespace stillwick::screen {

// Live frames of a content filter at a steady rate, grabbed on a thread and
// a window-system connection of the stream's own, so that nothing the main
// thread does can hold a frame up.
class ScreenStream {
public:
    using Clock = std::chrono::steady_clock;

    struct Handlers {
        // A frame of the configured size (RGB32), grabbed at `capturedAt`.
        // Called on the stream's thread; the pixels may be the stream's own
        // memory, valid only during the call.
        std::function<void(const QImage& frame, Clock::time_point capturedAt)> frame;
        // The stream stopped by itself; the text says why. Called once, on
        // the stream's thread.
        std::function<void(const QString& reason)> stopped;
    };

    virtual ~ScreenStream() = default;

    // Opens the stream's connection and starts grabbing, the first frame at
    // `firstFrame`; throws ScreenSourceError when it cannot start.
    virtual void start(Clock::time_point firstFrame) = 0;
    // Stops grabbing; no handler runs after it returns.
    virtual void stop() = 0;
    // Frames the grabber could not take in time.
    virtual int droppedFrames() const = 0;
};

} // namespace stillwick::screen
