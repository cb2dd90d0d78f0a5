// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/media/CameraSource.h"

#include <QColor>
#include <QTimer>

namespace stillwick::test {

// A camera that films a test card: its left half red, its right half blue,
// a green square a fifth of its height high centred at 30 % of its width and
// half its height, thirty pictures a second. Mirrored as the bubble shows
// it, blue is on the left and the square right of the middle.
class TestPatternCamera : public media::CameraSource {
    Q_OBJECT
public:
    static inline const QColor left = QColor(220, 30, 30);
    static inline const QColor right = QColor(30, 60, 220);
    static inline const QColor marker = QColor(30, 200, 60);

    explicit TestPatternCamera(QSize pictureSize = QSize(640, 480), QObject* parent = nullptr);

    static QImage card(QSize size);

    void start() override;
    void stop() override;
    bool isRunning() const { return m_timer.isActive(); }
    int started() const { return m_started; }

private:
    QImage m_card;
    QTimer m_timer;
    int m_started = 0;
};

} // namespace stillwick::test
