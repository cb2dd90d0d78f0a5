// SPDX-License-Identifier: GPL-3.0-or-later
// What a recording shows besides the screen, on the session's X server with
// the recording command as the app wires it: typed letters and shortcuts in
// the keystroke pill, held back while another program holds the keyboard
// or a password field has the focus; click ripples by button; the webcam
// bubble with a test card; the Focus scripts. Each is checked on screen and
// in the movie.
//
// The recorded area is 400 × 300 at (300, 200); a window of another
// program, with a text field and a password field reporting their focus on
// the accessibility bus, fills it.
#include "app/RecordingServices.h"
#include "capture/ScreenshotService.h"
#include "coordination/CaptureCoordinator.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/workspace/PermissionsManager.h"
#include "ui/FloatingPanel.h"
#include "ui/ToastController.h"
#include "recording/FocusShortcuts.h"
#include "recording/RecordingCompanions.h"
#include "recording/RecordingFlow.h"
#include "recording/RecordingOverlay.h"
#include "recording/WebcamOverlay.h"
#include "support/AppProcess.h"
#include "support/LogCapture.h"
#include "support/MediaProbe.h"
#include "support/TestPatternCamera.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/TypingFixture.h"
#include "support/X11Input.h"
#include "text/TextRecognizer.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Away from the screen's origin, so screen points and points in the movie differ by its top left
// corner. QRect's right() and bottom() are the last pixels inside, 699 and 499, which is why sums
// from those edges add 1.
const QRect kArea(300, 200, 400, 300);

// The app's recording services with one answer replaced: instead of letting the user drag out an
// area, selectArea() hands back kArea at once. Whatever else a recording asks for still goes
// through the inherited code.
class HandedOverlaySelection : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    QCoro::Task<std::optional<CaptureSelection>> selectArea(RecordingFlow::Frontmost) override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        DisplaySnapshot snapshot;
        // The display is described as the session's screen lookup knows it, with 0 for a screen it
        // can't name. Frame and bounds are both the primary screen's geometry, so kArea is in the
        // same coordinates as the mouse positions used below.
        snapshot.displayID = ScreenLookup(test::sessionScreen()).displayID(screen).value_or(0);
        snapshot.screenFrame = screen->geometry();
        snapshot.displayBounds = screen->geometry();
        snapshot.scaleFactor = screen->devicePixelRatio();
        co_return CaptureSelection::area(AreaSelection{snapshot, kArea});
    }
};

// Compares channels with each other instead of with one fixed colour, so a ripple still counts
// when it is partly transparent or altered by video compression. Grey, white and black fail, as
// does the scene's green (32, 160, 64), whose blue is only 32 above its red.
bool isBlue(const QColor& c)
{
    return c.blue() > c.red() + 60 && c.blue() > c.green() + 30;
}
// Red and green must both stand well above blue. A neutral colour has no such gap, and the scene's
// green has less red than blue.
bool isAmber(const QColor& c)
{
    return c.red() > c.blue() + 80 && c.green() > c.blue() + 50;
}

