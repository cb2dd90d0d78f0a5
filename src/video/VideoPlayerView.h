// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media/MoviePlayback.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace stillwick {

class TrimTimeline;

// The player of the video window: the movie scaled to fit on black, and
// under it our transport controls (play/pause, a position slider, the time).
// In trim mode the controls give way to the trim timeline with Cancel and
// Trim; the picture follows the handle being dragged.
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    // What trimming ended with: Trim with the kept start and end, or Cancel.
    using TrimCompletion = std::function<void(bool trimmed, std::optional<double> start, std::optional<double> end)>;

    explicit VideoPlayerView(QWidget* parent = nullptr);
    ~VideoPlayerView() override;

    // Loads the movie (paused at its first picture); false when it cannot
    // be played.
    bool setMovie(const QUrl& url);
    // Lets go of the file (nothing shown).
    void clearMovie();
    bool hasMovie() const { return m_playback.isOpen(); }

    media::MoviePlayback& playback() { return m_playback; }
    void play() { m_playback.play(); }
    void pause() { m_playback.pause(); }

    // Trimming needs a length and a file that can be read from any point.
    bool canBeginTrimming() const;
    bool isTrimming() const { return bool(m_trimCompletion); }
    // Shows the trim timeline; `completion` runs once, on Trim or Cancel.
    void beginTrimming(TrimCompletion completion);
    TrimTimeline* timeline() const { return m_timeline; }
    QPushButton* trimButton() const { return m_trimButton; }
    QPushButton* cancelTrimButton() const { return m_cancelButton; }
    QToolButton* playButton() const { return m_playButton; }
    // "elapsed / length".
    QLabel* timeLabel() const { return m_time; }

    // "m:ss" (or "h:mm:ss") of whole seconds, cut down.
    static QString clockText(double seconds);
    // The same of the movie's length, rounded to the nearest second.
    static QString lengthText(double seconds);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishTrimming(bool trimmed);
    void updateControls();
    void showTime(double seconds);
    void loadPictures();

    media::MoviePlayback m_playback;
    class Surface;
    Surface* m_surface;
    QWidget* m_transport;
    QToolButton* m_playButton;
    QSlider* m_slider;
    QLabel* m_time;
    QWidget* m_trimBar;
    TrimTimeline* m_timeline;
    QPushButton* m_cancelButton;
    QPushButton* m_trimButton;
    TrimCompletion m_trimCompletion;
    bool m_sliderHeld = false;
};

} // namespace stillwick
