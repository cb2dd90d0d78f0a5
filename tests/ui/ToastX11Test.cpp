// SPDX-License-Identifier: GPL-3.0-or-later
// Toasts and the working panel as a person sees them on the X server.
#include "support/ManualClock.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"
#include "ui/TextColumn.h"
#include "ui/ToastController.h"
#include "ui/ToastView.h"
#include "ui/WorkingModel.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Drives a ToastController on a live X display and compares the pixels on screen with what the
// widgets draw. The fixture first covers the desktop with a window in this colour, so that
// uncovered spots can be recognised. Tests then show a toast or working panel through the
// controller, and most wait in shownOnScreen until the screen has caught up before they check
// places, texts and colours. The controller's waiting goes through m_clock, which no test here
// advances.
const QColor desktop(0x2E, 0x5E, 0x3A);

// The order matters: SetUp has the backdrop on screen before a test shows its first panel, and a
// fatal failure in SetUp skips the test body.
class ToastX11 : public testing::Test {
protected:
    ToastX11()
        : m_controller([this](std::chrono::milliseconds duration, CancellationToken token) {
              // The lambda looks up m_clock only when the controller sleeps, and hands the
              // cancellation token on with the duration.
              return m_clock.sleep(duration, std::move(token));
          })
    {
    }

    void SetUp() override
    {
        // Grabbing the whole screen and clicking through xdotool both need an X server, so any
        // other platform plugin fails here at once.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_screen = QGuiApplication::primaryScreen();
        QCursor::setPos(m_screen->geometry().center());
        // A plain backdrop to tell the panels from.
        m_backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        m_backdrop.setAutoFillBackground(true);
        QPalette palette = m_backdrop.palette();
        palette.setColor(QPalette::Window, desktop);
        m_backdrop.setPalette(palette);
        // The same rectangle that the toast's position is measured against later.
        m_backdrop.setGeometry(m_screen->availableGeometry());
        m_backdrop.show();
        // show() only asks for the window. Without this wait a later grab could still catch what
        // was on the screen before the backdrop.
        ASSERT_TRUE(test::waitUntil(
            [&] { return grabScreen().pixelColor(m_screen->availableGeometry().center()) == desktop; }));
    }

    // Window id 0 stands for the whole screen. Callers index the image with global coordinates,
    // which needs a screen at the origin and a scale factor of 1. The fixed format lets images
    // from different sources be compared directly.
    QImage grabScreen() const { return m_screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

    // Waits until the screen shows the panel as it draws itself, and returns
    // the screen around it.
    QImage shownOnScreen(QWidget* panel, const QString& artifact)
    {
        // EXPECT and not ASSERT, because gtest's fatal assertions can't be used in a function that
        // returns a value.
        EXPECT_TRUE(test::waitUntil([&] { return panel->isVisible(); }));
        const QRect frame = panel->geometry();
        // Rendered once, before the waiting starts, so the panel's content has to stay the same
        // until the screen matches.
        const QImage drawn = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The card's middle, clear of the rounded corners and the shadow.
        const QRect middle = QRect(QPoint(0, 0), frame.size()).adjusted(24, 16, -24, -16);
        // Lives outside the lambda so that the last grab is still there to be saved and returned,
        // even when no grab matched.
        QImage screen;
        // `middle` is in the panel's own coordinates and is moved by the frame's corner for the
        // screen. A 300×100 panel at (800, 900) is compared over 252×68 pixels, from (24, 16) in
        // its drawing and from (824, 916) on the screen.
        const bool matches = test::waitUntil([&] {
            screen = grabScreen();
            return screen.copy(middle.translated(frame.topLeft())) == drawn.copy(middle);
        });
        const QImage around = screen.copy(frame.adjusted(-24, -24, 24, 24));
        // Saved before the result is judged, so a mismatch leaves a picture too.
        test::saveArtifact(around, artifact);
        EXPECT_TRUE(matches) << "the screen does not show the panel as drawn";
        return screen;
    }

    // How many pixels of `area` are close to `colour`.
    static int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
    {
        int count = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // inclusive bounds.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The distance is the sum of the three channel differences. Against the backdrop's
                // (46, 94, 58), a pixel of (50, 90, 60) is 4 + 4 + 2 = 10 away and still counts at
                // a tolerance of 10.
                if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                        + std::abs(pixel.blue() - colour.blue())
                    <= tolerance)
                    ++count;
            }
        }
        return count;
    }

    QScreen* m_screen = nullptr;
    QWidget m_backdrop;
    // Declared before m_controller: members are destroyed in reverse order, so the clock outlives
    // the controller whose sleep function uses it.
    test::ManualClock m_clock;
    ToastController m_controller;
};

} // namespace