// Pixels of `image` within `radius` of `centre` for which `test` holds.
int countNear(const QImage& image, QPoint centre, int radius, const std::function<bool(const QColor&)>& test)
{
    // The neighbourhood is a square of 2 × radius + 1 pixels a side: 625 pixels for radius 12 and
    // 441 for radius 10. The thresholds of 200 and 150 used below are thus about a third of it.
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            // Points beyond the picture are skipped, so a centre near an edge gives a smaller
            // count and no invalid pixel access.
            if (QRect(QPoint(0, 0), image.size()).contains(x, y) && test(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

// The text of a keystroke pill in `picture` (white on dark), as read.
QString readPill(const QImage& picture)
{
    // One byte per pixel, so the loop below can treat each byte of a scan line as a brightness.
    // The enlargement comes before the threshold, so the smoothed edges of small letters are
    // turned into clean black and white.
    QImage text = picture.convertToFormat(QImage::Format_Grayscale8);
    text = text.scaled(text.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < text.height(); ++y) {
        uchar* line = text.scanLine(y);
        for (int x = 0; x < text.width(); ++x)
            line[x] = line[x] > 150 ? 0 : 255; // dark letters on white for the recogniser
    }
    return TextRecognizer::recognizeNow(text, false).text.trimmed();
}

// Runs real recordings against the session's X server. The tests share the process-wide settings
// and the folders on disk, so SetUp() clears both; a test sets what it needs before it starts a
// recording.
class RecordingOverlayX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standard();
        // Removing the keys puts each setting back to its default, whatever an earlier test
        // stored. A setting that a test changes and that isn't in this list has to be restored by
        // the test itself.
        for (const QString& key :
             {SettingsKey::recordingFormat, SettingsKey::recordingCodec, SettingsKey::recordingSmoothPointer,
              SettingsKey::recordingShowCursor, SettingsKey::recordingSystemAudio, SettingsKey::recordingKeystrokeMode,
              SettingsKey::recordingHighlightClicks, SettingsKey::webcamEnabled, SettingsKey::focusWhileRecording,
              SettingsKey::focusStartShortcut, SettingsKey::focusStopShortcut})
            defaults.remove(key);
        // stopRecording() accepts exactly one movie in this folder, so one left by an earlier test
        // would make it fail.
        QDir(folder()).removeRecursively();
        QDir(FocusShortcuts::standardFolder()).removeRecursively();

        // Something under the area's edges: the bubble's corners show it.
        test::TestWindow::Options scene;
        // Reaches 100 points past the recorded area on each side, from (200, 100) and 600 × 500 in
        // size. A click 50 points outside the area therefore still lands on a window of known
        // colour.
        scene.geometry = kArea.adjusted(-100, -100, 100, 100);
        scene.color = QColor(0x20, 0xA0, 0x40);
        m_scene = std::make_unique<test::TestWindow>(scene);

        // The services are copied, changed and set again. With an empty function for the history,
        // captures made by these tests are not recorded there.
        CaptureCoordinator::Services services = m_coordinator.services();
        services.addToHistory = [](const Capture&, const QImage&) {};
        m_coordinator.setServices(services);
    }

    static QString folder() { return Folders::pictures() + QStringLiteral("/Stillwick"); }

    // The app's sessions; `change` adjusts their environment.
    RecordingFlow::SessionFactory sessions(std::function<void(RecordingSession::Environment&)> change = {})
    {
        // Called for each recording, so every session gets a fresh environment. It uses m_focus
        // through this, so the factory must not outlive the fixture.
        return [this, change](RecordingSession::Target target) {
            RecordingSession::Environment environment =
                RecordingSession::Environment::system(test::sessionScreen(), UserDefaults::standard());
            addRecordingCompanions(environment, UserDefaults::standard(), m_focus);
            // Comes after the companions are added so that a test can replace what they put in,
            // such as makeWebcam. An empty function means the environment is used as the app
            // builds it.
            if (change)
                change(environment);
            return std::make_shared<RecordingSession>(std::move(target), std::move(environment),
                                                      UserDefaults::standard());
        };
    }

    bool startRecording(RecordingFlow& flow)
    {
        // The same command starts and stops: with nothing being recorded it starts, and
        // stopRecording() calls it again to end. Calling this helper during a recording would stop
        // it.
        flow.recordScreen();
        // An active recording is not enough; its start time must be set too, so that what a test
        // does next falls within the recording. The result is false if that takes more than 10
        // seconds.
        return test::waitUntil(
            [&] { return flow.activeRecording() && flow.activeRecording()->status().startedAt().has_value(); }, 10s);
    }
    // The movie it saved.
    std::optional<QString> stopRecording(RecordingFlow& flow)
    {
        flow.recordScreen();
        // Both conditions matter. The recording may no longer be active while it is still being
        // finished, and the folder should be looked at only when that is over.
        if (!test::waitUntil([&] { return !flow.activeRecording() && !flow.isFinishingRecording(); }, 60s))
            return std::nullopt;
        const QStringList movies = QDir(folder()).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
        // No movie and more than one are both failures. A test that records twice must empty the
        // folder in between.
        if (movies.size() != 1)
            return std::nullopt;
        return folder() + QLatin1Char('/') + movies.front();
    }

    // Finds the overlay from outside, as the session keeps it to itself. The pointer is not owned
    // by the caller and is meant for use while the recording runs; null means no visible overlay.
    static RecordingOverlayPanel* panel()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<RecordingOverlayPanel*>(widget); found && found->isVisible())
                return found;
        }
        return nullptr;
    }

    // Takes screen coordinates and X button numbers: 1 is left, 2 is middle and 3 is right. The
    // real pointer is moved, so the click passes through the X server like a user's.
    static void click(QPoint at, int button)
    {
        test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QString::number(button)});
    }
    static void type(const QString& text)
    {
        test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

    // The order of these members matters: the coordinator is built from the permissions and the
    // services from the coordinator, and they are destroyed in reverse.
    PermissionsManager m_permissions{UserDefaults::standard()};
    CaptureCoordinator m_coordinator{m_permissions, test::sessionScreen(), test::sessionWorkspace(),
                                     UserDefaults::standard()};
    HandedOverlaySelection m_services{m_coordinator, &ToastController::shared()};
    FocusShortcuts m_focus{UserDefaults::standard(), FocusShortcuts::standardFolder()};
    std::unique_ptr<test::TestWindow> m_scene;
};

