// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace stillwick::media {

// Plays one movie: its pictures are decoded on a thread of their own and
// shown in time by a steady clock, its sound goes to the sound server (when
// one answers) in step with that clock. Seeking shows the picture at the
// time asked for, also while paused; a burst of seeks (a handle being
// dragged) lands on the last one. Main thread; the signals arrive there.
class MoviePlayback : public QObject {
    Q_OBJECT
public:
    explicit MoviePlayback(QObject* parent = nullptr);
    ~MoviePlayback() override;

    // Opens the movie and starts decoding its first picture; false (and
    // nothing open) when the file holds no readable video. Any movie open
    // before is closed first.
    bool open(const QString& path);
    // Lets go of the file: no picture, no position, nothing playing.
    void close();
    bool isOpen() const;
    const QString& path() const { return m_path; }

    // Seconds; not finite when the file gives no length.
    double duration() const;
    // Whether the movie can be read from any point.
    bool canSeek() const;
    QSize presentationSize() const;
    double framesPerSecond() const;

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }
    // Goes to `seconds` (clamped to the movie) and shows the picture there.
    void seek(double seconds);
    // The time of the clock: the shown picture's while paused.
    double position() const;
    // The picture now shown; null before the first one is decoded.
    const QImage& currentFrame() const { return m_frame; }
    // The time of that picture.
    double currentFrameTime() const { return m_frameTime; }

Q_SIGNALS:
    void frameChanged();
    void positionChanged(double seconds);
    void playingChanged(bool playing);
    // Playback reached the end of the movie.
    void finished();

private:
    void tick();
    void setPlaying(bool playing);
    double clock() const;

    struct Decoder;
    std::shared_ptr<Decoder> m_decoder;
    QString m_path;
    QTimer m_timer;
    QImage m_frame;
    double m_frameTime = 0;
    bool m_playing = false;
    // The clock runs from m_anchorPosition at m_anchorTime (steady ms).
    double m_anchorPosition = 0;
    qint64 m_anchorTime = 0;
    std::uint64_t m_generation = 0;
};

} // namespace stillwick::media
