// SPDX-License-Identifier: GPL-3.0-or-later
// Text capture end to end on the session's X server with the app running: a
// window shows large print, the hot key or a link starts the capture,
// xdotool drags over the print, and the words are looked for where another
// program finds them: the clipboard, read with xclip.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/Desktop.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"
#include "support/TestWindow.h"
#include "support/TextImages.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Both tests run in two processes: the print window belongs to the test, the capture to the
// launched app, so the test sees the app's progress only through X windows, the clipboard and the
// log.
class TextCaptureX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Stored before either test body launches the app, so the setting is already there when
        // the app starts.
        UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);
    }

    // Counts the app's viewable windows that cover the whole primary screen: 0 means no selection
    // is up, 1 means it is ready for a drag.
    int overlays() const
    {
        return windows.viewableCovering("stillwick-app", QGuiApplication::primaryScreen()->geometry());
    }

    // A window at `place` showing "Quarterly report" in large letters.
    static test::TestWindow::Options printedReport(const QRect& place, const QString& title)
    {
        test::TestWindow::Options options;
        options.geometry = place;
        // The image is as large as the window, so a drag inside `place` runs over the print.
        options.image = test::printedText(QStringLiteral("Quarterly report"), place.size(), 56);
        options.title = title;
        return options;
    }

    test::X11Windows windows;
};

} // namespace

TEST_F(TextCaptureX11, TheHotKeyAndADragPutTheWordsOnTheClipboard)
{
    const QRect place(400, 300, 700, 160);
    test::TestWindow source(printedReport(place, QStringLiteral("stillwick-text-source")));
    // A known marker: the wait after the drag ends as soon as the clipboard holds anything else.
    test::setClipboardText(QStringLiteral("before"));

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+o")}), 0);
    // A drag begun before the overlay is up would land on the print window instead.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    // QRect's bottomRight is (1099, 459) here, one short of 400+700 and 300+160, so the drag runs
    // from (410, 310) to (1089, 449).
    ASSERT_TRUE(test::dragWithPointer(place.topLeft() + QPoint(10, 10), place.bottomRight() - QPoint(10, 10)));

    ASSERT_TRUE(test::waitUntil([&] { return test::clipboardText() != QStringLiteral("before"); }, 30s))
        << app.log().toStdString();
    // The wait accepts any change; this checks the words, leaving aside white space at the ends.
    EXPECT_EQ(test::clipboardText().trimmed(), QStringLiteral("Quarterly report"));
    EXPECT_FALSE(app.log().contains(QStringLiteral("Text capture failed"))) << app.log().toStdString();
}

TEST_F(TextCaptureX11, EscapeLeavesTheClipboardAndGivesTheKeyboardBack)
{
    const QRect place(400, 300, 700, 160);
    test::TestWindow front(printedReport(place, QStringLiteral("stillwick-text-front")));
    ASSERT_EQ(test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(front.id())}),
              0);
    // The front window has to be active before the capture starts, or its being active afterwards
    // would not show that focus came back.
    ASSERT_TRUE(test::waitUntil([&] { return test::activeWindow() == front.id(); }));
    test::setClipboardText(QStringLiteral("before"));

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://text?format=csv")}));
    // The overlay alone is not enough: until the keyboard is held, Escape could go to the front
    // window.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1 && test::keyboardIsHeld(); })) << app.log().toStdString();
    ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 0; }));
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == front.id(); }));
    // An absent write cannot be waited for, so a late one gets half a second to show up before the
    // marker is checked.
    test::processEventsFor(500ms);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("before"));
    EXPECT_FALSE(app.log().contains(QStringLiteral("Text capture failed"))) << app.log().toStdString();

    // The flow has ended: the next one selects again, and reads.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://text")}));
    // The count had dropped to 0 after Escape, so 1 means a new overlay.
    ASSERT_TRUE(test::waitUntil([&] { return overlays() == 1; })) << app.log().toStdString();
    ASSERT_TRUE(test::dragWithPointer(place.topLeft() + QPoint(10, 10), place.bottomRight() - QPoint(10, 10)));
    // The clipboard still holds the marker from before the cancelled capture, so it serves again.
    ASSERT_TRUE(test::waitUntil([&] { return test::clipboardText() != QStringLiteral("before"); }, 30s))
        << app.log().toStdString();
    EXPECT_EQ(test::clipboardText().trimmed(), QStringLiteral("Quarterly report"));
    // Focus must return after a finished capture as well as after a cancelled one.
    EXPECT_TRUE(test::waitUntil([&] { return test::activeWindow() == front.id(); }));
}
