// SPDX-License-Identifier: GPL-3.0-or-later
// The built app handed a project package whose pen holds 4 M points, as a
// second start hands it over: the bus's Open is answered at once, and while
// the package is read and its editor comes up the app keeps answering
// other calls on the bus within 100 ms.
#include "automation/ApplicationService.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/HostileFiles.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

QDBusMessage call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                       ApplicationService::interfaceName(), method);
    message.setArguments(arguments);
    return message;
}

} // namespace

TEST(PackageOpeningX11, TheAppKeepsAnsweringTheBusWhileAHugePenOpens)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString package = folder.filePath(QStringLiteral("Scribble.stillwick"));
    test::writePackage(package,
                       "{\"version\": 1, \"pointScale\": 1, \"annotations\": [" + test::penRecord(4000000) + "]}",
                       QSize(1920, 1080));
    UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    const QDBusMessage ping = test::RunningApp::ping();
    ASSERT_LT(test::RunningApp::answerTime(ping), 1000) << "the app does not answer at all";

    // The app at rest, for the record: on a busy machine even an idle app
    // answers late now and then.
    std::vector<qint64> idle;
    QElapsedTimer resting;
    resting.start();
    while (resting.elapsed() < 3000) {
        idle.push_back(test::RunningApp::answerTime(ping));
        test::processEventsFor(20ms);
    }

    // The Open call itself, then until the editor is open, and a while
    // after, as it draws.
    std::vector<qint64> whileReading{test::RunningApp::answerTime(
        call(QStringLiteral("Open"), {QStringList{QUrl::fromLocalFile(package).toString()}, QVariantMap()}))};
    std::vector<qint64> afterwards;
    QElapsedTimer sinceOpened;
    const QString opened = QStringLiteral("Opened ") + package;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < 90000 && (!sinceOpened.isValid() || sinceOpened.elapsed() < 3000)) {
        (sinceOpened.isValid() ? afterwards : whileReading).push_back(test::RunningApp::answerTime(ping));
        test::processEventsFor(20ms);
        if (!sinceOpened.isValid() && app.log().contains(opened))
            sinceOpened.start();
    }
    ASSERT_TRUE(sinceOpened.isValid()) << "the package did not open:\n" << app.log().toStdString();
    ASSERT_GE(whileReading.size(), 5u) << "read too fast to tell";
    ASSERT_FALSE(afterwards.empty());

    // Nine calls in ten within 100 ms, and none held for a second: reading
    // the package on the main thread held every call for many seconds. The
    // odd late answer is the machine's, as the idle figures show.
    const auto figures = [&idle](std::vector<qint64> times) {
        std::sort(times.begin(), times.end());
        std::sort(idle.begin(), idle.end());
        return QStringLiteral("%1 calls, 90th percentile %2 ms, longest %3 ms; idle: longest %4 ms")
            .arg(times.size())
            .arg(times[times.size() * 9 / 10])
            .arg(times.back())
            .arg(idle.back())
            .toStdString();
    };
    const auto ninetiethPercentile = [](std::vector<qint64> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() * 9 / 10];
    };
    EXPECT_LT(ninetiethPercentile(whileReading), 100) << "while the package was read: " << figures(whileReading);
    EXPECT_LT(*std::max_element(whileReading.begin(), whileReading.end()), 1000)
        << "while the package was read: " << figures(whileReading);
    EXPECT_LT(ninetiethPercentile(afterwards), 100) << "while its editor came up: " << figures(afterwards);
    EXPECT_LT(*std::max_element(afterwards.begin(), afterwards.end()), 1000)
        << "while its editor came up: " << figures(afterwards);
    std::printf("while reading: %s\nafterwards: %s\n", figures(whileReading).c_str(), figures(afterwards).c_str());
}
