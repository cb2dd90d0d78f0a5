// SPDX-License-Identifier: GPL-3.0-or-later
// The composer's values for a whole export and what it draws on a frame:
// canvas, offset and corners from the options, the zoom window, the pointer
// and the backdrop.
#include "video/VideoComposer.h"

#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace stillwick;

namespace {

// The height follows at 16:9. The width sets the scale: a video 1920 pixels wide over 960 points
// has 2 pixels a point.
RecordingTelemetry telemetryOfWidth(double points)
{
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(points, points * 9 / 16);
    return telemetry;
}

TEST(VideoComposerLayout, CanvasOffsetAndCornersFollowTheOptions)
{
    // One row of input and expected layout. The name is printed with a failure, since all rows
    // share the same checks.
    struct Case {
        const char* name;
        QSize video;
        std::optional<RecordingTelemetry> telemetry;
        VideoExportOptions options;
        double ppp;
        bool framed;
        QSize canvas;
        QPoint offset;
        double radius;
    };
    auto options = [](Backdrop backdrop, double padding, CanvasAspect aspect, double radius) {
        VideoExportOptions o;
        o.backdrop = backdrop;
        o.padding = padding;
        o.aspect = aspect;
        o.cornerRadius = radius;
        return o;
    };
    // Padding and radius are in points and the results in pixels. At 2 pixels a point, padding 40
    // adds 80 on each side, so 1920 × 1080 becomes 2080 × 1240 and radius 12 becomes 24. The
    // square takes the longer side, 2080, and centres the video: (2080 - 1080) / 2 = 500 from the
    // top.
    const Case cases[] = {
        {"padding 40 at 2 pixels a point",
         {1920, 1080},
         telemetryOfWidth(960),
         options(Backdrop::aurora, 40, CanvasAspect::auto_, 12),
         2,
         true,
         {2080, 1240},
         {80, 80},
         24},
        {"the same made square",
         {1920, 1080},
         telemetryOfWidth(960),
         options(Backdrop::aurora, 40, CanvasAspect::square, 12),
         2,
         true,
         {2080, 2080},
         {80, 500},
         24},
        {"without telemetry: 2 pixels a point, padding 10 adds 40",
         {1000, 600},
         std::nullopt,
         options(Backdrop::paper, 10, CanvasAspect::auto_, 0),
         2,
         true,
         {1040, 640},
         {20, 20},
         0},
        {"the finish's options keep the size, rounded up to even",
         {1001, 601},
         telemetryOfWidth(1001),
         options(Backdrop::none, 0, CanvasAspect::auto_, 12),
         1,
         false,
         {1002, 602},
         {1, 1},
         0},
        {"no backdrop but a shape is framed",
         {800, 600},
         telemetryOfWidth(400),
         options(Backdrop::none, 0, CanvasAspect::square, 10),
         2,
         true,
         {800, 800},
         {0, 100},
         20},
    };
    for (const Case& c : cases) {
        const VideoComposer::Layout layout = VideoComposer::layout(c.video, c.telemetry, c.options);
        EXPECT_DOUBLE_EQ(layout.ppp, c.ppp) << c.name;
        // No backdrop and no padding still counts as framed once a shape is asked for. There 800 ×
        // 600 becomes 800 × 800, with (800 - 600) / 2 = 100 above the video.
        EXPECT_EQ(layout.framed, c.framed) << c.name;
        EXPECT_EQ(QSize(layout.canvasWidth, layout.canvasHeight), c.canvas) << c.name;
        // An odd size leaves half a pixel on each side: 1001 in a canvas of 1002 gives 0.5, and
        // the expected offset is 1.
        EXPECT_EQ(layout.offset, c.offset) << c.name;
        // An unframed video has radius 0 even when the options ask for 12.
        EXPECT_DOUBLE_EQ(layout.radius, c.radius) << c.name;
    }
}

TEST(VideoComposerBackdrop, NoneIsNothingUnlessPaddedOrShaped)
{
    VideoExportOptions options;
    // The default options give a null image, so callers have to expect that there is no backdrop
    // to draw.
    EXPECT_TRUE(VideoComposer::backdropImage(options, QSize(40, 40)).isNull());
    options.aspect = CanvasAspect::square;
    // A shape leaves bars around the video, so black is drawn there even without a chosen
    // backdrop.
    EXPECT_EQ(VideoComposer::backdropImage(options, QSize(40, 40)).pixelColor(5, 5), QColor(Qt::black));
    options.backdrop = Backdrop::image; // without a picture: mid grey
    const QColor grey = VideoComposer::backdropImage(options, QSize(40, 40)).pixelColor(20, 20);
    EXPECT_NEAR(grey.red(), 128, 1);
    options.backdrop = Backdrop::aurora; // from the top-left to the bottom-right colour
    const QImage aurora = VideoComposer::backdropImage(options, QSize(200, 100));
    // The opposite corners are sampled, where the gradient is closest to its end colours. The
    // tolerance allows for pixels lying slightly inside it.
    EXPECT_NEAR(aurora.pixelColor(0, 0).redF(), 0.36, 0.02);
    EXPECT_NEAR(aurora.pixelColor(199, 99).greenF(), 0.72, 0.02);
}

// A frame in four coloured quadrants, so that the zoom window can be read
// off the result.
QImage quadrants(QSize size)
{
    QImage frame(size, QImage::Format_RGB32);
    QPainter painter(&frame);
    // The halves are whole numbers, so the size must be even. An odd one would leave its last
    // column or row unpainted.
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, w, h, Qt::green);
    painter.fillRect(0, h, w, h, Qt::blue);
    painter.fillRect(w, h, w, h, Qt::yellow);
    return frame;
}

