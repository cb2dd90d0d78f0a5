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
#include <QElapsedTimer>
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

qint64 ninetiethPercentile(std::vector<qint64> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() * 9 / 10];
}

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
    std::vector<qint64> times;
    QElapsedTimer sinceSaved;
    QElapsedTimer total;
    total.start();
    const auto saved = [&] {
        return QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size() == 3;
    };
    while (total.elapsed() < 60000 && (!sinceSaved.isValid() || sinceSaved.elapsed() < 6000)) {
        times.push_back(test::RunningApp::answerTime(ping));
        test::processEventsFor(20ms);
        if (!sinceSaved.isValid() && saved())
            sinceSaved.start();
    }
    ASSERT_TRUE(sinceSaved.isValid()) << "the captures were not saved:\n" << app.log().toStdString();

    // Nine calls in ten within 100 ms, and none held for a quarter of a
    // second: while the grab, its copies and the check's preparation ran on
    // the main thread, the 4K monitor's capture held a call for about a
    // third of a second.
    std::vector<qint64> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::string figures = QStringLiteral("%1 calls, 90th percentile %2 ms, longest %3 ms")
                                    .arg(sorted.size())
                                    .arg(ninetiethPercentile(times))
                                    .arg(sorted.back())
                                    .toStdString();
    EXPECT_LT(ninetiethPercentile(times), 100) << figures;
    EXPECT_LT(sorted.back(), 250) << figures;
    std::printf("%s\n", figures.c_str());
}
