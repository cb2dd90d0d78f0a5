// SPDX-License-Identifier: GPL-3.0-or-later
// Two live sources on one timeline: placed by their capture times, added
// up, a silent gap where a source paused, and a source that lags behind
// not holding the other one up for long.
#include "platform/media/AudioMixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace stillwick::media {

using Clock = AudioMixer::Clock;

namespace {

constexpr int kRate = 1000; // samples a second keep the numbers readable

std::vector<float> constant(int frames, float value)
{
    return std::vector<float>(size_t(frames) * 2, value);
}

Clock::time_point at(Clock::time_point origin, int milliseconds)
{
    return origin + std::chrono::milliseconds(milliseconds);
}

TEST(AudioMixer, PlacesAddsAndPadsTheSources)
{
    const Clock::time_point origin = Clock::now();
    AudioMixer mixer(2, origin, kRate);
    // The microphone starts 100 ms in; the system sound at once.
    mixer.push(0, constant(200, 0.25f).data(), 200, at(origin, 100));
    mixer.push(1, constant(300, 0.5f).data(), 300, at(origin, 0));
    const std::vector<float> mixed = mixer.take();
    ASSERT_EQ(mixed.size(), 300u * 2);
    EXPECT_FLOAT_EQ(mixed[50 * 2], 0.5f); // only the system sound
    EXPECT_FLOAT_EQ(mixed[150 * 2 + 1], 0.75f); // both
    EXPECT_EQ(mixer.position(), 300);

    // A pause of the system sound: its next chunk goes where its time says.
    mixer.push(1, constant(100, 0.5f).data(), 100, at(origin, 600));
    mixer.push(0, constant(400, 0.25f).data(), 400, at(origin, 300));
    const std::vector<float> later = mixer.take();
    ASSERT_EQ(later.size(), 400u * 2);
    EXPECT_FLOAT_EQ(later[(400 - 300) * 2], 0.25f); // the gap is silent
    EXPECT_FLOAT_EQ(later[(650 - 300) * 2], 0.75f);

    // Loud sums are clipped; the rest comes with drain.
    mixer.push(0, constant(10, 0.9f).data(), 10, at(origin, 700));
    mixer.push(1, constant(10, 0.9f).data(), 10, at(origin, 700));
    const std::vector<float> rest = mixer.drain();
    ASSERT_EQ(rest.size(), 10u * 2);
    EXPECT_FLOAT_EQ(rest[0], 1.0f);
}

TEST(AudioMixer, ALaggingSourceHoldsTheMixUpHalfASecondAtMost)
{
    const Clock::time_point origin = Clock::now();
    AudioMixer mixer(2, origin, kRate);
    mixer.push(1, constant(2000, 0.5f).data(), 2000, origin);
    // The other source has said nothing yet.
    EXPECT_EQ(mixer.take().size(), size_t(2000 - 500) * 2);
    // What it delivers late for time already mixed is dropped.
    mixer.push(0, constant(100, 0.25f).data(), 100, origin);
    const std::vector<float> rest = mixer.drain();
    ASSERT_EQ(rest.size(), 500u * 2);
    EXPECT_FLOAT_EQ(rest[0], 0.5f);
}

} // namespace

} // namespace stillwick::media
