// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

#include <vector>

namespace stillwick {

// The strip under the player while trimming: pictures of the movie along
// its length, two yellow handles around the part that is kept, the rest
// dimmed. Dragging a handle moves it (never past the other) and reports
// its time, so that the player can follow it.
class TrimTimeline : public QWidget {
    Q_OBJECT
public:
    explicit TrimTimeline(QWidget* parent = nullptr);

    // Seconds; resets the handles to both ends.
    void setDuration(double duration);
    double duration() const { return m_duration; }
    double start() const { return m_start; }
    double end() const { return m_end; }
    void setStart(double seconds);
    void setEnd(double seconds);
    void setPlayhead(double seconds);
    void setPictures(std::vector<QImage> pictures);
    // The x of a time, and the time of an x, inside the strip.
    double xForTime(double seconds) const;
    double timeForX(double x) const;

    QSize sizeHint() const override { return QSize(600, 56); }

    static constexpr int handleWidth = 10;

Q_SIGNALS:
    void handleMoved(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF strip() const;

    double m_duration = 0;
    double m_start = 0;
    double m_end = 0;
    double m_playhead = 0;
    std::vector<QImage> m_pictures;
    enum class Dragging { none, start, end } m_dragging = Dragging::none;
};

} // namespace stillwick