TEST_F(RecordingOverlayX11Test, TypingAndClicksShowOnScreenAndInTheMovie)
{
    UserDefaults::standard().setString(SettingsKey::recordingKeystrokeMode, QStringLiteral("all"));
    // Typed text shows only when the focus can be followed, so a test of letters needs this bus.
    // Being declared before the fixture window and the flow, it outlives both.
    test::AccessibilityBus accessibility;
    test::TypingFixture fixture(kArea);
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    ASSERT_TRUE(startRecording(flow));
    RecordingOverlayPanel* overlay = panel();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), kArea);

    // Into the text field, and typing: the pill reads what was typed.
    click(fixture.textField(), 1);
    // Leaves time for the click to move the focus and for the report of it to arrive. Letters
    // typed before the focused object is known would be held back.
    test::processEventsFor(600ms);
    type(QStringLiteral("hello"));
    // Checks first that the keys reached the field, so that a failure of the pill below can't be
    // caused by keys that went elsewhere.
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text() == QLatin1String("hello"); })) << "the keys went astray";
    test::processEventsFor(100ms);
    EXPECT_EQ(overlay->keystrokes()->text(), QStringLiteral("hello"));
    // pillRect() answers in panel coordinates. The rectangle is widened to whole pixels and then
    // moved by the area's corner to give the place on the screen.
    const QRect pill = overlay->pillRect(QStringLiteral("hello")).toAlignedRect().translated(kArea.topLeft());
    const QImage onScreen = test::grabScreen(pill);
    test::saveArtifact(onScreen, QStringLiteral("recording-keystrokes-on-screen"));
    EXPECT_EQ(readPill(onScreen), QStringLiteral("hello"));

    // A right click inside: blue; a middle click: amber; 50 points outside:
    // nothing.
    const QPoint right(420, 360);
    const QPoint middle(620, 360);
    click(right, 3);
    // A ripple lasts 800 ms, so after 120 ms it is still opaque and large enough to count. The
    // grab is 81 pixels square around the click, which puts the centre at (40, 40).
    test::processEventsFor(120ms);
    const QImage blue = test::grabScreen(QRect(right - QPoint(40, 40), QSize(81, 81)));
    test::saveArtifact(blue, QStringLiteral("recording-ripple-right-on-screen"));
    EXPECT_GT(countNear(blue, QPoint(40, 40), 12, isBlue), 200) << "no blue ripple on screen";
    click(middle, 2);
    test::processEventsFor(120ms);
    const QImage amber = test::grabScreen(QRect(middle - QPoint(40, 40), QSize(81, 81)));
    EXPECT_GT(countNear(amber, QPoint(40, 40), 12, isAmber), 200) << "no amber ripple on screen";
    // Longer than a ripple's 800 ms, so the earlier ones must be gone. The check outside the area
    // needs an empty list to start from.
    test::processEventsFor(1000ms);
    EXPECT_TRUE(overlay->ripples().empty());
    // At x = 250, beyond the 40 points around the area within which a click still ripples.
    click(QPoint(kArea.left() - 50, 360), 1);
    test::processEventsFor(100ms);
    EXPECT_TRUE(overlay->ripples().empty()) << "a click 50 points outside rippled";
    test::processEventsFor(500ms);

    const std::optional<QString> movie = stopRecording(flow);
    ASSERT_TRUE(movie);

    // In the movie: a frame with the pill reading hello, frames with each
    // ripple where the clicks were.
    QString readInMovie;
    QImage pillFrame;
    int blueFrames = 0;
    int amberFrames = 0;
    // Back from screen to area coordinates, which are the movie's own: the area's corner is the
    // frame's (0, 0), so the right click at (420, 360) is looked for at (120, 160).
    const QRect pillInMovie = pill.translated(-kArea.topLeft());
    test::forEachFrame(*movie, [&](const QImage& frame, double) {
        if (countNear(frame, right - kArea.topLeft(), 10, isBlue) > 150)
            ++blueFrames;
        if (countNear(frame, middle - kArea.topLeft(), 10, isAmber) > 150)
            ++amberFrames;
        // Keeps the first frame that passes and ignores later ones. Besides enough white near the
        // middle, the pixel 4 in from the left must be dark, which asks for a pill about as wide
        // as the one for the whole word.
        if (pillFrame.isNull()) {
            const QImage part = frame.copy(pillInMovie);
            // Mostly dark with some white: the pill is up.
            if (countNear(part, part.rect().center(), part.height() / 2 - 2,
                          [](const QColor& c) { return c.value() > 220; })
                    > 60
                && part.pixelColor(4, part.height() / 2).value() < 60)
                pillFrame = part;
        }
    });
    ASSERT_FALSE(pillFrame.isNull()) << "no frame shows the keystroke pill";
    test::saveArtifact(pillFrame, QStringLiteral("recording-keystrokes-in-movie"));
    readInMovie = readPill(pillFrame);
    EXPECT_EQ(readInMovie, QStringLiteral("hello"));
    // Several frames are required, so a ripple that flashes up in a single frame does not pass.
    EXPECT_GE(blueFrames, 5) << "the right click's ripple is not in the movie";
    EXPECT_GE(amberFrames, 5) << "the middle click's ripple is not in the movie";
}

