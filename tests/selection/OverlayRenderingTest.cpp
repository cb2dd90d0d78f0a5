// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay as a person sees it: panels rendered into images, checked pixel
// by pixel, and left under build/artifacts for a look.
#include "selection/OverlayPainter.h"
#include "selection/OverlayScene.h"
#include "selection/SelectionOverlayView.h"
#include "selection/SelectionWindow.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

using namespace stillwick;

namespace {

// A frozen display whose every pixel differs from its neighbours.
QImage patternedImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(40 + (x * 7) % 200, 40 + (y * 5) % 200, 40 + ((x + y) * 3) % 200);
    }
    return image;
}

QImage flatImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

DisplaySnapshot snapshotOf(const QImage& image)
{
    DisplaySnapshot snapshot;
    snapshot.displayID = 1;
    snapshot.screenFrame = QRectF(0, 0, image.width(), image.height());
    snapshot.displayBounds = snapshot.screenFrame;
    snapshot.image = image;
    return snapshot;
}

// One panel, as the selector makes it, rendered off screen.
struct Panel {
    explicit Panel(const QImage& image) : window(nullptr, snapshotOf(image)) {}
    SelectionOverlayModel& model() { return window.overlay()->model(); }
    const OverlayScene& scene() { return window.overlay()->scene(); }
    QImage render() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    SelectionWindow window;
};

// Channels within a small tolerance (antialiasing, rounding of blends).
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3)
{
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not near "
                                         << expected.name().toStdString();
}

QColor over(QColor below, QColor above, double alpha)
{
    auto mix = [&](int b, int a) { return int(std::lround(b * (1 - alpha) + a * alpha)); };
    return QColor(mix(below.red(), above.red()), mix(below.green(), above.green()), mix(below.blue(), above.blue()));
}

QColor dimmed(QColor color, double alpha = 0.45)
{
    return over(color, Qt::black, alpha);
}

} // namespace

TEST(OverlayRendering, LoupeNearTheBottomRightCorner)
{
    const QImage image = patternedImage(800, 600);
    Panel panel(image);
    panel.model().pointerMoved({795.5, 595.5});
    const QImage shot = panel.render();
    test::saveArtifact(shot, QStringLiteral("overlay-loupe-corner"));

    const OverlayScene::Loupe& loupe = *panel.scene().loupe;
    // Above and to the left of the cursor, its text pill still on the display.
    EXPECT_EQ(loupe.square, QRectF(795.5 - 24 - 135, 595.5 - 24 - 135 - 22, 135, 135));
    EXPECT_LE(loupe.pill.bottom(), 600);
    EXPECT_EQ(loupe.pixel, QPoint(795, 595));
    EXPECT_EQ(loupe.text, QStringLiteral("795, 595  ") + QColor(image.pixel(795, 595)).name().toUpper());

    // The centre cell shows the cursor's pixel; each cell is one image pixel.
    const QPoint cell = loupe.square.topLeft().toPoint() + QPoint(63 + 4, 63 + 4);
    EXPECT_TRUE(near(shot.pixelColor(cell), image.pixelColor(795, 595), 0));
    EXPECT_TRUE(near(shot.pixelColor(cell - QPoint(9, 9)), image.pixelColor(794, 594), 0));
    // Pixels past the image's right edge stay black.
    EXPECT_TRUE(near(shot.pixelColor(cell + QPoint(5 * 9, 0)), Qt::black, 0));
    // Beside the loupe the frozen image shows through untouched.
    EXPECT_TRUE(near(shot.pixelColor(600, 200), image.pixelColor(600, 200), 0));
    // The pill is dark.
    const QColor pill = shot.pixelColor(loupe.pill.topLeft().toPoint() + QPoint(3, 9));
    EXPECT_LT(pill.value(), 80);
}

TEST(OverlayRendering, LoupeAtTheFirstPixel)
{
    const QImage image = patternedImage(800, 600);
    Panel panel(image);
    panel.model().pointerMoved({0, 0});
    const QImage shot = panel.render();
    test::saveArtifact(shot, QStringLiteral("overlay-loupe-origin"));

    const OverlayScene::Loupe& loupe = *panel.scene().loupe;
    EXPECT_EQ(loupe.square.topLeft(), QPointF(24, 24));
    const QPoint centre = QPoint(24 + 63 + 4, 24 + 63 + 4);
    EXPECT_TRUE(near(shot.pixelColor(centre), image.pixelColor(0, 0), 0));
    EXPECT_TRUE(near(shot.pixelColor(centre + QPoint(9 * 7, 9 * 7)), image.pixelColor(7, 7), 0));
    // Up and left of pixel (0, 0) the sample lies outside the image: black.
    EXPECT_TRUE(near(shot.pixelColor(centre - QPoint(9, 9)), Qt::black, 0));
    EXPECT_TRUE(near(shot.pixelColor(24 + 20, 24 + 20), Qt::black, 0));
}

