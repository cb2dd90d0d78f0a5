// SPDX-License-Identifier: GPL-3.0-or-later
// The webcam bubble: where it goes for each corner and size, what the
// settings make of it, how it draws the test card (mirrored, cut to its
// shape), and what happens without a camera.
#include "recording/WebcamOverlay.h"

#include "foundation/UserDefaults.h"
#include "platform/media/CameraSource.h"
#include "foundation/preferences/SettingsKeys.h"
#include "support/LogCapture.h"
#include "support/TestPatternCamera.h"
#include "support/TestSupport.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Each channel is compared on its own and alpha is ignored. A channel may differ by up to 40, so
// 200 against 240 still matches and 200 against 241 does not.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Qt's coordinates grow downwards: a bubble at the bottom of a 900 high
// area at the top of the screen has y = 900 − 20 − side.
TEST(WebcamOverlay, FrameForEachCornerAndSize)
{
    const QRectF screen(0, 0, 1440, 900);
    struct Case {
        const char* name;
        WebcamCorner corner;
        QRectF area;
        double side;
        QRectF frame;
    };
    // The shrunken sides come from the area's shorter dimension less the 20 margin at both ends:
    // 150 − 40 = 110, placed at x = 1000 − 20 − 110 = 870. For 60 the same sum gives 20, which is
    // raised to 40, so that bubble ends at y = 60 and uses up the lower margin.
    const Case cases[] = {
        {"medium, bottom right", WebcamCorner::bottomRight, screen, 180, QRectF(1240, 700, 180, 180)},
        {"medium, top left", WebcamCorner::topLeft, screen, 180, QRectF(20, 20, 180, 180)},
        {"small, top right", WebcamCorner::topRight, screen, 120, QRectF(1300, 20, 120, 120)},
        {"large, bottom left of an area away from the origin", WebcamCorner::bottomLeft, QRectF(300, 200, 800, 600),
         260, QRectF(320, 520, 260, 260)},
        {"large in an area 150 high: 110", WebcamCorner::bottomRight, QRectF(0, 0, 1000, 150), 260,
         QRectF(870, 20, 110, 110)},
        {"large in an area 60 high: never below 40", WebcamCorner::topLeft, QRectF(0, 0, 1000, 60), 260,
         QRectF(20, 20, 40, 40)},
        {"narrow area: the width decides", WebcamCorner::topRight, QRectF(0, 0, 100, 900), 180, QRectF(20, 20, 60, 60)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebcamOverlay::frame(c.corner, c.area, c.side, 20), c.frame) << c.name;
}

// Gives each test a temporary folder of its own, deleted with the fixture, so stored settings
// never reach the user's real ones.
class WebcamOverlayTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QTemporaryDir m_folder;
};