TEST_F(RecordingOverlayX11Test, TypedLettersStayHiddenWhileAnotherProgramHoldsTheKeyboardOrAPasswordFieldHasTheFocus)
{
    UserDefaults::standard().setString(SettingsKey::recordingKeystrokeMode, QStringLiteral("all"));
    test::AccessibilityBus accessibility;
    test::TypingFixture fixture(kArea);
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    ASSERT_TRUE(startRecording(flow));
    RecordingOverlayPanel* overlay = panel();
    ASSERT_TRUE(overlay);
    click(fixture.textField(), 1);
    test::processEventsFor(600ms);
    type(QStringLiteral("ab"));
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text() == QLatin1String("ab"); }));

    // Another program takes the keyboard: its letters stay out, its
    // shortcuts do not.
    {
        // Lives in a block of its own: its destruction at the closing brace ends the grab, which
        // must be gone before the password field is clicked and typed into.
        test::ForeignX11Client prompt;
        ASSERT_TRUE(prompt.grabKeyboard());
        type(QStringLiteral("secret"));
        test::processEventsFor(300ms);
        // The letters typed during the grab must not have touched the pill, so its place is still
        // worked out from the old text, "ab", and both the picture and the model are checked.
        const QImage held =
            test::grabScreen(overlay->pillRect(QStringLiteral("ab")).toAlignedRect().translated(kArea.topLeft()));
        EXPECT_EQ(readPill(held), QStringLiteral("ab"));
        EXPECT_EQ(overlay->keystrokes()->text(), QStringLiteral("ab"));
        // The keyboard is still grabbed here. A shortcut is shown all the same and takes the place
        // of "ab".
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+k")});
        test::processEventsFor(300ms);
        EXPECT_EQ(overlay->keystrokes()->text(), QStringLiteral("Ctrl+K"));
        EXPECT_TRUE(overlay->keystrokes()->isVisible());
    }
    EXPECT_EQ(fixture.text(), QStringLiteral("ab")) << "the grab did not hold the keys";

    // A password field: the letters reach it but not the pill.
    click(fixture.passwordField(), 1);
    test::processEventsFor(600ms);
    type(QStringLiteral("hunter"));
    // The letters must have arrived in the field; otherwise a pill without them would prove
    // nothing.
    ASSERT_TRUE(test::waitUntil([&] { return fixture.password() == QLatin1String("hunter"); }));
    test::processEventsFor(200ms);
    // The last thing shown was the shortcut, so the pill is looked for where "Ctrl+K" would put
    // it.
    const QImage password =
        test::grabScreen(overlay->pillRect(QStringLiteral("Ctrl+K")).toAlignedRect().translated(kArea.topLeft()));
    test::saveArtifact(password, QStringLiteral("recording-keystrokes-password"));
    EXPECT_EQ(overlay->keystrokes()->text(), QStringLiteral("Ctrl+K"));
    const QString shown = readPill(password);
    // Looks for the first four letters and not the whole word, so a misread ending can't hide a
    // leak.
    EXPECT_FALSE(shown.contains(QLatin1String("hunt"))) << shown.toStdString();
    // Named keys still show in a password field.
    test::xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    test::processEventsFor(300ms);
    EXPECT_EQ(overlay->keystrokes()->text(), QStringLiteral("Tab"));

    // Back in the text field, letters show again.
    click(fixture.textField(), 1);
    test::processEventsFor(600ms);
    type(QStringLiteral("ok"));
    // The field still has "ab" from before, hence "abok". The pill reads just "ok", since the
    // letters replace the named key shown last.
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text() == QLatin1String("abok"); }));
    test::processEventsFor(100ms);
    EXPECT_EQ(overlay->keystrokes()->text(), QStringLiteral("ok"));
    EXPECT_EQ(
        readPill(test::grabScreen(overlay->pillRect(QStringLiteral("ok")).toAlignedRect().translated(kArea.topLeft()))),
        QStringLiteral("ok"));

    const std::optional<QString> movie = stopRecording(flow);
    ASSERT_TRUE(movie);
    // No frame of the movie shows the password's letters.
    QStringList read;
    // The band the pill shows in, whatever its width.
    const QRect band(0, kArea.height() - 36 - 70, kArea.width(), 70);
    // The band covers rows 194 to 263 across the full width, ending where the pill ends, 36 points
    // above the bottom. Every fifth frame is read, the first being frame 5.
    int frame = 0;
    test::forEachFrame(*movie, [&](const QImage& picture, double) {
        if (++frame % 5 == 0)
            read.push_back(readPill(picture.copy(band)));
    });
    for (const QString& text : read)
        EXPECT_FALSE(text.contains(QLatin1String("hunt")) || text.contains(QLatin1String("secr")))
            << text.toStdString();
}