TEST(OverlayRendering, SizeLabelAboveAndInsideTheSelection)
{
    const QColor ground(200, 180, 160);
    Panel panel(flatImage(800, 600, ground));
    SelectionOverlayModel& model = panel.model();

    // Touching the bottom: the label moves above the selection.
    model.pointerMoved({100, 400});
    model.press({100, 400});
    model.pointerMoved({400, 600});
    const QImage above = panel.render();
    test::saveArtifact(above, QStringLiteral("overlay-size-label-above"));
    const OverlayScene::Label& label = *panel.scene().label;
    EXPECT_EQ(label.text, QStringLiteral("300 \u00D7 200"));
    EXPECT_NEAR(label.box.bottom(), 400 - 6, 0.01);
    EXPECT_EQ(label.box.left(), 100);
    const int labelY = int(label.box.center().y());
    EXPECT_TRUE(near(above.pixelColor(103, labelY), over(dimmed(ground), Qt::black, 0.75)));
    // Inside the selection the frozen image is clear; outside it is dimmed.
    EXPECT_TRUE(near(above.pixelColor(250, 450), ground, 0));
    EXPECT_TRUE(near(above.pixelColor(50, 50), dimmed(ground)));
    // The white frame lies just outside the selection.
    EXPECT_TRUE(near(above.pixelColor(99, 500), Qt::white));
    EXPECT_TRUE(near(above.pixelColor(100, 500), ground, 0));

    // Covering the whole display: the label sits inside its top-left corner.
    model.pointerMoved({800, 600});
    model.release({800, 600});
    model.clearSelection();
    model.pointerMoved({0, 0});
    model.press({0, 0});
    model.pointerMoved({800, 600});
    const QImage inside = panel.render();
    test::saveArtifact(inside, QStringLiteral("overlay-size-label-inside"));
    const OverlayScene::Label& whole = *panel.scene().label;
    EXPECT_EQ(whole.text, QStringLiteral("800 \u00D7 600"));
    EXPECT_EQ(whole.box.topLeft(), QPointF(4, 6));
    EXPECT_TRUE(near(inside.pixelColor(7, int(whole.box.center().y())), over(ground, Qt::black, 0.75)));
    // No hint while dragging.
    EXPECT_FALSE(panel.scene().hint);
}

TEST(OverlayRendering, WindowHighlightFollowsTheVisiblePart)
{
    const QColor ground(200, 180, 160);
    Panel panel(flatImage(800, 600, ground));
    SelectionOverlayModel& model = panel.model();
    WindowTarget terminal;
    terminal.windowID = 7;
    terminal.appName = QStringLiteral("Terminal");
    model.setWindowTargets({{terminal, QRectF(600, 300, 400, 200)}});
    model.setMode(SelectionMode::window);
    model.pointerMoved({700, 400});
    const QImage shot = panel.render();
    test::saveArtifact(shot, QStringLiteral("overlay-window-highlight"));

    const OverlayScene& scene = panel.scene();
    EXPECT_EQ(*scene.highlight, QRectF(600, 300, 200, 200));
    // The label tells the whole window's size, not the visible part's.
    EXPECT_EQ(scene.label->text, QStringLiteral("Terminal  400 \u00D7 200"));
    EXPECT_EQ(scene.hint->text, QStringLiteral("Click a window  \u00B7  Space: area  \u00B7  Esc: cancel"));

    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    EXPECT_TRUE(near(shot.pixelColor(700, 350), over(ground, accent, 0.18)));
    EXPECT_TRUE(near(shot.pixelColor(600, 400), accent));
    EXPECT_TRUE(near(shot.pixelColor(601, 400), accent));
    EXPECT_TRUE(near(shot.pixelColor(300, 400), dimmed(ground)));
    EXPECT_FALSE(panel.scene().crosshair);

    // Over no window the whole display darkens a little.
    model.pointerMoved({100, 500});
    const QImage none = panel.render();
    test::saveArtifact(none, QStringLiteral("overlay-window-none"));
    EXPECT_TRUE(near(none.pixelColor(700, 350), dimmed(ground, 0.2)));
    EXPECT_FALSE(panel.scene().label);
}