TEST_F(WebcamOverlayTest, SettingsPickCornerSizeAndShapeWithTheirFallbacks)
{
    struct Case {
        const char* name;
        // An empty optional leaves the key out of the store altogether, which is a different case
        // from storing a value nobody recognises.
        std::optional<QString> corner, size, shape;
        QRect frame;
        WebcamShape made;
    };
    // The area is off the origin so that a forgotten offset shows: the medium bubble at the bottom
    // right has x = 100 + 1000 − 20 − 180 = 900 and y = 50 + 700 − 20 − 180 = 550.
    const QRectF area(100, 50, 1000, 700);
    const Case cases[] = {
        {"nothing stored: medium circle at the bottom right",
         {},
         {},
         {},
         QRect(900, 550, 180, 180),
         WebcamShape::circle},
        {"top left, small, rounded square", QStringLiteral("topLeft"), QStringLiteral("small"),
         QStringLiteral("roundedSquare"), QRect(120, 70, 120, 120), WebcamShape::roundedSquare},
        {"unknown values fall back", QStringLiteral("middle"), QStringLiteral("huge"), QStringLiteral("square"),
         QRect(900, 550, 180, 180), WebcamShape::circle},
        {"large at the bottom left, any other shape is a circle", QStringLiteral("bottomLeft"), QStringLiteral("large"),
         QStringLiteral("RoundedSquare"), QRect(120, 470, 260, 260), WebcamShape::circle},
    };
    for (const Case& c : cases) {
        UserDefaults defaults(m_folder.filePath(QStringLiteral("defaults.json")));
        // Every round opens the same file, so what an earlier case stored has to go first, or a
        // case that leaves a key out could read the previous value instead of the fallback.
        for (const QString& key : {SettingsKey::webcamCorner, SettingsKey::webcamSize, SettingsKey::webcamShape})
            defaults.remove(key);
        if (c.corner)
            defaults.setString(SettingsKey::webcamCorner, *c.corner);
        if (c.size)
            defaults.setString(SettingsKey::webcamSize, *c.size);
        if (c.shape)
            defaults.setString(SettingsKey::webcamShape, *c.shape);
        // The overlay is made but not started, so the geometry and shape checked below must
        // already be settled by make() alone.
        const std::unique_ptr<WebcamOverlay> overlay =
            WebcamOverlay::make(area, defaults, [](QSize) { return std::make_unique<test::TestPatternCamera>(); });
        EXPECT_EQ(overlay->bubble()->geometry(), c.frame) << c.name;
        EXPECT_EQ(overlay->bubble()->shape(), c.made) << c.name;
        EXPECT_FALSE(overlay->bubble()->isVisible()) << c.name << ": shown before it started";
    }
}

