// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace stillwick::media {

// Reads a movie's first video track: its size, length and orientation, and
// its pictures one after the other in a single decoding pass. Throws
// MediaError when the file cannot be opened or read. Not thread-safe.
class MovieReader {
public:
    struct Frame {
        // RGB32, upright (the track's rotation applied).
        QImage image;
        // Seconds from the start of the track, and the same in the track's
        // own time base.
        double time = 0;
        std::int64_t pts = 0;
        std::int64_t duration = 0;
    };

    explicit MovieReader(const QString& path);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    bool hasVideo() const;
    bool hasAudio() const;
    // The pictures' stored size.
    QSize naturalSize() const;
    // The size as shown, after the rotation the track asks for.
    QSize presentationSize() const;
    // The rotation the track asks for, clockwise degrees (0, 90, 180, 270).
    int rotation() const;
    // The movie's length in seconds; not finite when the file gives none.
    double duration() const;
    // The video track's time base, numerator over denominator seconds.
    std::pair<int, int> timeBase() const;
    // Its nominal frame rate; 0 when unknown.
    double framesPerSecond() const;
    // FFmpeg's short name of the video codec ("h264", "hevc"); empty without
    // video.
    QString videoCodec() const;
    // Whether the file can be read from any point (a seekable file with a
    // known length).
    bool canSeek() const;

    // Goes back to the key frame at or before `seconds`: the pictures from
    // there on come next, so callers skip those before the time they want.
    // Throws MediaError when the file cannot be repositioned.
    void seek(double seconds);

    // Decoded pictures are scaled to this size (after rotation) from now on;
    // an empty size keeps the presentation size.
    void setOutputSize(QSize size);
    // The next picture, or nothing at the end of the track. Throws
    // MediaError when the data cannot be decoded.
    std::optional<Frame> nextFrame();

    // The first picture at or after `seconds` less `tolerance`, or the last
    // one when the track ends before. Seeks only when that time lies behind
    // the reading position or well ahead of it; the pictures passed over
    // are decoded but not converted. Nothing when no picture is left.
    std::optional<Frame> frameAt(double seconds, double tolerance);

    // `size` scaled down, keeping its shape, to fit into `box`; never up.
    // Sizes come out whole and at least 1 pixel.
    static QSize fitting(QSize size, QSize box);

private:
    // Decodes the next picture into the decoder's frame without converting
    // it; false at the end.
    bool decodeNext();
    Frame makeFrame();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace stillwick::media