TEST(OverlayRendering, HintPillAndItsTexts)
{
    const QColor ground(200, 180, 160);
    Panel panel(flatImage(800, 600, ground));
    SelectionOverlayModel& model = panel.model();
    model.pointerMoved({400, 300});
    const QImage shot = panel.render();
    test::saveArtifact(shot, QStringLiteral("overlay-hint"));

    const OverlayScene::Hint hint = *panel.scene().hint;
    EXPECT_EQ(hint.text,
              QStringLiteral("Drag to capture  \u00B7  F: full screen  \u00B7  Space: window  \u00B7  Esc: cancel"));
    const QSizeF text = OverlayPainter::textSize(hint.text);
    EXPECT_EQ(hint.pill, QRectF(400 - text.width() / 2 - 12, 48, text.width() + 24, text.height() + 10));
    // A dark capsule with white text in it, at the top of the display.
    const int midY = int(hint.pill.center().y());
    EXPECT_TRUE(near(shot.pixelColor(int(hint.pill.left()) + 8, midY), over(ground, Qt::black, 0.7)));
    EXPECT_TRUE(near(shot.pixelColor(int(hint.pill.left()) + 1, int(hint.pill.top()) + 1), ground, 0)); // round end
    int bright = 0;
    for (int x = int(hint.pill.left()) + 12; x < int(hint.pill.right()) - 12; ++x) {
        for (int y = int(hint.pill.top()) + 5; y < int(hint.pill.bottom()) - 5; ++y)
            bright += shot.pixelColor(x, y).value() > 200 ? 1 : 0;
    }
    EXPECT_GT(bright, 100);

    // The other hints, and where an override applies.
    model.setHintOverride(QStringLiteral("Drag to record an area"));
    EXPECT_EQ(panel.scene().hint->text, QStringLiteral("Drag to record an area"));
    model.setConstraint(SelectionConstraint::fixed(200, 100));
    EXPECT_EQ(panel.scene().hint->text, QStringLiteral("Drag to record an area"));
    model.setHintOverride(std::nullopt);
    EXPECT_EQ(panel.scene().hint->text, QStringLiteral("Click to place  \u00B7  Esc: cancel"));
    EXPECT_EQ(*panel.scene().frame, QRectF(300, 250, 200, 100));
    EXPECT_EQ(panel.scene().label->text, QStringLiteral("200 \u00D7 100"));
    EXPECT_FALSE(panel.scene().loupe);
    const QImage placement = panel.render();
    test::saveArtifact(placement, QStringLiteral("overlay-placement"));
    EXPECT_TRUE(near(placement.pixelColor(400, 300), ground, 0));
    EXPECT_TRUE(near(placement.pixelColor(100, 300), dimmed(ground)));

    model.setHintOverride(QStringLiteral("ignored here"));
    model.setMode(SelectionMode::color);
    EXPECT_EQ(panel.scene().hint->text,
              QStringLiteral("Click to pick a color  \u00B7  Arrow keys: move 1 pt, then Return  \u00B7  Esc: cancel"));
    EXPECT_TRUE(panel.scene().crosshair);
    test::saveArtifact(panel.render(), QStringLiteral("overlay-color"));
    model.setMode(SelectionMode::window);
    EXPECT_EQ(panel.scene().hint->text, OverlayScene::windowHint);

    // Without a cursor colour and window modes show nothing at all.
    OverlayScene empty;
    empty.bounds = QRectF(0, 0, 800, 600);
    model.pointerExited();
    EXPECT_EQ(panel.scene(), empty);
    model.setMode(SelectionMode::color);
    EXPECT_EQ(panel.scene(), empty);
}

