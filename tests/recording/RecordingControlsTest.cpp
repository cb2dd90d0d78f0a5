// SPDX-License-Identifier: GPL-3.0-or-later
// Where the recording controls go, what their clocks read, how they look,
// and the toasts that say how else to stop.
#include "recording/RecordingControls.h"
#include "recording/RecordingControlsPlacement.h"
#include "recording/RecordingSession.h"
#include "recording/RecordingStatus.h"

#include "foundation/UserDefaults.h"
#include "shortcuts/GlobalShortcut.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace stillwick;
using Spot = RecordingControlsPlacement::Spot;

namespace {

// y-up rectangles: (x, bottom, width, height).
TEST(RecordingControlsPlacement, BelowElseAboveElseInsideWithinTheVisibleFrame)
{
    // The bar's size gives the numbers below: half its width is 120, and its height of 44 plus the
    // gap of 10 puts its origin 54 under the area.
    const QSizeF bar(240, 44);
    const QRectF visible(0, 80, 1440, 820); // a Dock of 80 at the bottom
    struct Case {
        const char* name;
        QRectF anchor;
        QRectF visible;
        QPointF origin;
        Spot spot;
    };
    // In the middle: x is 720 - 120 = 600 and y is 300 - 54 = 246. At the bottom, 80 - 54 = 26
    // would lie under the visible frame, so the bar goes to 480 + 10 = 490. Near the sides x is
    // held 8 inside the frame: -100 becomes 8, and 1310 becomes 1440 - 240 - 8 = 1192. With an
    // empty frame the two limits contradict each other and the upper one wins, giving -240 - 8 and
    // -44 - 8.
    const Case cases[] = {
        {"in the middle: centred 10 below", QRectF(420, 300, 600, 400), visible, QPointF(600, 246), Spot::below},
        {"touching the bottom: 10 above", QRectF(420, 80, 600, 400), visible, QPointF(600, 490), Spot::above},
        {"the whole visible frame: inside, 16 above its bottom", visible, visible, QPointF(600, 96), Spot::inside},
        {"narrow at the left edge", QRectF(0, 300, 40, 200), visible, QPointF(8, 246), Spot::below},
        {"narrow at the right edge", QRectF(1420, 300, 20, 200), visible, QPointF(1192, 246), Spot::below},
        {"no screen: the zero rectangle", QRectF(), QRectF(), QPointF(-248, -52), Spot::inside},
    };
    for (const Case& c : cases) {
        const RecordingControlsPlacement::Result result = RecordingControlsPlacement::place(bar, c.anchor, c.visible);
        EXPECT_EQ(result.spot, c.spot) << c.name;
        EXPECT_EQ(result.origin, c.origin) << c.name;
    }
}

// The origin is now the bar's top left corner instead of its bottom left. The area ends at y 600,
// so the bar starts 10 further down, at 610; the first case above describes the same place from
// the other side.
TEST(RecordingControlsPlacement, QtCoordinatesGiveTheSameSpots)
{
    // The same screen with y downwards: the Dock at the bottom.
    const QSizeF bar(240, 44);
    const QRectF visible(0, 0, 1440, 820);
    const RecordingControlsPlacement::Result below =
        RecordingControlsPlacement::placeOnScreen(bar, QRectF(420, 200, 600, 400), visible);
    EXPECT_EQ(below.spot, Spot::below);
    EXPECT_EQ(below.origin, QPointF(600, 610));
    const RecordingControlsPlacement::Result inside = RecordingControlsPlacement::placeOnScreen(bar, visible, visible);
    EXPECT_EQ(inside.spot, Spot::inside);
    // Counted up from the frame's lower edge: the margin of 16, then the bar's own height, which
    // makes 760.
    EXPECT_EQ(inside.origin, QPointF(600, 820 - 16 - 44));
}

// The two texts differ in two places. Without a start one reads 0:00 and the other says it is
// starting; from an hour on one adds an hour field while the other goes on counting minutes, so
// 3725 s is 1:02:05 in one and 62:05 in the other.
TEST(RecordingClocks, ElapsedAndClockTexts)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // Milliseconds keep the fractions: 59.9 s becomes 59900 ms, which must still read 0:59, as
    // part seconds are dropped and not rounded up.
    auto at = [&](double seconds) { return start.addMSecs(qint64(seconds * 1000)); };
    struct Case {
        std::optional<double> startOffset; // nothing: no start
        double now;
        const char* elapsed;
        const char* clock;
    };
    const Case cases[] = {
        {std::nullopt, 5, "0:00", "Starting\u2026"},
        {0, 0.5, "0:00", "0:00"},
        {0, 59, "0:59", "0:59"},
        {0, 59.9, "0:59", "0:59"},
        {0, 60, "1:00", "1:00"},
        {0, 3599, "59:59", "59:59"},
        {0, 3600, "1:00:00", "60:00"},
        {0, 3725, "1:02:05", "62:05"},
        {10, 5, "0:00", "0:00"}, // a start in the future
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> begun =
            c.startOffset ? std::optional<QDateTime>(at(*c.startOffset)) : std::nullopt;
        EXPECT_EQ(RecordingStatus::elapsedText(begun, at(c.now)), QString::fromUtf8(c.elapsed)) << c.now;
        EXPECT_EQ(RecordingControls::clockText(begun, at(c.now)), QString::fromUtf8(c.clock)) << c.now;
    }
}

