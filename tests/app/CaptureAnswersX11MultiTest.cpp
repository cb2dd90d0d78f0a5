// SPDX-License-Identifier: GPL-3.0-or-later
// The built app capturing every display, on three monitors side by side
// (1920x1080, 1920x1080 and 3840x2160), with the check for sensitive
// information on, while the 4K monitor shows terminals full of text: the
// grabs, the files and the check all happen while the app keeps answering
// other calls on the bus.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/DrawnScreens.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// A picture on the whole of one screen.
class ScreenPicture : public QWidget {
public:
    ScreenPicture(QScreen* screen, QImage picture)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_picture(std::move(picture))
    {
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(rect(), m_picture); }

private:
    QImage m_picture;
};

} // namespace

TEST(CaptureAnswersX11Multi, TheAppKeepsAnsweringTheBusWhileEveryDisplayIsCapturedAndChecked)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 3);
    QScreen* large = *std::max_element(screens.begin(), screens.end(), [](QScreen* a, QScreen* b) {
        return a->geometry().width() < b->geometry().width();
    });
    ScreenPicture text(large, test::terminalScreen().image);
    text.show();
    ASSERT_TRUE(test::waitUntil([&] { return text.windowHandle() && text.windowHandle()->isExposed(); }));
    test::processEventsFor(300ms);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKey::saveDirectory, folder.path());
    defaults.setBool(SettingsKey::fullscreenAllDisplays, true);
    defaults.setBool(SettingsKey::checkCapturesForSensitiveInfo, true);
    defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    for (const QString& key : {SettingsKey::saveToFolder, SettingsKey::copyToClipboard, SettingsKey::imageFormat})
        defaults.remove(key);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    const QDBusMessage ping = test::RunningApp::ping();
    ASSERT_LT(test::RunningApp::answerTime(ping), 1000) << "the app does not answer at all";

    // From the link until the three files are there, and for a while after,
    // as the captures are checked and read for the history.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/fullscreen")}));
    const auto saved = [&] {
        return QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size() == 3;
    };
    const test::RunningApp::Answers answers = app.answersUntil(ping, saved, 6s, 60s);
    ASSERT_TRUE(answers.happened) << "the captures were not saved:\n" << app.log().toStdString();

    // Nine calls in ten within 100 ms, and none held for a quarter of a
    // second: while the grab, its copies and the check's preparation ran on
    // the main thread, the 4K monitor's capture held a call for about a
    // third of a second.
    EXPECT_LT(answers.ninetiethPercentile(), 100) << answers.figures();
    EXPECT_LT(answers.longest(), 250) << answers.figures();
    std::printf("%s\n", answers.figures().c_str());
}