TEST(VideoComposerFrames, TheZoomWindowNeverLeavesTheFrame)
{
    RecordingTelemetry telemetry = telemetryOfWidth(200);
    // Replaces the 16:9 height, so that the area has the same shape as the 200 × 100 frame and one
    // point is one pixel.
    telemetry.areaSize = QSizeF(200, 100);
    // Held at 2 from 10 s to 11.3 s, focused near the right edge.
    telemetry.clicks = {{10, 0.95, 0.25}};
    VideoExportOptions options;
    options.zoomOnClicks = true;
    const QSize size(200, 100);
    const VideoComposer::Layout layout = VideoComposer::layout(size, telemetry, options);
    const VideoComposer::Renderer renderer(layout, telemetry, options);

    // Five seconds before the click there is no zoom yet, so the top-left corner still shows its
    // own quadrant.
    const QImage plain = renderer.render(quadrants(size), 5);
    EXPECT_EQ(plain.pixelColor(10, 10), QColor(Qt::red));

    // Window origin 0.5 (not 0.7): the green top-right quarter fills the
    // frame.
    const QImage zoomed = renderer.render(quadrants(size), 10.5);
    test::saveArtifact(zoomed, QStringLiteral("composer-zoomed"));
    // Points near all four corners show that the window matches the quadrant on every side: (5, 5)
    // comes from about (102, 2) in the source and (195, 95) from about (197, 47).
    for (const QPoint point : {QPoint(5, 5), QPoint(195, 5), QPoint(5, 95), QPoint(195, 95)})
        EXPECT_EQ(zoomed.pixelColor(point), QColor(Qt::green)) << point.x() << "," << point.y();
}

TEST(VideoComposerFrames, ThePointerSitsOnItsHotSpotAndGrowsWithTheZoom)
{
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(100, 100); // 2 pixels a point at 200 × 200
    // The sample has the same form as a click: time, then fractions of the area. On 200 × 200
    // pixels it lies at (50, 100).
    telemetry.pointerSamples = {{0, 0.25, 0.5}};
    // Already 8 pixels wide, the size at which it is drawn, so scaling does not blur the edges
    // tested below.
    QImage arrow(8, 8, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::magenta);
    VideoExportOptions options;
    options.smoothPointer = true;
    options.pointerImage = ImageAsset::make(arrow);
    options.pointerHotspot = QPointF(1, 1);
    options.pointerSize = QSizeF(4, 4); // points: 8 pixels at 2 a point
    const QSize size(200, 200);
    const VideoComposer::Renderer renderer(VideoComposer::layout(size, telemetry, options), telemetry, options);

    QImage black(size, QImage::Format_RGB32);
    black.fill(Qt::black);
    // The hot spot (1, 1) points → 2 pixels before the pointer at (50, 100).
    for (const double t : {-1.0, 0.2, 100.0}) {
        // The three times lie before, just after and long after the only sample, and the pointer
        // has to stay at that sample in each case.
        const QImage frame = renderer.render(black, t);
        // The arrow starts at 50 - 2 = 48 and 100 - 2 = 98 and covers 8 pixels, so (55, 105) is
        // its last one. The black checks lie just outside at both ends.
        EXPECT_EQ(frame.pixelColor(48, 98), QColor(Qt::magenta)) << t;
        EXPECT_EQ(frame.pixelColor(55, 105), QColor(Qt::magenta)) << t;
        EXPECT_EQ(frame.pixelColor(57, 107), QColor(Qt::black)) << t;
        EXPECT_EQ(frame.pixelColor(47, 97), QColor(Qt::black)) << t;
    }
}

TEST(VideoComposerFrames, AFramedVideoSitsOnTheBackdropWithRoundedCornersAndAShadow)
{
    VideoExportOptions options;
    options.backdrop = Backdrop::paper;
    options.padding = 20;
    options.cornerRadius = 10;
    const QSize size(160, 90);
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(160, 90); // 1 pixel a point
    const VideoComposer::Layout layout = VideoComposer::layout(size, telemetry, options);
    // Padding 20 on each side makes 160 + 40 by 90 + 40. This stops the test on failure, because
    // every position sampled below depends on it: the video covers x 20 to 179 and y 20 to 109.
    ASSERT_EQ(QSize(layout.canvasWidth, layout.canvasHeight), QSize(200, 130));
    const VideoComposer::Renderer renderer(layout, telemetry, options);
    QImage red(size, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QImage frame = renderer.render(red, 0);
    test::saveArtifact(frame, QStringLiteral("composer-framed"));
    EXPECT_EQ(frame.size(), QSize(200, 130));
    EXPECT_EQ(frame.pixelColor(100, 65), QColor(Qt::red));
    // The corner itself is rounded off: backdrop there.
    EXPECT_NE(frame.pixelColor(20, 20), QColor(Qt::red));
    // Paper far from the video, darker below it where the shadow falls.
    const QColor paper = frame.pixelColor(2, 2);
    EXPECT_NEAR(paper.redF(), 0.96, 0.01);
    // Row 112 is three pixels below the video, inside the padding. Lightness runs from 0 to 255,
    // and the margin of 10 keeps a rounding difference from passing as a shadow.
    EXPECT_LT(frame.pixelColor(100, 112).lightness(), paper.lightness() - 10);
}

} // namespace
