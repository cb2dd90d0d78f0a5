// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/AudioMixer.h"

#include <algorithm>

namespace stillwick::media {

namespace {

// Lines up chunks from several sources on one frame count and adds them together. push() writes
// each chunk into its source's pending samples; take() and drain() choose how far to go and leave
// the mixing to mixUpTo(), which alone advances m_emitted. Between calls the first pending sample
// of each source belongs to frame m_emitted, and the offsets in push() rest on that.
constexpr int kChannels = 2;

} // namespace

AudioMixer::AudioMixer(int sources, Clock::time_point origin, int sampleRate)
    : m_sources(size_t(std::max(0, sources))), m_origin(origin), m_sampleRate(sampleRate)
{
}

// A chunk normally follows its source's previous one directly, whatever its timestamp says, so
// jitter makes no clicks. At 48 kHz with the source's end at 48000, a chunk timed at 50000 still
// goes to 48000; one timed at 60000 is more than 4800 frames off and goes to 60000.
void AudioMixer::push(int index, const float* samples, int frames, Clock::time_point firstSample)
{
    if (index < 0 || size_t(index) >= m_sources.size() || frames <= 0)
        return;
    Source& source = m_sources[size_t(index)];
    const double seconds = std::chrono::duration<double>(firstSample - m_origin).count();
    const std::int64_t placed = std::int64_t(seconds * m_sampleRate);
    // A tenth of a second off its own count means a gap, not jitter.
    const std::int64_t tolerance = m_sampleRate / 10;
    std::int64_t start = source.end.value_or(placed);
    if (source.end && placed > *source.end + tolerance)
        start = placed;

    // Whatever falls before what was already mixed is late: dropped.
    std::int64_t skip = std::max<std::int64_t>(0, m_emitted - start);
    // The source's count moves on even when the whole chunk is too late, so that the next one is
    // measured from the right place.
    if (skip >= frames) {
        source.end = std::max(source.end.value_or(0), start + frames);
        return;
    }
    // Also cuts what was captured before the origin: a first chunk of 960 frames placed at -480
    // loses its first 480 and starts at 0.
    start += skip;
    // pending[0] is at m_emitted.
    const std::int64_t offset = start - m_emitted;
    const size_t needed = size_t(offset + frames - skip) * kChannels;
    // Growing with zeros is what fills a gap with silence.
    if (source.pending.size() < needed)
        source.pending.resize(needed, 0.0f);
    std::copy(samples + skip * kChannels, samples + size_t(frames) * kChannels,
              source.pending.begin() + offset * kChannels);
    source.end = std::max(source.end.value_or(0), start + frames - skip);
}

std::vector<float> AudioMixer::mixUpTo(std::int64_t end)
{
    if (end <= m_emitted)
        return {};
    const size_t count = size_t(end - m_emitted) * kChannels;
    std::vector<float> mixed(count, 0.0f);
    for (Source& source : m_sources) {
        const size_t available = std::min(count, source.pending.size());
        for (size_t i = 0; i < available; ++i)
            mixed[i] += source.pending[i];
        // Keeps the first pending sample at the new m_emitted. A source that had too little adds
        // silence for the rest.
        source.pending.erase(source.pending.begin(), source.pending.begin() + available);
    }
    // Clamped once all sources are added: 0.75 and 0.75 make 1.0, not 1.5.
    for (float& sample : mixed)
        sample = std::clamp(sample, -1.0f, 1.0f);
    m_emitted = end;
    return mixed;
}

// Goes as far as the slowest source, but at most half a second behind the fastest. At 48 kHz, ends
// of 96000 and 90000 mix up to 90000; ends of 96000 and 60000 mix up to 72000. A source without a
// chunk yet counts as standing at m_emitted.
std::vector<float> AudioMixer::take()
{
    std::optional<std::int64_t> earliest;
    std::int64_t latest = m_emitted;
    for (const Source& source : m_sources) {
        const std::int64_t end = source.end.value_or(m_emitted);
        earliest = earliest ? std::min(*earliest, end) : end;
        latest = std::max(latest, end);
    }
    if (!earliest)
        return {};
    const std::int64_t patience = m_sampleRate / 2;
    return mixUpTo(std::max(*earliest, latest - patience));
}

std::vector<float> AudioMixer::drain(std::optional<std::int64_t> end)
{
    std::int64_t latest = m_emitted;
    for (const Source& source : m_sources)
        latest = std::max(latest, source.end.value_or(m_emitted));
    // Only a cap: the mix stops at the furthest source even when `end` lies beyond it.
    if (end)
        latest = std::min(latest, *end);
    std::vector<float> rest = mixUpTo(latest);
    for (Source& source : m_sources)
        source.pending.clear();
    return rest;
}

} // namespace stillwick::media
