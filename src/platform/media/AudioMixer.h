// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace stillwick::media {

// Puts the sound of several live sources on one timeline that starts at
// `origin` and adds them up, so that a recording's sound track lines up with
// its pictures. Each source's chunks are placed by the time they were
// captured; one that falls silent (a sound server suspends an idle device)
// is placed again when it speaks up, with silence in the gap. Samples are
// interleaved stereo at `sampleRate`. Not thread-safe.
class AudioMixer {
public:
    using Clock = std::chrono::steady_clock;

    AudioMixer(int sources, Clock::time_point origin, int sampleRate);

    // A chunk of `source` whose first sample was captured at `firstSample`.
    void push(int source, const float* samples, int frames, Clock::time_point firstSample);

    // The mixed samples that every source has delivered, or that a source
    // lagging more than half a second is taken to have left silent.
    std::vector<float> take();
    // Everything left up to `end` frames from the origin (all of it without
    // one), the sources that stopped early padded with silence.
    std::vector<float> drain(std::optional<std::int64_t> end = std::nullopt);

    // Where the mix has got to, in frames from the origin.
    std::int64_t position() const { return m_emitted; }

private:
    struct Source {
        // Where its next sample goes; absent until its first chunk.
        std::optional<std::int64_t> end;
        // Samples from `m_emitted` on, interleaved.
        std::vector<float> pending;
    };
    std::vector<float> mixUpTo(std::int64_t end);

    std::vector<Source> m_sources;
    Clock::time_point m_origin;
    int m_sampleRate;
    std::int64_t m_emitted = 0;
};

} // namespace stillwick::media