// Area capture on a display of 1x and of 2x, before and during a drag: the
// display stays clear until the drag (the crosshair, loupe and hint say the
// mode is on), then all but the selection darkens at 0.45; the hint is the
// 11-point label font in a capsule 24 points wider and 10 higher than its
// text, 48 points from the top, in black at 0.7 - in points at either scale.
TEST(OverlayRendering, AreaHintAndDimmingInPointsAtOneAndTwoTimes)
{
    EXPECT_EQ(OverlayPainter::labelFont().pixelSize(), 11);
    EXPECT_EQ(OverlayPainter::labelFont().weight(), QFont::Medium);
    const QColor ground(200, 180, 160);
    int textRowsAtOne = 0;
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        DisplaySnapshot snapshot = snapshotOf(flatImage(800 * scale, 600 * scale, ground));
        snapshot.screenFrame = QRectF(0, 0, 800, 600);
        snapshot.displayBounds = snapshot.screenFrame;
        SelectionWindow window(nullptr, snapshot);
        SelectionOverlayModel& model = window.overlay()->model();
        EXPECT_EQ(model.scale(), scale);
        // The display as a screen of this scale shows it, in device pixels.
        const auto render = [&] {
            QImage shot(QSize(800, 600) * scale, QImage::Format_RGB32);
            shot.setDevicePixelRatio(scale);
            QPainter painter(&shot);
            painter.drawImage(QRectF(0, 0, 800, 600), snapshot.image);
            OverlayPainter::paint(painter, window.overlay()->scene(), snapshot.image, QRegion(0, 0, 800, 600));
            painter.end();
            return shot;
        };

        model.pointerMoved({400, 300});
        const QImage before = render();
        test::saveArtifact(before, QStringLiteral("overlay-area-hint-%1x").arg(scale));
        const OverlayScene::Hint hint = *window.overlay()->scene().hint;
        const QSizeF text = OverlayPainter::textSize(hint.text);
        EXPECT_EQ(hint.pill, QRectF(400 - text.width() / 2 - 12, 48, text.width() + 24, text.height() + 10));
        EXPECT_FALSE(window.overlay()->scene().dim);
        for (const QPoint corner : {QPoint(5, 5), QPoint(795, 595), QPoint(380, 40)})
            EXPECT_TRUE(near(before.pixelColor(corner * scale), ground, 0)) << corner.x() << ", " << corner.y();
        const int middle = int(hint.pill.center().y() * scale);
        EXPECT_TRUE(near(before.pixelColor(int(hint.pill.left() + 8) * scale, middle), over(ground, Qt::black, 0.7)));
        // The text's rows of white, in device pixels: twice as many at 2x.
        int rows = 0;
        for (int y = int(hint.pill.top()) * scale; y < int(hint.pill.bottom()) * scale; ++y) {
            bool white = false;
            for (int x = int(hint.pill.left() + 12) * scale; x < int(hint.pill.right() - 12) * scale && !white; ++x)
                white = before.pixelColor(x, y).value() > 200;
            rows += white ? 1 : 0;
        }
        if (scale == 1) {
            textRowsAtOne = rows;
            EXPECT_GE(rows, 8);
        } else {
            EXPECT_NEAR(rows, 2 * textRowsAtOne, 2);
        }

        model.press({200, 200});
        model.pointerMoved({500, 400});
        const QImage during = render();
        test::saveArtifact(during, QStringLiteral("overlay-area-drag-%1x").arg(scale));
        EXPECT_FALSE(window.overlay()->scene().hint);
        EXPECT_TRUE(near(during.pixelColor(QPoint(5, 5) * scale), dimmed(ground)));
        EXPECT_TRUE(near(during.pixelColor(QPoint(300, 300) * scale), ground, 0));
        EXPECT_EQ(window.overlay()->scene().label->text,
                  QStringLiteral("%1 \u00D7 %2").arg(300 * scale).arg(200 * scale));
    }
}