// The bubble over a grey page, as the window system would show it.
QImage renderBubble(WebcamBubble& bubble, bool composited)
{
    QImage page(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(128, 128, 128));
    // The layer starts out transparent, so whatever the bubble leaves unpainted stays see-through
    // when it is laid over the page.
    QImage layer(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // Passing only DrawChildren leaves out DrawWindowBackground, whose fill could cover the
    // corners that are meant to stay clear.
    bubble.render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter painter(&page);
    // Without a compositor a window has no translucency and its outline comes from its mask alone,
    // so the mask is applied as a clip. With one, the layer's own alpha decides what shows.
    if (!composited)
        painter.setClipRegion(bubble.mask());
    painter.drawImage(0, 0, layer);
    painter.end();
    return page;
}

TEST_F(WebcamOverlayTest, TheBubbleShowsTheCameraMirroredInsideItsShape)
{
    for (const bool composited : {true, false}) {
        for (const WebcamShape shape : {WebcamShape::circle, WebcamShape::roundedSquare}) {
            const bool circle = shape == WebcamShape::circle;
            SCOPED_TRACE(std::string(composited ? "composited, " : "without a compositor, ")
                         + (circle ? "circle" : "rounded square"));
            // Borrowed: the overlay's factory hands the camera over as a unique_ptr, so this
            // pointer is good only as long as the overlay keeps the object.
            test::TestPatternCamera* camera = nullptr;
            WebcamOverlay overlay(
                shape, QRectF(0, 0, 180, 180),
                [&](QSize) {
                    auto made = std::make_unique<test::TestPatternCamera>();
                    // Taken before the return moves ownership out of the lambda.
                    camera = made.get();
                    return made;
                },
                composited);
            // No event loop runs between this call and the checks below, so with the test camera
            // the bubble must be visible and hold a picture by the time start() returns.
            overlay.start();
            ASSERT_TRUE(camera);
            EXPECT_TRUE(camera->isRunning());
            EXPECT_TRUE(overlay.bubble()->isVisible());
            ASSERT_FALSE(overlay.bubble()->picture().isNull());
            const QImage drawn = renderBubble(*overlay.bubble(), composited);
            test::saveArtifact(drawn,
                               QStringLiteral("webcam-bubble-%1-%2")
                                   .arg(circle ? QStringLiteral("circle") : QStringLiteral("rounded"),
                                        composited ? QStringLiteral("composited") : QStringLiteral("cut-out")));

            // Mirrored: the card's right (blue) half on the left, the green
            // square right of the middle.
            EXPECT_TRUE(near(drawn.pixelColor(45, 90), test::TestPatternCamera::right))
                << drawn.pixelColor(45, 90).name().toStdString();
            // The samples sit well inside both shapes: this one is 30 right of and 50 below the
            // centre (90, 90), about 58 away, where the circle's radius is 90.
            EXPECT_TRUE(near(drawn.pixelColor(120, 140), test::TestPatternCamera::left))
                << drawn.pixelColor(120, 140).name().toStdString();
            EXPECT_TRUE(near(drawn.pixelColor(138, 90), test::TestPatternCamera::marker))
                << drawn.pixelColor(138, 90).name().toStdString();
            // The white rim at the edge's middle.
            EXPECT_GT(drawn.pixelColor(90, 1).value(), 200);
            // The corners: the page shows through a circle's; the rounded
            // square (radius 32) covers a point 12 in from its corner but
            // not its very corner.
            EXPECT_EQ(drawn.pixelColor(2, 2), QColor(128, 128, 128));
            EXPECT_EQ(drawn.pixelColor(177, 177), QColor(128, 128, 128));
            // (20, 20) tells the shapes apart. It lies about 99 from the circle's centre, beyond
            // the radius of 90, but only about 17 from the centre (32, 32) of the rounded corner,
            // within its 32. (2, 2) is about 42 from that centre and so outside both.
            if (circle)
                EXPECT_EQ(drawn.pixelColor(20, 20), QColor(128, 128, 128));
            else
                EXPECT_NE(drawn.pixelColor(20, 20), QColor(128, 128, 128));

            overlay.stop();
            // Read through the borrowed pointer after stop(), so this check needs stop() to halt
            // the camera without destroying it.
            EXPECT_FALSE(camera->isRunning());
            EXPECT_FALSE(overlay.bubble()->isVisible());
        }
    }
}

TEST_F(WebcamOverlayTest, WithoutACameraItSaysSoAndShowsNothing)
{
    // Set up before the overlay starts, so that it is listening when the message is logged.
    test::LogCapture log;
    WebcamOverlay overlay(
        WebcamShape::circle, QRectF(0, 0, 180, 180), [](QSize) { return nullptr; }, true);
    overlay.start();
    EXPECT_FALSE(overlay.hasCamera());
    EXPECT_FALSE(overlay.bubble()->isVisible());
    // Comparing the whole list also catches a message logged twice.
    EXPECT_EQ(log.lines(QStringLiteral("local.stillwick.Stillwick.Webcam"), QtCriticalMsg),
              QStringList{QStringLiteral("No usable camera")});
}

// Keeps the camera thread busy until released, as a camera that is slow to
// answer does. The wait only bounds a hang.
class BusyCameraThread {
public:
    // Returns once the blocking call is running on the camera thread, or after 60 s at the latest.
    // Work queued for that thread afterwards has to wait behind it.
    BusyCameraThread()
    {
        // The context must live on the camera thread before invokeMethod: the call is queued to
        // the context's thread, and on the main thread it would run at once and block there.
        m_context->moveToThread(&media::CameraSource::cameraThread());
        // The lambda holds its own share of the gate, because it may still be waking up on the
        // camera thread when this object is already gone.
        QMetaObject::invokeMethod(m_context, [gate = m_gate] {
            std::unique_lock lock(gate->mutex);
            gate->busy = true;
            gate->changed.notify_all();
            // Waiting gives up the mutex, which lets the constructor see `busy` and release() set
            // its flag.
            gate->changed.wait_for(lock, 60s, [&] { return gate->released; });
        });
        std::unique_lock lock(m_gate->mutex);
        // The predicate is checked before sleeping, so a notification sent before this line is not
        // missed.
        m_gate->changed.wait_for(lock, 60s, [&] { return m_gate->busy; });
    }
    ~BusyCameraThread()
    {
        release();
        // The context belongs to the camera thread, so it is deleted by that thread's event loop
        // once the blocking call has returned, not directly from here.
        m_context->deleteLater();
    }
    // May be called more than once: a test can release early and the destructor then does it again
    // without effect.
    void release()
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->released = true;
        m_gate->changed.notify_all();
    }

private:
    // Both flags are read and written only under the mutex.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool busy = false;
        bool released = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    QObject* m_context = new QObject;
};

