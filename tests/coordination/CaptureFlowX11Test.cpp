// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots end to end on the session's X server with the app running: a
// hot key or a link starts the capture, xdotool plays the user, and the
// result is looked for where a user looks: the save folder, the clipboard,
// the window that has the keyboard.
#include "capture/CaptureStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/Desktop.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/UnwritableFolder.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Hidden files are listed too, so a leftover temporary file makes the checks for an empty folder
// fail.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A terminal that has the keyboard: the application in front when the
// capture starts.
class FrontTerminal {
public:
    // Only the position of the rectangle is used; the size is fixed at 80 by 24 characters.
    // QRect(600, 400, 0, 0) gives 80x24+600+400.
    explicit FrontTerminal(const QString& title, QRect geometry)
    {
        m_process.start(QStringLiteral("xterm"),
                        {QStringLiteral("-T"), title, QStringLiteral("-geometry"),
                         QStringLiteral("80x24+%1+%2").arg(geometry.x()).arg(geometry.y())});
        // With --sync the search blocks until a window with this title exists, so the constructor
        // doesn't return before xterm has mapped one.
        const QByteArray found =
            test::programOutput(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), title});
        // xdotool prints one window id per line and the first is taken. Output that holds no
        // number leaves the id at 0.
        m_id = found.split('\n').first().trimmed().toUInt();
        test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_id)});
    }
    ~FrontTerminal()
    {
        // Asks xterm to quit and waits up to five seconds, so that its window is normally gone
        // before the next test searches for a title or checks the keyboard.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    std::uint32_t id() const { return m_id; }

private:
    QProcess m_process;
    std::uint32_t m_id = 0;
};

// Gives each test its own save folder and known settings. These must be stored before RunningApp
// is created, which is why tests that need a different setting change it first.
class CaptureFlowX11 : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests drive and inspect X11 windows with xdotool and screen grabs, so another Qt
        // platform would make their results meaningless.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(folder.isValid());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(SettingsKey::saveDirectory, folder.path());
        for (const QString& key : {SettingsKey::saveToFolder, SettingsKey::copyToClipboard,
                                   SettingsKey::fullscreenAllDisplays, SettingsKey::imageFormat})
            defaults.remove(key);
        // The everyday start: no welcome window taking the keyboard.
        defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    }

    // The app's frozen-screen panels now on screen: its full-screen windows.
    int overlays() const
    {
        // A panel has to cover the whole primary screen to be counted, which keeps smaller windows
        // such as the countdown card out. The tests poll this for 1 when a selection opens and for
        // 0 when it has closed.
        return windows.viewableCovering("stillwick-app", QGuiApplication::primaryScreen()->geometry());
    }

    QTemporaryDir folder;
    test::X11Windows windows;
};

// Relies on XDG_DATA_HOME being set; if it is not, the variable reads as empty and the path starts
// at the root.
QString historyPath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/local.stillwick.Stillwick/history.json");
}

// Anchored at both ends, so a leading dot or anything added before the extension is no match.
const QRegularExpression captureName(QStringLiteral(R"(^Stillwick \d{4}-\d{2}-\d{2} at \d{2}\.\d{2}\.\d{2}\.png$)"));

// The folder holds one file and it is a finished capture, not the hidden
// temporary file it is written through.
bool holdsOneCapture(const QString& folder)
{
    // Listed once, so the count and the name describe the same moment even while the app is
    // writing.
    const QStringList names = entries(folder);
    return names.size() == 1 && captureName.match(names.first()).hasMatch();
}

} // namespace

