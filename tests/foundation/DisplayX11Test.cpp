// SPDX-License-Identifier: GPL-3.0-or-later
// The session's X server draws what we map: the ground every display test
// stands on.
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace stillwick;

// Maps a plain coloured window and reads the root window's pixels back to see that it arrived
// there.
TEST(DisplayX11, MappedWindowShowsOnTheScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x1A, 0x2B, 0x3C));
    window.setPalette(palette);
    // The window covers x 200 to 359 and y 150 to 269, so (280, 210) lies at its middle and (100,
    // 100) well outside.
    window.setGeometry(200, 150, 160, 120);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));

    QScreen* screen = QGuiApplication::primaryScreen();
    QImage grab;
    // isVisible() only tells Qt's side; the server draws later, so the screen is grabbed again
    // until the colour appears or time runs out.
    const bool drawn = test::waitUntil([&] {
        grab = screen->grabWindow(0).toImage();
        return grab.pixelColor(280, 210) == QColor(0x1A, 0x2B, 0x3C);
    });
    test::saveArtifact(grab, QStringLiteral("display-x11-window"));
    EXPECT_TRUE(drawn) << "pixel was " << grab.pixelColor(280, 210).name().toStdString();
    EXPECT_NE(grab.pixelColor(100, 100), QColor(0x1A, 0x2B, 0x3C));
}