TEST_F(RecordingOverlayX11Test, TheWebcamBubbleShowsTheMirroredCardInItsCornerAndInTheMovie)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(SettingsKey::webcamEnabled, true);
    // Clicks are on by default and keystrokes off. With both off there is no click and keystroke
    // overlay, so the bubble is seen alone.
    defaults.setBool(SettingsKey::recordingHighlightClicks, false);
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions([](RecordingSession::Environment& environment) {
                           // Answers yes without asking anyone, so the test does not depend on a
                           // permission. The bubble itself is still made by WebcamOverlay::make();
                           // just the camera behind it is replaced.
                           environment.requestCameraAccess = []() -> QCoro::Task<bool> { co_return true; };
                           environment.makeWebcam = [](QRectF area) -> std::unique_ptr<RecordingCompanion> {
                               return WebcamOverlay::make(area, UserDefaults::standard(), [](QSize) {
                                   return std::make_unique<test::TestPatternCamera>();
                               });
                           };
                       }));
    ASSERT_TRUE(startRecording(flow));
    test::processEventsFor(500ms);
    // Medium, bottom right, 20 points in.
    const QRect bubble(kArea.right() + 1 - 20 - 180, kArea.bottom() + 1 - 20 - 180, 180, 180);
    // With right() + 1 = 700 and bottom() + 1 = 500, the bubble's square starts at (500, 300) on
    // the screen.
    const QImage onScreen = test::grabScreen(bubble);
    test::saveArtifact(onScreen, QStringLiteral("webcam-bubble-on-screen"));
    const QColor scene(0x20, 0xA0, 0x40);
    // Allows each channel to be off by less than 40, because the same comparison is used for
    // frames that have been through a video encoder.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
            && std::abs(a.blue() - b.blue()) < 40;
    };
    // The picture is mirrored, so the card's right colour is expected in the left half, at x = 45
    // of 180, and its left colour at x = 120.
    EXPECT_TRUE(near(onScreen.pixelColor(45, 90), test::TestPatternCamera::right));
    EXPECT_TRUE(near(onScreen.pixelColor(120, 140), test::TestPatternCamera::left));
    EXPECT_TRUE(near(onScreen.pixelColor(138, 90), test::TestPatternCamera::marker));
    // A circle: its corners show the window below.
    EXPECT_TRUE(near(onScreen.pixelColor(3, 3), scene)) << onScreen.pixelColor(3, 3).name().toStdString();
    // The circle has its centre at (90, 90) and a radius of 90. This point is about 122 away from
    // the centre, so it lies outside and must show the scene's green.
    EXPECT_TRUE(near(onScreen.pixelColor(176, 176), scene));
    test::processEventsFor(700ms);

    const std::optional<QString> movie = stopRecording(flow);
    ASSERT_TRUE(movie);
    // Each frame overwrites the one before, which leaves the last. By then the bubble has been up
    // for over a second.
    QImage last;
    test::forEachFrame(*movie, [&](const QImage& frame, double) { last = frame; });
    ASSERT_FALSE(last.isNull());
    test::saveArtifact(last, QStringLiteral("webcam-bubble-in-movie"));
    // The bubble's place within the movie: (500, 300) less (300, 200) is (200, 100).
    const QPoint corner = bubble.topLeft() - kArea.topLeft();
    EXPECT_TRUE(near(last.pixelColor(corner + QPoint(45, 90)), test::TestPatternCamera::right));
    EXPECT_TRUE(near(last.pixelColor(corner + QPoint(138, 90)), test::TestPatternCamera::marker));
    EXPECT_TRUE(near(last.pixelColor(corner + QPoint(3, 3)), scene));
}

