// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestPatternCamera.h"

#include <QPainter>

namespace stillwick::test {

// Plays a still picture as if it were a camera's output. The card is painted once at construction;
// start announces the camera and sends the card at once, then the timer repeats it until stop.
TestPatternCamera::TestPatternCamera(QSize pictureSize, QObject* parent)
    : media::CameraSource(parent), m_card(card(pictureSize))
{
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] { Q_EMIT pictureReady(m_card); });
}

QImage TestPatternCamera::card(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), left);
    // The right half takes what integer division leaves, so an odd width has no unpainted column:
    // 641 splits into 320 and 321.
    painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    const int square = size.height() / 5;
    // At 640 by 480 the square is 96 pixels wide, with its top-left corner at (144, 192).
    painter.fillRect(QRect(size.width() * 3 / 10 - square / 2, size.height() / 2 - square / 2, square, square), marker);
    return image;
}

void TestPatternCamera::start()
{
    ++m_started;
    Q_EMIT opened();
    Q_EMIT pictureReady(m_card);
    m_timer.start();
}

void TestPatternCamera::stop()
{
    m_timer.stop();
}

} // namespace stillwick::test
