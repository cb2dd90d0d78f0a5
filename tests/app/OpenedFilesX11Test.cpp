// SPDX-License-Identifier: GPL-3.0-or-later
// Files handed to the running app by a second start, as a file manager hands
// them over: pictures that declare or hold far more than a picture may are
// refused from their headers and sizes, with the app's memory left as it
// was and the app still there.
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include "support/HostileFiles.h"
#include "support/ResidentMemory.h"
#include "support/RunningApp.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace stillwick;
using namespace std::chrono_literals;

TEST(OpenedFilesX11, PicturesTooLargeToOpenAreRefusedWithoutBeingRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        return file.fileName();
    };
    // A small picture in a sparse file of 12 GB, and a small file whose
    // header declares 100000 x 100000 pixels.
    const QString sparse = write(QStringLiteral("sparse.png"), test::pngDeclaring(100, 100));
    ASSERT_TRUE(QFile::resize(sparse, 12ll << 30));
    const QString declared = write(QStringLiteral("declared.png"), test::pngDeclaring(100000, 100000));
    UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);

    // Capped, so that an app that reads the whole file fails here rather
    // than taking the machine's memory.
    test::RunningApp app(test::RunningApp::environment(), [] {
        const rlimit cap{8ull << 30, 8ull << 30};
        ::setrlimit(RLIMIT_AS, &cap);
    });
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    test::ResidentMemory memory(app.processID());

    for (const QString& path : {sparse, declared}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(test::RunningApp::open({path}));
        EXPECT_TRUE(app.waitForLog(QStringLiteral("Couldn't read ") + path, 30s)) << app.log().toStdString();
    }
    test::processEventsFor(500ms);
    EXPECT_TRUE(app.isRunning()) << app.log().toStdString();
    EXPECT_LT(memory.peakGrowthMB(), 200.0);
    EXPECT_TRUE(app.log().contains(QStringLiteral("a file of 12.0 GB"))) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("100000 \u00d7 100000 pixels"))) << app.log().toStdString();
}

// A PNG of a few MB that declares 8192 x 8192 pixels and holds its rows
// seven times over, in runs joined as our own files join their strips: the
// app reads no more than one picture's worth of them before refusing it.
TEST(OpenedFilesX11, SegmentedPictureTakesNoMoreThanThePictureItDeclares)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("segmented.png"));
    {
        QFile file(path);
        const QByteArray png = test::overfullSegmentedPng(8192, 8192, 7);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
    }
    UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);

    test::RunningApp app;
    ASSERT_TRUE(app.waitUntilReady()) << app.log().toStdString();
    test::ResidentMemory memory(app.processID());

    ASSERT_TRUE(test::RunningApp::open({path}));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("Couldn't read ") + path, 60s)) << app.log().toStdString();
    EXPECT_TRUE(app.isRunning()) << app.log().toStdString();
    // The picture's rows (256 MB) and what reading them costs besides.
    EXPECT_LT(memory.peakGrowthMB(), 600.0);
}