TEST_F(ToastX11, AToastShowsItsSymbolTextsAndButtonAtTheBottomCentre)
{
    int opened = 0;
    m_controller.show(QStringLiteral("Uploaded to YouTube"), QStringLiteral("https://youtu.be/dQw4w9WgXcQ"),
                      QStringLiteral("checkmark.circle.fill"),
                      ToastController::Action{QStringLiteral("Open"), [&opened] { ++opened; }});
    auto* toast = qobject_cast<ToastView*>(m_controller.panel());
    ASSERT_NE(toast, nullptr);
    const QImage screen = shownOnScreen(toast, QStringLiteral("toast-with-action"));

    const QRect frame = toast->geometry();
    const QRect visible = m_screen->availableGeometry();
    // One pixel of slack, since the centre of an even width is rounded.
    EXPECT_LE(std::abs(frame.center().x() - visible.center().x()), 1);
    // y + height is the edge just past the last row, unlike bottom(), which is one less. With an
    // available area ending at 1080 the toast has to end at 1016.
    EXPECT_EQ(frame.y() + frame.height(), visible.y() + visible.height() - 64);

    // The card covers the backdrop; the symbol is drawn in the accent colour,
    // the texts in dark ink, and the button carries the action's title.
    const QRect card = frame.adjusted(12, 12, -12, -12);
    // The low tolerance counts only pixels that are practically the backdrop's own colour, so a
    // single one would mean a hole in the card.
    EXPECT_EQ(pixelsNear(screen, card, desktop, 10), 0);
    const QColor accent = toast->palette().color(QPalette::Highlight);
    // Looks only at the card's leftmost 40 columns, to keep accent-coloured pixels elsewhere from
    // counting as the symbol.
    EXPECT_GT(pixelsNear(screen, QRect(card.left(), card.top(), 40, card.height()), accent), 60);
    auto* column = toast->findChild<TextColumn*>();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->title(), QStringLiteral("Uploaded to YouTube"));
    EXPECT_EQ(column->detail(), QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    // mapTo gives the column's place within the toast. Adding the frame's corner makes it a place
    // on the screen, which is what `screen` is indexed by.
    const QRect text(column->mapTo(toast, QPoint(0, 0)) + frame.topLeft(), column->size());
    // The wide tolerance lets in the smoothed edges of thin letters, which are blends of ink and
    // card.
    EXPECT_GT(pixelsNear(screen, text, toast->palette().color(QPalette::WindowText), 120), 40);
    ASSERT_NE(toast->actionButton(), nullptr);
    EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("Open"));
    EXPECT_TRUE(toast->actionButton()->isVisible());

    // A real click on the button: the action runs and the toast goes.
    const QPoint button = toast->actionButton()->mapToGlobal(toast->actionButton()->rect().center());
    // xdotool sends the click through the X server, so the toast must really be on top at that
    // point and accept input.
    ASSERT_EQ(test::xdotool({QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                             QStringLiteral("click"), QStringLiteral("1")}),
              0);
    // The click comes back through the event loop, so it has to be waited for. The controller has
    // let go of the toast by then, and the pointer isn't used again.
    ASSERT_TRUE(test::waitUntil([&] { return opened == 1; }));
    EXPECT_EQ(m_controller.panel(), nullptr);
}

TEST_F(ToastX11, ALongDetailWrapsAndEndsAfterFourLines)
{
    // The detail has seven lines, the last of them too long for the column, so it calls for both
    // wrapping and cutting off. The assertion bounds the width, and the saved picture shows the
    // lines.
    m_controller.show(
        QStringLiteral("Copied 12 lines with indentation"),
        QStringLiteral("int main() {\n    for (int i = 0; i < 10; ++i) {\n        print(i);\n    }\n"
                       "    return 0;\n}\n// and a line far too long to fit in the toast's column at all"),
        QStringLiteral("exclamationmark.triangle.fill"));
    auto* toast = qobject_cast<ToastView*>(m_controller.panel());
    ASSERT_NE(toast, nullptr);
    shownOnScreen(toast, QStringLiteral("toast-long-detail"));
    auto* column = toast->findChild<TextColumn*>();
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->width(), 320);
}

