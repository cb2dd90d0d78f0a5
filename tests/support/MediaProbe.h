// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace stillwick::test {

// What ffprobe reports of a movie, as a person would check it.
struct MovieProbe {
    struct Stream {
        QString type; // "video", "audio"
        QString codec; // "h264", "hevc", "aac"
        QString tag; // "avc1", "hvc1", "mp4a"
        QSize size;
        double framesPerSecond = 0; // the average rate
        int sampleRate = 0;
        int channels = 0;
        double duration = 0;
    };
    std::vector<Stream> streams;
    double duration = 0;
    QString formatName;

    // Nothing when ffprobe cannot read the file.
    static std::optional<MovieProbe> of(const QString& path);
    const Stream* first(const QString& type) const;
    int count(const QString& type) const;
};

// The mean loudness of a movie's sound in dBFS (ffmpeg's volumedetect);
// nothing without sound.
std::optional<double> meanVolume(const QString& path);

// Writes a movie of `seconds` at `fps`: a dark picture with a bright bar
// moving across it, and with `tone` a 440 Hz sound track; in HEVC with
// `hevc`.
void writeTestMovie(const QString& path, QSize size, double seconds, double fps, bool tone = false, bool hevc = false);

// Calls `visit` with every picture of a movie, in order.
void forEachFrame(const QString& path, const std::function<void(const QImage& frame, double time)>& visit);

// Plays a sine tone into the session's sound server until the object goes.
class TonePlayer {
public:
    explicit TonePlayer(double seconds = 30, double frequency = 440);
    ~TonePlayer();
    bool isPlaying() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace stillwick::test