const QString kWebcam = QStringLiteral("local.stillwick.Stillwick.Webcam");

TEST_F(WebcamOverlayTest, LookingForACameraLeavesTheMainThreadFree)
{
    test::LogCapture log;
    // Empty means no answer yet, which is not the same as the answer false.
    std::optional<bool> found;
    // The coroutine reaches `found` through this closure's capture, so the closure is a named
    // variable that outlives the task, not a temporary.
    auto asking = [&]() -> QCoro::Task<void> { found = co_await WebcamOverlay::requestAccess(); };
    {
        BusyCameraThread busy;
        QCoro::Task<void> task = asking();
        // The main thread goes on while the camera is still being looked for.
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ticked; }));
        EXPECT_FALSE(found.has_value());
        // Only now can the search get its turn on the camera thread. The generous limit covers a
        // slow search.
        busy.release();
        ASSERT_TRUE(test::waitUntil([&] { return found.has_value(); }, 60s));
    }
    // The test session has no camera.
    EXPECT_FALSE(*found);
    EXPECT_EQ(log.lines(kWebcam, QtCriticalMsg), QStringList{QStringLiteral("No usable camera")});
}

TEST_F(WebcamOverlayTest, TheSystemCameraIsOpenedStartedAndStoppedOffTheMainThread)
{
    test::LogCapture log;
    WebcamOverlay overlay(WebcamShape::circle, QRectF(0, 0, 180, 180), WebcamOverlay::systemCamera(), true);
    {
        // Starting returns while the camera thread is busy; what it found
        // comes later.
        BusyCameraThread busy;
        overlay.start();
        // Whatever start() left for the main thread runs before a tick
        // posted after it: a camera looked for there would have logged.
        bool ticked = false;
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ticked; }));
        EXPECT_TRUE(log.lines(kWebcam).isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(overlay.bubble()->isVisible());
    }
    // Leaving the block released the camera thread, so the search queued by start() can finish and
    // log.
    ASSERT_TRUE(test::waitUntil([&] { return !log.lines(kWebcam).isEmpty(); }, 60s));
    // The test session has no camera.
    EXPECT_EQ(log.lines(kWebcam, QtCriticalMsg), QStringList{QStringLiteral("No usable camera")});
    EXPECT_FALSE(overlay.bubble()->isVisible());
    {
        // Blocked again for stop(): if it waited for the camera thread, it would stall here until
        // the gate's 60 s ran out.
        BusyCameraThread busy;
        overlay.stop();
        EXPECT_FALSE(overlay.bubble()->isVisible());
    }
}

TEST_F(WebcamOverlayTest, DraggingTheBubbleMovesIt)
{
    WebcamOverlay overlay(
        WebcamShape::circle, QRectF(100, 100, 180, 180),
        [](QSize) { return std::make_unique<test::TestPatternCamera>(); }, true);
    overlay.start();
    WebcamBubble& bubble = *overlay.bubble();
    // A point on the screen. With the bubble at (100, 100) it is (90, 90) inside it, the centre of
    // the 180 square.
    const QPointF grab(190, 190);
    QMouseEvent press(QEvent::MouseButtonPress, grab - QPointF(100, 100), grab, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&bubble, &press);
    // Only the global position changes, from (190, 190) to (130, 230), while the local one stays
    // at (90, 90). The bubble must therefore follow the global one: 130 − 90 = 40 and 230 − 90 =
    // 140. The left button is listed as held, which makes this a drag.
    QMouseEvent move(QEvent::MouseMove, grab - QPointF(100, 100), grab + QPointF(-60, 40), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&bubble, &move);
    EXPECT_EQ(bubble.pos(), QPoint(40, 140));
}

} // namespace