// Setting the same time twice tells once, and clearing it tells again, hence two signals for three
// calls.
TEST(RecordingStatus, TellsOnlyRealChanges)
{
    RecordingStatus status;
    int told = 0;
    QObject::connect(&status, &RecordingStatus::startedAtChanged, [&] { ++told; });
    const QDateTime now = QDateTime::currentDateTime();
    status.setStartedAt(now);
    status.setStartedAt(now);
    status.setStartedAt(std::nullopt);
    EXPECT_EQ(told, 2);
}

TEST(RecordingControlsView, ShowsTheClockAndCallsItsActions)
{
    RecordingStatus status;
    int stops = 0;
    int discards = 0;
    RecordingControls controls(
        &status, [&] { ++stops; }, [&] { ++discards; });
    EXPECT_EQ(controls.clock()->text(), QStringLiteral("Starting\u2026"));
    // The new text is read straight after the call, so the view must update within it and not wait
    // for a timer. A start 65 s back reads 1:05, and dropped fractions let a few milliseconds pass
    // before the check.
    status.setStartedAt(QDateTime::currentDateTime().addSecs(-65));
    EXPECT_EQ(controls.clock()->text(), QStringLiteral("1:05"));
    EXPECT_EQ(controls.stopButton()->text(), QStringLiteral("Stop"));
    // The tooltip names the shortcut in force, so this line relies on no other binding being left
    // in the standard defaults.
    EXPECT_EQ(controls.stopButton()->toolTip(), QStringLiteral("Stop and save (Ctrl+Alt+Shift+7)"));
    EXPECT_EQ(controls.discardButton()->toolTip(), QStringLiteral("Stop and discard"));
    controls.stopButton()->click();
    controls.discardButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(discards, 1);

    // The view is never shown, so no layout has sized it; grab then draws it at this size without
    // a window on the screen.
    controls.resize(controls.sizeHint());
    const QImage picture = controls.grab().toImage();
    test::saveArtifact(picture, QStringLiteral("recording-controls"));
    // The red dot sits left of the clock, in the capsule's middle row.
    const int middle = picture.height() / 2;
    bool red = false;
    for (int x = 0; x < picture.width() / 4; ++x) {
        const QColor c = picture.pixelColor(x, middle);
        // One clearly red pixel in the left quarter is enough. The thresholds leave room for the
        // exact shade and for softened edges.
        red = red || (c.red() > 200 && c.green() < 90 && c.blue() < 90);
    }
    EXPECT_TRUE(red);
}

TEST(RecordingBorder, TheDashesRunJustOutsideTheArea)
{
    RecordingBorderView border;
    // 6 points around a 200 × 100 area.
    border.resize(212, 112);
    const QImage picture = border.grab().toImage();
    test::saveArtifact(picture, QStringLiteral("recording-border"));
    // The checks below use this path and not the pixels; the picture is only kept to look at.
    const QPainterPath dashes = RecordingBorderView::dashes(QRectF(0, 0, 212, 112));
    // Inside the area itself, nothing is drawn.
    EXPECT_FALSE(dashes.intersects(QRectF(6, 6, 200, 100).adjusted(0.5, 0.5, -0.5, -0.5)));
    // The first dash starts at the top edge, 3 to 5 points outside.
    EXPECT_TRUE(dashes.contains(QPointF(20, 2)));
    // And it is dashed: the stroke has gaps along the top edge.
    int gaps = 0;
    // A gap counts when a dash ends, so a solid line would give none, and a start between two
    // dashes adds nothing.
    bool inDash = false;
    for (double x = 10; x < 200; x += 0.5) {
        const bool here = dashes.contains(QPointF(x, 2));
        if (inDash && !here)
            ++gaps;
        inDash = here;
    }
    EXPECT_GE(gaps, 10);
}