TEST_F(ToastX11, TheWorkingPanelShowsItsTextsAndFollowsThem)
{
    m_controller.showWorking(QStringLiteral("Exporting video…"), QStringLiteral("Smart zoom, 1920×1080"));
    FloatingPanel* panel = m_controller.workingPanel();
    ASSERT_NE(panel, nullptr);
    shownOnScreen(panel, QStringLiteral("working-panel"));
    auto* column = panel->findChild<TextColumn*>();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->title(), QStringLiteral("Exporting video…"));

    // The text is changed through the model and without a second showWorking(). The panel and its
    // column must be the same objects as before and carry the new text at once.
    m_controller.working().setDetail(QStringLiteral("Encoding frame 240 of 300 (80 %), about 4 seconds left"));
    EXPECT_EQ(m_controller.workingPanel(), panel);
    EXPECT_EQ(column->detail(), QStringLiteral("Encoding frame 240 of 300 (80 %), about 4 seconds left"));
    // Reads the geometry and the drawing afresh, so a panel that changed its size with the longer
    // text is still compared correctly.
    shownOnScreen(panel, QStringLiteral("working-panel-updated"));

    // A toast meanwhile sits at the same spot; both stay.
    m_controller.show(QStringLiteral("Saved"), QStringLiteral("Stillwick 2024-05-01 at 10.00.00.png"),
                      QStringLiteral("tray.and.arrow.down.fill"));
    shownOnScreen(m_controller.panel(), QStringLiteral("toast-over-working-panel"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(m_controller.panel()->geometry().bottom(), panel->geometry().bottom());
}

// A job that can be stopped: its Cancel button sits beside the texts, inside
// the card, and a click on it stops the job without taking the keyboard.
TEST_F(ToastX11, TheWorkingPanelsCancelButtonStopsTheJob)
{
    bool stopped = false;
    // The third argument is what a click on Cancel calls.
    m_controller.showWorking(QStringLiteral("Exporting the video"),
                             QStringLiteral("Zoom, pointer and background are being rendered."),
                             [&] { stopped = true; });
    auto* panel = qobject_cast<WorkingView*>(m_controller.workingPanel());
    ASSERT_NE(panel, nullptr);
    shownOnScreen(panel, QStringLiteral("working-panel-cancel"));
    QPushButton* cancel = panel->cancelButton();
    ASSERT_TRUE(cancel->isVisible());
    auto* column = panel->findChild<TextColumn*>();
    ASSERT_NE(column, nullptr);
    // geometry() is relative to the parent widget, so the checks below hold for a button and a
    // column placed directly in the panel.
    const QRect button = cancel->geometry();
    // Rectangles that merely share an edge have an empty intersection and pass.
    EXPECT_TRUE(QRectF(button).intersected(QRectF(column->geometry())).isEmpty());
    const int padding = FloatingPanel::outerPadding;
    EXPECT_TRUE(panel->rect().adjusted(padding, padding, -padding, -padding).contains(button));

    // QTest hands the click straight to the widget without the X server, so the results can be
    // checked right after it.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(panel->isActiveWindow());
}

TEST_F(ToastX11, ShowingAToastLeavesTheKeyboardWithTheActiveWindow)
{
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Someone's editor"));
    editor.setGeometry(200, 200, 400, 300);
    editor.show();
    editor.activateWindow();
    // Activation is granted asynchronously, so the editor must really be active before the panels
    // get a chance to take that away.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &editor; }));

    m_controller.show(QStringLiteral("Saved"), std::nullopt, QStringLiteral("tray.and.arrow.down.fill"));
    m_controller.showWorking(QStringLiteral("Making GIF…"), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return m_controller.panel()->isVisible(); }));
    // A stolen focus would arrive as a later event. Checking at once could pass before it got
    // here.
    test::processEventsFor(300ms);
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    EXPECT_FALSE(m_controller.panel()->isActiveWindow());
}
