// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media/VideoEncoding.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace stillwick::media {

// The seconds of sound written ahead of the pictures, so that the file
// interleaves without the muxer holding on to a long stretch of either.
inline constexpr double kAudioLead = 0.5;

// Writes an MPEG-4 movie: one video track encoded from RGB pictures and,
// when asked, one AAC sound track, either encoded from samples or copied
// unchanged from another movie. Throws MediaError on every failure; a movie
// that was not finished is left as it is for the caller to delete. Not
// thread-safe: one thread feeds it.
class MovieWriter {
public:
    struct Settings {
        // Even sizes: 4:2:0 pictures have half as many colour samples.
        QSize size;
        // The unit of the video timestamps, numerator over denominator
        // seconds.
        int timeBaseNumerator = 1;
        int timeBaseDenominator = 30;
        // The nominal frame rate: the stream's rate and the key-frame
        // distance (one second, so that trims can cut anywhere close).
        double framesPerSecond = 30;
        VideoEncoding encoding = VideoEncoding::h264;
        // A sound track fed through writeAudio (48 kHz stereo).
        bool audio = false;
        // Or the sound track of this movie, copied as it is; its timestamps
        // are kept.
        QString audioSource;
        // Written as it goes: each picture reaches the file with its own
        // piece of the index, so that a file cut short by a crash or a full
        // disk plays up to its last complete piece (see FragmentedMovie).
        bool fragmented = false;
        // Makes the video encoder fail once this many pictures went in, as a
        // full disk or a broken encoder would. Only tests set it.
        std::optional<std::int64_t> failAfterVideoFrames;
    };

    // The encoder settings, as an ffmpeg command line would name them:
    // the encoder, its speed preset and its constant quality.
    struct EncoderOptions {
        const char* encoder;
        const char* preset;
        int crf;
    };
    static EncoderOptions encoderOptions(VideoEncoding encoding);

    static constexpr int audioSampleRate = 48000;
    static constexpr int audioChannels = 2;

    // A picture already in the encoder's 4:2:0 form (BT.601 studio range):
    // the full-size luma plane, then the two half-size colour planes.
    struct YuvPicture {
        QSize size;
        std::vector<std::uint8_t> data;
        std::uint8_t* y() { return data.data(); }
        std::uint8_t* u() { return y() + size_t(size.width()) * size.height(); }
        std::uint8_t* v() { return u() + size_t(size.width() / 2) * (size.height() / 2); }
    };
    // Converts an RGB32 or ARGB32 picture of even size into `picture`,
    // reusing its memory. Thread-safe.
    static void convert(const QImage& image, YuvPicture& picture);

    MovieWriter(const QString& path, const Settings& settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // One picture of the settings' size (RGB32 or ARGB32), shown from `pts`
    // for `duration`, both in the time base. Timestamps must grow.
    void writeVideo(const QImage& picture, std::int64_t pts, std::int64_t duration);
    void writeVideo(YuvPicture& picture, std::int64_t pts, std::int64_t duration);
    // Before the first picture: encodes `frames` copies of `picture` that
    // never reach the file, so that the encoder has its threads, its memory
    // and its sense of the content in place when the real pictures come; the
    // first real picture then starts the stream afresh with a key frame.
    void warmUp(YuvPicture& picture, int frames);
    // Interleaved stereo samples in -1…1 continuing the sound track.
    void writeAudio(const float* samples, int frames);
    // Flushes the encoders and completes the file.
    void finish();

    std::int64_t videoFramesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace stillwick::media
