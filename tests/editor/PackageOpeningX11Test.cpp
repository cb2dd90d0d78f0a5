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
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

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

    // The Open call itself, then until the editor is open, and a while
    // after, as it draws. What counts is how long the app held each call:
    // on a busy machine its main thread also waits for a processor, and
    // that wait is the machine's.
    const test::RunningApp::Answer open =
        app.answer(call(QStringLiteral("Open"), {QStringList{QUrl::fromLocalFile(package).toString()}, QVariantMap()}));
    const QString opened = QStringLiteral("Opened ") + package;
    test::RunningApp::Answers whileReading = app.answersUntil(
        ping, [&] { return app.log().contains(opened); }, 0ms, 90s);
    ASSERT_TRUE(whileReading.happened) << "the package did not open:\n" << app.log().toStdString();
    whileReading.answers.insert(whileReading.answers.begin(), open);
    ASSERT_GE(whileReading.answers.size(), 5u) << "read too fast to tell";
    const test::RunningApp::Answers afterwards = app.answersUntil(
        ping, [] { return true; }, 3s, 10s);

    // Nine calls in ten within 100 ms, and none held for a second: reading
    // the package on the main thread held every call for many seconds.
    EXPECT_LT(whileReading.ninetiethPercentile(), 100) << "while the package was read: " << whileReading.figures();
    EXPECT_LT(whileReading.longest(), 1000) << "while the package was read: " << whileReading.figures();
    EXPECT_LT(afterwards.ninetiethPercentile(), 100) << "while its editor came up: " << afterwards.figures();
    EXPECT_LT(afterwards.longest(), 1000) << "while its editor came up: " << afterwards.figures();
    std::printf("while reading: %s\nafterwards: %s\n", whileReading.figures().c_str(), afterwards.figures().c_str());
}