// The toasts, through a session's showControls on the test screen.
TEST(RecordingControlsToasts, SayHowToStopWhenTheBarIsHardToReach)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect visible = screen->availableGeometry();

    struct Case {
        const char* name;
        QRectF area;
        // With nothing here the default shortcut applies, and the toast must name that one.
        std::optional<ShortcutBinding> binding;
        // An empty title means that no toast may appear.
        QString title;
        QString detail;
    };
    ShortcutBinding controlOptionR;
    controlOptionR.keyCode = 15;
    // These print as Super and Alt, which is why the toast is expected to say Super+Alt+R.
    controlOptionR.modifierFlags = ModifierFlag::control | ModifierFlag::option;
    controlOptionR.key = QStringLiteral("R");
    const Case cases[] = {
        {"an area in the middle", QRectF(visible.center() - QPointF(50, 50), QSizeF(100, 100)), std::nullopt, {}, {}},
        {"the whole screen", QRectF(visible), std::nullopt,
         QStringLiteral("Recording — controls are at the bottom of the screen"),
         QStringLiteral("Stop with Ctrl+Alt+Shift+7, the controls, or the tray menu.")},
        {"the whole screen with another shortcut", QRectF(visible), controlOptionR,
         QStringLiteral("Recording — controls are at the bottom of the screen"),
         QStringLiteral("Stop with Super+Alt+R, the controls, or the tray menu.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the session exists and to the same defaults the session gets, so the
        // toast can name it.
        setBinding(GlobalShortcut::recordScreen, c.binding, UserDefaults::standard());
        QStringList titles;
        QStringList details;
        RecordingSession::Environment environment;
        // Every display id gives the test screen, so the 1 in the Area below could be any number.
        environment.screenForDisplay = [screen](std::uint32_t) { return screen; };
        // Both lists are declared before the session and so outlive it, as this function keeps
        // references to them.
        environment.showToast = [&](const QString& title, const std::optional<QString>& detail, const QString&) {
            titles << title;
            details << detail.value_or(QString());
        };
        // The session takes its area relative to the screen's top left corner, while the panels'
        // geometry is in global coordinates. Without this shift the border would be off on a
        // screen that doesn't start at (0, 0).
        const QRectF local = c.area.translated(-QPointF(screen->geometry().topLeft()));
        RecordingSession session(RecordingSession::Area{1, local, 1.0}, environment, UserDefaults::standard());
        session.showControls();
        // A failed count must end the test here, because the next lines index both panels.
        ASSERT_EQ(session.panels().size(), 2u); // the border, then the controls
        EXPECT_TRUE(qobject_cast<RecordingBorderView*>(session.panels()[0].data()));
        EXPECT_EQ(session.panels()[0]->geometry(), c.area.adjusted(-6, -6, 6, 6).toAlignedRect());
        // Holds for the full-screen cases too, where the bar has no room outside the area.
        EXPECT_TRUE(visible.contains(session.panels()[1]->geometry()));
        if (c.title.isEmpty()) {
            EXPECT_TRUE(titles.isEmpty());
        } else {
            EXPECT_EQ(titles, QStringList{c.title});
            EXPECT_EQ(details, QStringList{c.detail});
        }
        session.teardown();
        EXPECT_TRUE(session.panels().empty());
    }
    // The standard defaults outlive this test; a binding left behind would change the shortcut
    // other tests expect to read.
    setBinding(GlobalShortcut::recordScreen, std::nullopt, UserDefaults::standard());
}

// A window gets the controls alone, where an area gets two panels, so code that finds the controls
// by a fixed index would go wrong for one of them.
TEST(RecordingControlsToasts, AWindowGetsNoBorder)
{
    RecordingSession::Environment environment;
    WindowTarget window;
    window.frame = QRectF(100, 100, 300, 200);
    RecordingSession session(window, environment, UserDefaults::standard());
    session.showControls();
    ASSERT_EQ(session.panels().size(), 1u);
    EXPECT_TRUE(qobject_cast<RecordingControls*>(session.panels()[0].data()));
    session.teardown();
}

} // namespace
