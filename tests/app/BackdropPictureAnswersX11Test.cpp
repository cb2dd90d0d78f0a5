// SPDX-License-Identifier: GPL-3.0-or-later
// The built app capturing the screen onto the user's own background picture
// when the stored picture is a named pipe, which no writer ever opens: the
// capture is saved without the picture, the app keeps answering other calls
// on the bus meanwhile, and it ends when asked to.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

using namespace stillwick;
using namespace std::chrono_literals;

TEST(BackdropPictureAnswersX11, TheAppKeepsAnsweringTheBusWhenTheBackgroundPictureIsANamedPipe)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("background.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString captures = folder.filePath(QStringLiteral("Captures"));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKey::saveDirectory, captures);
    defaults.setString(SettingsKey::backdrop, QStringLiteral("image"));
    defaults.setString(SettingsKey::backdropImagePath, pipe);
    defaults.setBool(SettingsKey::backdropAppliesToAreaCaptures, true);
    defaults.setBool(SettingsKey::didCompleteOnboarding, true);
    for (const QString& key : {SettingsKey::saveToFolder, SettingsKey::fullscreenAllDisplays,
                               SettingsKey::checkCapturesForSensitiveInfo, SettingsKey::imageFormat})
        defaults.remove(key);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    const QDBusMessage ping = test::RunningApp::ping();
    ASSERT_LT(test::RunningApp::answerTime(ping), 1000) << "the app does not answer at all";

    // From the link until the capture is saved, and for a while after.
    ASSERT_TRUE(test::RunningApp::open({QStringLiteral("stillwick://capture/fullscreen")}));
    const auto saved = [&] { return !QDir(captures).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty(); };
    const test::RunningApp::Answers answers = app.answersUntil(ping, saved, 2s, 60s);
    std::printf("%s\n", answers.figures().c_str());
    EXPECT_TRUE(answers.happened) << "the capture was not saved:\n" << app.log().toStdString();

    // Nine calls in ten within 100 ms, and none held for a second: opening
    // the pipe on the main thread waited for a writer, and held every call
    // for good.
    EXPECT_LT(answers.ninetiethPercentile(), 100) << answers.figures();
    EXPECT_LT(answers.longest(), 1000) << answers.figures();

    // Asked to end, it ends.
    app.process().terminate();
    EXPECT_TRUE(test::waitUntil([&] { return !app.isRunning(); }, 20s)) << "the app did not end when asked to";
}
