// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recording/ClickRipple.h"

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace stillwick {

class KeystrokeHUDModel;

// The window over a recorded area that shows the click ripples and the
// keystroke pill. It never takes a click or the keyboard, floats over every
// other window, and belongs to the screen's contents, so what it draws is in
// the movie. Only the rectangles of what changes are drawn again. Without a
// compositor its clear pixels would show black: then the window is cut down
// to what it shows, frame by frame.
class RecordingOverlayPanel : public QWidget {
    Q_OBJECT
public:
    using Clock = ClickRipple::Clock;

    // How long the pill takes to come and go.
    static constexpr std::chrono::milliseconds hudTransition{150};
    // The pill's text size, its padding, its corner radius and its distance
    // above the bottom edge.
    static constexpr int hudFontSize = 30;
    static constexpr int hudPaddingX = 18;
    static constexpr int hudPaddingY = 10;
    static constexpr int hudCornerRadius = 12;
    static constexpr int hudBottomOffset = 36;

    RecordingOverlayPanel(const QRect& frame, KeystrokeHUDModel* keystrokes, bool composited,
                          std::function<Clock::time_point()> now = {}, QWidget* parent = nullptr);

    bool isComposited() const { return m_composited; }
    // The keystrokes it shows.
    KeystrokeHUDModel* keystrokes() const { return m_keystrokes; }

    // Plays a ripple at `point`, in the panel's coordinates.
    void ripple(QPointF point, bool rightClick);
    const std::vector<ClickRipple>& ripples() const { return m_ripples; }

    // What the pill shows of `text`: all of it, or as much of its end as
    // fits across the area after "…".
    QString pillText(const QString& text) const;
    // Where the pill sits for `text`, in the panel's coordinates, at full
    // size; never wider than the area.
    QRectF pillRect(const QString& text) const;
    // How far the pill has come in: 0 hidden, 1 fully shown.
    double pillAppearance() const;
    // Whether anything is drawn at all.
    bool isShowingSomething() const;

    // Advances the animations to now; the frame timer calls it.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool pillWanted() const;
    void keystrokesChanged();
    void startFrames();
    QRectF currentPill() const;
    void updateShape();
    void paintPill(QPainter& painter) const;

    QPointer<KeystrokeHUDModel> m_keystrokes;
    bool m_composited;
    std::function<Clock::time_point()> m_now;
    QFont m_font;
    std::vector<ClickRipple> m_ripples;
    QTimer m_frames;

    // The pill's transition: from `m_pillFrom` towards `m_pillTarget`,
    // begun at `m_pillChanged`.
    double m_pillFrom = 0;
    double m_pillTarget = 0;
    Clock::time_point m_pillChanged;
    // The text the pill shows and the rectangle it was last drawn in.
    QString m_pillText;
    QRectF m_drawnPill;
};

} // namespace stillwick