TEST_F(RecordingOverlayX11Test, AWindowHiddenFromRecordingsUnderTheOverlayShowsWhatLiesBelowIt)
{
    // The overlay is cut down to nothing without a compositor; where a
    // hidden window is composed out, the overlay above it must not bring
    // its undrawn pixels along.
    const QString hiddenApp = QStringLiteral("local.test.Hidden");
    UserDefaults::standard().setStringArray(SettingsKey::blocklistBundleIDs, {hiddenApp});
    // SetUp() does not clear this key, so it is removed here on any way out, including a failed
    // assertion. Left behind, it would go on hiding that app in later tests.
    const auto restore = qScopeGuard([] { UserDefaults::standard().remove(SettingsKey::blocklistBundleIDs); });
    test::TestWindow::Options secret;
    secret.geometry = QRect(400, 250, 160, 120);
    secret.color = QColor(0xFF, 0x00, 0x00);
    secret.gtkApplicationID = hiddenApp;
    test::TestWindow red(secret);
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    ASSERT_TRUE(startRecording(flow));
    // Without an overlay above the hidden window the colour check at the end could pass and prove
    // nothing, so its presence is required first.
    ASSERT_TRUE(panel()) << "clicks show by default, so the overlay is up";
    test::processEventsFor(1000ms);
    const std::optional<QString> movie = stopRecording(flow);
    ASSERT_TRUE(movie);
    QImage last;
    test::forEachFrame(*movie, [&](const QImage& frame, double) { last = frame; });
    ASSERT_FALSE(last.isNull());
    test::saveArtifact(last, QStringLiteral("recording-overlay-over-hidden-window"));
    // The centre of the hidden window: 400 + 80 and 250 + 60 on the screen, which is (180, 110) in
    // the frame. The scene's green must show there; the window's red and undrawn black are both
    // far outside the tolerance.
    const QColor where = last.pixelColor(QPoint(480, 310) - kArea.topLeft());
    EXPECT_TRUE(std::abs(where.red() - 0x20) < 40 && std::abs(where.green() - 0xA0) < 40
                && std::abs(where.blue() - 0x40) < 40)
        << "the hidden window's place shows " << where.name().toStdString();
}