TEST(OverlayRendering, PartialRepaintsAddUpToAFullRepaint)
{
    // The screen as the window system keeps it: only dirty regions are
    // repainted. After every step it must equal a fresh full render.
    const QImage image = patternedImage(900, 700);
    Panel panel(image);
    SelectionOverlayModel& model = panel.model();
    QImage screen = panel.render();
    int stepNumber = 0;
    auto step = [&](auto&& action) {
        action();
        ++stepNumber;
        const QRegion dirty = panel.window.overlay()->lastDirtyRegion();
        if (!dirty.isEmpty()) {
            QPainter painter(&screen);
            for (const QRect& r : dirty)
                painter.drawImage(r, image, r);
            OverlayPainter::paint(painter, panel.scene(), image, dirty);
        }
        const QImage full = panel.render();
        int differing = 0;
        for (int y = 0; y < full.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(full.constScanLine(y));
            for (int x = 0; x < full.width(); ++x)
                differing += near(QColor(a[x]), QColor(b[x]), 1) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << "after step " << stepNumber;
        if (differing != 0)
            test::saveArtifact(screen, QStringLiteral("overlay-partial-repaint-step-%1").arg(stepNumber));
    };

    WindowTarget target;
    target.windowID = 3;
    for (QPointF p : {QPointF(100, 100), QPointF(130.5, 90.25), QPointF(890, 690), QPointF(450, 60)})
        step([&] { model.pointerMoved(p); });
    step([&] { model.press({450, 60}); });
    for (QPointF p : {QPointF(500, 120), QPointF(700, 400), QPointF(300, 30), QPointF(320.5, 680)})
        step([&] { model.pointerMoved(p); });
    step([&] { model.setMode(SelectionMode::window); });
    step([&] { model.setWindowTargets({{target, QRectF(50, 50, 300, 200)}, {target, QRectF(200, 100, 600, 500)}}); });
    for (QPointF p : {QPointF(100, 100), QPointF(300, 150), QPointF(850, 650), QPointF(120, 90), QPointF(400, 300)})
        step([&] { model.pointerMoved(p); });
    step([&] { model.setMode(SelectionMode::color); });
    for (QPointF p : {QPointF(10, 10), QPointF(11, 12), QPointF(880, 20)})
        step([&] { model.pointerMoved(p); });
    // Measuring: the lines and their label follow the pointer, a box grows
    // and stays, U changes the unit.
    step([&] { model.setMode(SelectionMode::measure); });
    for (QPointF p : {QPointF(300, 300), QPointF(305, 290), QPointF(890, 690), QPointF(20, 15)})
        step([&] { model.pointerMoved(p); });
    step([&] { model.press({100, 120}); });
    for (QPointF p : {QPointF(300, 220), QPointF(520, 470), QPointF(480, 400)})
        step([&] { model.pointerMoved(p); });
    step([&] { model.release({480, 400}); });
    step([&] { model.pointerMoved({700, 600}); });
    step([&] { model.keyDown(OverlayKey::u, false); });
    step([&] { model.pointerExited(); });
    test::saveArtifact(screen, QStringLiteral("overlay-partial-repaints"));
}

TEST(OverlayRendering, PointerMoveRepaintsOnlyAFewStrips)
{
    Panel panel(flatImage(3840, 2160, QColor(30, 60, 90)));
    SelectionOverlayModel& model = panel.model();
    model.pointerMoved({1000, 800});
    model.pointerMoved({1010, 805});
    auto areaOf = [](const QRegion& region) {
        qint64 total = 0;
        for (const QRect& r : region)
            total += qint64(r.width()) * r.height();
        return total;
    };
    const qint64 screen = 3840LL * 2160;
    // Old and new crosshair strips plus two loupes: a few percent at most.
    EXPECT_LT(areaOf(panel.window.overlay()->lastDirtyRegion()), screen / 20);

    // A drag that grows the selection repaints the edges that moved.
    model.press({1010, 805});
    model.pointerMoved({2000, 1500});
    model.pointerMoved({2010, 1510});
    EXPECT_LT(areaOf(panel.window.overlay()->lastDirtyRegion()), screen / 20);
}

namespace {

// A light window with a 100 × 20 button, its face grey and its border dark,
// at (340, 290) on a 900 × 600 display.
QImage buttonDesktop()
{
    QImage image = flatImage(900, 600, QColor(70, 110, 150));
    QPainter painter(&image);
    painter.fillRect(QRect(200, 200, 500, 260), QColor(238, 238, 238));
    painter.fillRect(QRect(339, 289, 102, 22), QColor(90, 90, 90));
    painter.fillRect(QRect(340, 290, 100, 20), QColor(205, 205, 210));
    return image;
}

const QColor pinkLine(255, 45, 85);

// What an overlay draws when nothing is to be drawn.
OverlayScene emptyScene(const QRectF& bounds)
{
    OverlayScene scene;
    scene.bounds = bounds;
    return scene;
}

} // namespace

TEST(OverlayRendering, MeasurementBetweenEdges)
{
    Panel panel(buttonDesktop());
    SelectionOverlayModel& model = panel.model();
    model.setMode(SelectionMode::measure);
    EXPECT_EQ(panel.scene(), emptyScene(QRectF(0, 0, 900, 600))) << "nothing without a cursor";
    model.pointerMoved({380.4, 297.7}); // pixel (380, 297), on the face
    const OverlayScene& scene = panel.scene();
    ASSERT_TRUE(scene.edgeLines);
    EXPECT_EQ(*scene.edgeLines, (OverlayScene::EdgeLines{340, 440, 290, 310, 380.5, 297.5}));
    ASSERT_TRUE(scene.measureLabel);
    EXPECT_EQ(scene.measureLabel->text, QStringLiteral("100 × 20 pt"));
    EXPECT_EQ(scene.measureLabel->box.topLeft(), QPointF(392.4, 309.7));
    EXPECT_EQ(scene.hint->text,
              QStringLiteral("Move to measure between edges  ·  Drag to measure a box  ·  "
                             "U: pixels  ·  Return: copy  ·  Esc: done"));
    EXPECT_FALSE(scene.crosshair);
    EXPECT_FALSE(scene.loupe);
    const QImage shot = panel.render();
    test::saveArtifact(shot, QStringLiteral("overlay-measurement"));

    // The pink line along the run's row from edge to edge, on a light halo;
    // nothing is dimmed.
    EXPECT_TRUE(near(shot.pixelColor(360, 297), pinkLine, 12));
    EXPECT_TRUE(near(shot.pixelColor(430, 297), pinkLine, 12));
    EXPECT_TRUE(near(shot.pixelColor(380, 302), pinkLine, 12)); // the vertical line
    const QColor tick = shot.pixelColor(340, 293); // the left end tick, half on this pixel
    EXPECT_GT(tick.red() - tick.green(), 60);
    EXPECT_GT(shot.pixelColor(360, 296).lightness(), 220); // the halo
    EXPECT_TRUE(near(shot.pixelColor(360, 292), QColor(205, 205, 210), 0));
    EXPECT_TRUE(near(shot.pixelColor(100, 100), QColor(70, 110, 150), 0));
    // The label: pink, with white text in it.
    const QRectF box = scene.measureLabel->box;
    EXPECT_TRUE(near(shot.pixelColor(int(box.left()) + 2, int(box.center().y())),
                     over(QColor(238, 238, 238), pinkLine, 0.9), 4));

    model.keyDown(OverlayKey::u, false);
    EXPECT_EQ(panel.scene().measureLabel->text, QStringLiteral("100 × 20 px"));
    EXPECT_TRUE(panel.scene().hint->text.contains(QStringLiteral("U: points")));

    // Near the bottom-right corner the label moves to the cursor's other side.
    model.pointerMoved({895, 595});
    const QRectF corner = panel.scene().measureLabel->box;
    EXPECT_EQ(corner.right(), 895 - 12);
    EXPECT_EQ(corner.bottom(), 595 - 12);
}

TEST(OverlayRendering, MeasurementBox)
{
    const QColor ground(238, 238, 238);
    Panel panel(buttonDesktop());
    SelectionOverlayModel& model = panel.model();
    model.setMode(SelectionMode::measure);
    model.pointerMoved({250, 230});
    model.press({250, 230});
    model.pointerMoved({290, 260});
    model.release({290, 260});
    model.pointerMoved({600, 400});
    const OverlayScene& scene = panel.scene();
    EXPECT_EQ(scene.measureBox, QRectF(250, 230, 40, 30));
    ASSERT_TRUE(scene.label);
    EXPECT_EQ(scene.label->text, QStringLiteral("40 × 30 pt"));
    EXPECT_EQ(scene.label->box.top(), 260 + 6) << "below the box";
    EXPECT_FALSE(scene.edgeLines) << "a kept box replaces the edge lines";
    const QImage shot = panel.render();
    test::saveArtifact(shot, QStringLiteral("overlay-measurement-box"));
    EXPECT_TRUE(near(shot.pixelColor(270, 245), over(ground, pinkLine, 0.12), 2)); // tinted inside
    EXPECT_TRUE(near(shot.pixelColor(250, 245), over(over(ground, pinkLine, 0.12), pinkLine, 1), 12)); // edge
    EXPECT_TRUE(near(shot.pixelColor(248, 245), ground, 0)); // nothing outside

    // Outside the display nothing shows, not even the box.
    model.pointerExited();
    EXPECT_EQ(panel.scene(), emptyScene(QRectF(0, 0, 900, 600)));
}