TEST_F(CaptureFlowX11, TheAreaHotKeyAndADragSaveAndCopyExactlyTheDraggedPixels)
{
    FrontTerminal terminal(QStringLiteral("stillwick-front"), QRect(600, 400, 0, 0));
    // The window manager may take a moment to hand it the keyboard.
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == terminal.id(); }));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+4")}), 0);
    // The drag must wait for the panel; sent earlier, it would land on the terminal or the
    // desktop.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    // Across the terminal's corner, so the picture has something in it.
    ASSERT_TRUE(test::dragWithPointer(QPoint(550, 350), QPoint(850, 550)));

    ASSERT_TRUE(test::waitUntil([&] { return holdsOneCapture(folder.path()); })) << app.log().toStdString();
    const QString name = entries(folder.path()).first();
    EXPECT_TRUE(captureName.match(name).hasMatch()) << name.toStdString();
    const QImage saved(folder.filePath(name));
    // From (550, 350) to (850, 550) is 300 across and 200 down, with no extra pixel for the end
    // point.
    EXPECT_EQ(saved.size(), QSize(300, 200));
    // The very pixels of the screen there, now that the panels are gone.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 0; }));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, 550, 350, 300, 200).toImage();
    // QImage equality also depends on the format, so both are brought to RGB32 and only the
    // colours are compared.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), screen.convertToFormat(QImage::Format_RGB32));

    // Reads the clipboard through a separate program, as another application would when pasting a
    // PNG.
    const QByteArray clipboard =
        test::programOutput(QStringLiteral("xclip"),
                            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                             QStringLiteral("image/png"), QStringLiteral("-o")});
    const QImage copied = QImage::fromData(clipboard, "PNG");
    EXPECT_EQ(copied.size(), QSize(300, 200));
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), saved.convertToFormat(QImage::Format_RGB32));

    // The terminal has the keyboard again.
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == terminal.id(); }));

    // The history knows it, with the terminal as its source.
    // Written by the history's own thread, shortly after the capture.
    const QByteArray url = QUrl::fromLocalFile(folder.filePath(name)).toEncoded();
    // Lives outside the lambda so that the last text read is still there for the checks and
    // failure messages below.
    QByteArray stored;
    ASSERT_TRUE(test::waitUntil([&] {
        QFile history(historyPath());
        // A history file that doesn't exist yet reads as empty, so the wait simply goes on.
        stored = history.open(QIODevice::ReadOnly) ? history.readAll() : QByteArray();
        return stored.contains(url);
    })) << app.log().toStdString();
    EXPECT_TRUE(stored.contains(QUrl::fromLocalFile(folder.filePath(name)).toEncoded())) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"sourceBundleID\":\"xterm\"")) << stored.toStdString();
}

TEST_F(CaptureFlowX11, ASecondCommandDuringTheSelectionShowsNoSecondOverlayAndEscapeLeavesNothing)
{
    FrontTerminal terminal(QStringLiteral("stillwick-focus"), QRect(300, 300, 0, 0));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+4")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();

    // The first command came from the hot key and this one comes as a link, so both routes have to
    // respect the same running selection.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/area")}));
    // Waiting for the log line proves that the link was handled; otherwise a count of one panel
    // could just mean it hadn't arrived.
    ASSERT_TRUE(app.waitForLog(QStringLiteral("Running stillwick://capture/area")));
    // Leaves time for a second panel to appear before the count, since its absence can't be waited
    // for.
    test::processEventsFor(700ms);
    EXPECT_EQ(overlays(), 1);

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 0; }));
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == terminal.id(); }));
    // A file written late, after the panel has gone, would still be caught by the next check.
    test::processEventsFor(500ms);
    EXPECT_TRUE(entries(folder.path()).isEmpty());
    // Cancelling is a normal end of a capture and must not be reported as a failure.
    EXPECT_FALSE(app.log().contains(QStringLiteral("Capture failed"))) << app.log().toStdString();

    // The flag was cleared: the next command shows the selection again.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/area")}));
    EXPECT_TRUE(test::waitUntil([&] { return overlays() == 1; }));
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return overlays() == 0; }));
}