TEST_F(RecordingOverlayX11Test, WithoutACameraTheLogSaysSoAndTheRecordingGoesOn)
{
    UserDefaults::standard().setBool(SettingsKey::webcamEnabled, true);
    // Must exist before the recording starts, as the message is expected while the webcam is being
    // set up.
    test::LogCapture log;
    // The environment is left as the app builds it, so this test looks for a real camera and
    // expects a machine that has none it can use.
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    ASSERT_TRUE(startRecording(flow));
    test::processEventsFor(1000ms);
    EXPECT_TRUE(log.lines(QStringLiteral("local.stillwick.Stillwick.Webcam"), QtCriticalMsg)
                    .contains(QStringLiteral("No usable camera")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<WebcamBubble*>(widget) && widget->isVisible()) << "a bubble without a camera";
    EXPECT_TRUE(stopRecording(flow));
}

TEST_F(RecordingOverlayX11Test, FocusScriptsRunAtTheStartAndAHangingOneDoesNotDelayStopping)
{
    const QString scripts = FocusShortcuts::standardFolder();
    ASSERT_TRUE(QDir().mkpath(scripts));
    const QString marker = QDir(Folders::temporary()).filePath(QStringLiteral("focus-on-marker"));
    // A marker left from an earlier run would satisfy the wait below before the script had run.
    QFile::remove(marker);
    // An assertion that fails in here leaves the lambda and not the test. Opening for writing
    // empties an existing file, which lets the same name be written again further down.
    auto write = [&](const QString& name, const QByteArray& body) {
        QFile file(QDir(scripts).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        // A newly written file isn't executable, and the script has to be run as a program.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    write(QStringLiteral("Focus On"), "date +%s.%N > '" + marker.toUtf8() + "'");
    // Twice the 30 seconds allowed for stopping below, so a stop that waited for this script would
    // go over the limit.
    write(QStringLiteral("Focus Off"), "sleep 60");
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(SettingsKey::focusWhileRecording, true);
    defaults.setString(SettingsKey::focusStartShortcut, QStringLiteral("Focus On"));
    defaults.setString(SettingsKey::focusStopShortcut, QStringLiteral("Focus Off"));

    test::LogCapture log;
    RecordingFlow flow(m_services, UserDefaults::standard(), sessions());
    ASSERT_TRUE(startRecording(flow));
    const QDateTime started = *flow.activeRecording()->status().startedAt();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(marker); })) << "Focus On did not run";
    // The shell creates the marker before date writes to it, so the file can exist while still
    // empty. The pause lets the time be written before it is read.
    test::processEventsFor(200ms);
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The script wrote seconds since the epoch with a fraction, while the start time is in
    // milliseconds, hence the division by 1000 in the comparison.
    const double ranAt = written.readAll().trimmed().toDouble();
    EXPECT_LT(ranAt - started.toMSecsSinceEpoch() / 1000.0, 2.0) << "Focus On ran late";
    EXPECT_TRUE(log.contains(QStringLiteral("Ran shortcut Focus On")));
    test::processEventsFor(800ms);

    QElapsedTimer stopping;
    stopping.start();
    ASSERT_TRUE(stopRecording(flow));
    EXPECT_LT(stopping.elapsed(), 30000) << "stopping waited for the Focus Off script";
    // Exactly one script is left: Focus On ended long ago, and Focus Off is still asleep although
    // the recording has been saved.
    EXPECT_EQ(m_focus.runningCount(), 1) << "Focus Off is not running in the background";

    // A start script that fails is logged and the recording goes on.
    write(QStringLiteral("Focus On"), "exit 1");
    // The first movie must go, or stopRecording() would find two and report a failure.
    QDir(folder()).removeRecursively();
    ASSERT_TRUE(startRecording(flow));
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Shortcut Focus On failed")); }));
    test::processEventsFor(500ms);
    EXPECT_TRUE(stopRecording(flow));
}

} // namespace
