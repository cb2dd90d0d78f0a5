// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace stillwick::media {

// Live sound from the sound server: the microphone (the default source)
// and the system's sound (the monitor of the default output), each as 48 kHz
// stereo floats. Chunks arrive on the sound server's thread with the time
// their first sample was captured, on the steady clock.
class AudioCapture {
public:
    using Clock = std::chrono::steady_clock;
    // `source` is 0 for the microphone and 1 for the system's sound.
    using Handler = std::function<void(int source, const float* samples, int frames, Clock::time_point firstSample)>;
    enum Source { microphone = 0, systemAudio = 1 };

    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    AudioCapture(bool microphone, bool systemAudio, Handler handler);
    ~AudioCapture(); // stops
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Connects and starts both sources; throws MediaError when the sound
    // server cannot be reached or a source cannot be opened.
    void start();
    // Stops delivering; no handler call runs after it returns.
    void stop();

    // Whether a sound server answers (for the microphone permission, which
    // on this system is simply whether there is something to record from).
    static bool isAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace stillwick::media