TEST_F(CaptureFlowX11, WithSavingOffTheScreenGoesToTheUnsavedFolderAndNotToTheHistory)
{
    // Set after SetUp removed the key and before the app starts, so the app finds saving turned
    // off from the beginning.
    UserDefaults::standard().setBool(SettingsKey::saveToFolder, false);
    const QString unsaved = CaptureStore::unsavedDirectory().toLocalFile();
    // This folder isn't the fixture's temporary one, so files from earlier runs could remain, and
    // holdsOneCapture needs exactly one.
    QDir(unsaved).removeRecursively();
    // The history as the start left it: an unsaved capture must not change it.
    auto historyNow = [] {
        QFile file(historyPath());
        // A missing file gives nullopt and an empty one an empty array, so merely creating the
        // history counts as a change too.
        return file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt;
    };
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    // Read once the app is ready, so that whatever it writes while starting isn't mistaken for the
    // capture's doing.
    const std::optional<QByteArray> before = historyNow();

    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/fullscreen")}));
    ASSERT_TRUE(test::waitUntil([&] { return holdsOneCapture(unsaved); })) << app.log().toStdString();
    const QString name = entries(unsaved).first();
    EXPECT_TRUE(captureName.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(QImage(unsaved + QLatin1Char('/') + name).size(), QGuiApplication::primaryScreen()->size());
    EXPECT_TRUE(entries(folder.path()).isEmpty());
    // The history is written on its own thread shortly after a capture, so comparing at once could
    // miss a wrong entry.
    test::processEventsFor(500ms);
    EXPECT_EQ(historyNow(), before);
}

TEST_F(CaptureFlowX11, AFolderThatCannotBeWrittenSaysSoAndHoldsNoPartialFile)
{
    // Done before the app starts, so the folder already refuses writes when the capture tries to
    // save.
    ASSERT_TRUE(test::makeUnwritable(folder.path()));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/fullscreen")}));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Capture failed: The screenshot couldn't be saved.")))
        << app.log().toStdString();
    EXPECT_TRUE(entries(folder.path()).isEmpty());
    // Write access is needed again for the temporary folder to be removed when the fixture is
    // destroyed.
    test::makeWritable(folder.path());
}

TEST_F(CaptureFlowX11, ATimedCaptureCountsDownOnTheCardThenCapturesTheArea)
{
    FrontTerminal terminal(QStringLiteral("stillwick-timer"), QRect(600, 400, 0, 0));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://timer?seconds=2")}));
    // The area is chosen first and the countdown starts after the drag, so the panel appears here
    // just as for an untimed capture.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    ASSERT_TRUE(test::dragWithPointer(QPoint(200, 150), QPoint(520, 390)));

    ASSERT_TRUE(test::waitUntil([&] { return test::countdownCard(windows).has_value(); }));
    const QRect card = *test::countdownCard(windows);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last pixel inside, on both sides of the comparison, so the margin is a
    // plain 24. With a visible area 1920 wide from 0, right() is 1919 and the card's is 1895.
    EXPECT_EQ(card.right(), visible.right() - 24);
    EXPECT_EQ(card.top(), visible.top() + 24);
    // Has to be checked while the countdown is still running, before the wait for the file below.
    EXPECT_TRUE(entries(folder.path()).isEmpty()) << "nothing before the countdown ends";
    test::saveArtifact(
        QGuiApplication::primaryScreen()->grabWindow(0, card.x(), card.y(), card.width(), card.height()).toImage(),
        QStringLiteral("countdown-on-screen"));

    ASSERT_TRUE(test::waitUntil([&] { return holdsOneCapture(folder.path()); })) << app.log().toStdString();
    EXPECT_FALSE(test::countdownCard(windows)) << "the card is not in the picture's way";
    // The drag from (200, 150) to (520, 390) spans 320 by 240.
    EXPECT_EQ(QImage(folder.filePath(entries(folder.path()).first())).size(), QSize(320, 240));
}

TEST_F(CaptureFlowX11, EscapeCancelsTheCountdownWhileAnotherApplicationHasTheKeyboard)
{
    FrontTerminal terminal(QStringLiteral("stillwick-timer-escape"), QRect(600, 400, 0, 0));
    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://timer?seconds=3")}));
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    ASSERT_TRUE(test::dragWithPointer(QPoint(200, 150), QPoint(520, 390)));
    ASSERT_TRUE(test::waitUntil([&] { return test::countdownCard(windows).has_value(); }));
    // The card must not take the keyboard. This makes sure that the Escape below is pressed while
    // the terminal is the active window, which is the case under test.
    ASSERT_EQ(test::activeWindow(), terminal.id());

    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    // The card goes when the running second ends, long before the three.
    EXPECT_TRUE(test::waitUntil([&] { return !test::countdownCard(windows); }, 2500ms));
    // Outlasts the whole three-second countdown, so a capture that went on after its card had
    // vanished would have left a file by now.
    test::processEventsFor(3s);
    EXPECT_TRUE(entries(folder.path()).isEmpty());

    // Escape belongs to the terminal again, and the app takes new commands.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/area")}));
    // A new selection can open only if the cancelled countdown no longer counts as a capture in
    // progress.
    EXPECT_TRUE(test::waitUntil([&] { return overlays() == 1; }));
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(test::waitUntil([&] { return overlays() == 0; }));
}
