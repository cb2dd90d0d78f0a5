// SPDX-License-Identifier: GPL-3.0-or-later
// Where a running recording writes: a private folder on the save folder's
// file system, never the runtime folder; and what the next start does with
// a recording that a killed app left there.
#include "recording/RecordingFolder.h"

#include "capture/CaptureStore.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/media/FragmentedMovie.h"
#include "platform/media/MovieWriter.h"
#include "recording/RecordingFlow.h"
#include "recording/RecordingSession.h"
#include "support/ChildRun.h"
#include "support/FakeRecordingServices.h"
#include "support/FakeScreenSource.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace stillwick;

namespace {

struct stat statOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

void expectPrivateFolderBeside(const QString& folder, const QString& saveFolder)
{
    const struct stat info = statOf(folder);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder.toStdString();
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_dev, statOf(saveFolder).st_dev) << "a move into the save folder would be a copy";
}

QString recordingName()
{
    return QStringLiteral("Stillwick-%1.mp4").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

// What a killed recording leaves: its pieces up to the moment of the kill,
// the last one cut short.
int writeKilledRecording(const QString& path)
{
    {
        media::MovieWriter::Settings settings;
        settings.size = QSize(160, 120);
        settings.fragmented = true;
        media::MovieWriter writer(path, settings);
        QImage picture(settings.size, QImage::Format_RGB32);
        for (int i = 0; i < 45; ++i) {
            picture.fill(QColor::fromHsv(i * 8, 200, 200));
            writer.writeVideo(picture, i, 1);
        }
    }
    QFile::resize(path, QFileInfo(path).size() - 9);
    int pieces = 0;
    media::FragmentedMovie::completeLength(path, &pieces);
    return pieces;
}

} // namespace

TEST(RecordingFolder, IsPrivateOnTheSaveFoldersFileSystemAndNeverTheRuntimeFolder)
{
    QTemporaryDir runtime;
    QTemporaryDir save;
    ASSERT_TRUE(runtime.isValid() && save.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString saveFolder = save.filePath(QStringLiteral("Captures"));
    UserDefaults::standard().setString(SettingsKey::saveDirectory, saveFolder);
    UserDefaults::standard().remove(SettingsKey::saveToFolder);

    // The save folder is made when missing, and the private one beside it.
    const QString folder = RecordingFolder::forSaveFolder(saveFolder);
    EXPECT_TRUE(QFileInfo(saveFolder).isDir());
    expectPrivateFolderBeside(folder, saveFolder);
    EXPECT_FALSE(folder.startsWith(runtime.path())) << folder.toStdString();
    // Asked again, the same folder; a folder widened since is made private
    // again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(RecordingFolder::forSaveFolder(saveFolder), folder);
    EXPECT_EQ(statOf(folder).st_mode & 0777, 0700u);

    // It is where the app's recordings write their movie.
    test::FakeScreenSource screen;
    const RecordingSession::Environment environment =
        RecordingSession::Environment::system(screen, UserDefaults::standard());
    ASSERT_TRUE(environment.temporaryFolder);
    EXPECT_EQ(environment.temporaryFolder(), folder);
    qunsetenv("XDG_RUNTIME_DIR");
    UserDefaults::standard().remove(SettingsKey::saveDirectory);
}

TEST(RecordingFolder, OnAFileSystemOfItsOwnTheSaveFolderHoldsItHidden)
{
    // Mounting a small file system needs a mount namespace of its own.
    if (test::rerunInMountNamespace())
        return;
    // A save folder on a disk of its own (a tmpfs here), as a USB disk or a
    // second partition is.
    QTemporaryDir save;
    ASSERT_TRUE(save.isValid());
    ASSERT_EQ(::mount("none", QFile::encodeName(save.path()).constData(), "tmpfs", 0, "size=1m"), 0)
        << std::strerror(errno);
    const QString folder = RecordingFolder::forSaveFolder(save.path());
    EXPECT_EQ(folder, save.filePath(QStringLiteral(".stillwick-recordings")));
    expectPrivateFolderBeside(folder, save.path());
    ::umount(QFile::encodeName(save.path()).constData());
}

TEST(RecordingFolder, ARecordingOfAKilledAppIsRecoveredIntoTheSaveFolderAndTheHistory)
{
    QTemporaryDir save;
    ASSERT_TRUE(save.isValid());
    UserDefaults::standard().setString(SettingsKey::saveDirectory, save.path());
    UserDefaults::standard().remove(SettingsKey::saveToFolder);
    const QString folder = RecordingFolder::forSaveFolder(save.path());

    const QString killed = QDir(folder).filePath(recordingName());
    const int pieces = writeKilledRecording(killed);
    ASSERT_GE(pieces, 30);
    const QFileInfo killedInfo(killed);
    const QDateTime recordedAt = killedInfo.birthTime().isValid() ? killedInfo.birthTime() : killedInfo.lastModified();
    // Killed before its first picture: nothing of it plays.
    const QString empty = QDir(folder).filePath(recordingName());
    {
        QFile from(killed);
        QFile to(empty);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly));
        to.write(from.read(300));
    }
    // What finishing a recording makes on the way, and a file of someone
    // else's.
    for (const QString& name :
         {QStringLiteral("Stillwick-smooth-0A1B2C3D-0000-4000-8000-000000000001.mp4"),
          QStringLiteral(".Stillwick-0A1B2C3D-0000-4000-8000-000000000002.gif.Ab12Cd"), QStringLiteral("notes.txt")}) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }

    test::FakeRecordingServices services;
    RecordingFlow flow(services, UserDefaults::standard());
    std::optional<int> recovered;
    auto run = [&]() -> QCoro::Task<void> { recovered = co_await flow.recoverInterruptedRecordings(); };
    auto task = run();
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*recovered, 1);

    // In the save folder under the name of a recording of its time, and in
    // the history.
    ASSERT_EQ(services.history.size(), 1u);
    const Capture& record = services.history.front();
    EXPECT_EQ(record.kind, Capture::Kind::recording);
    EXPECT_EQ(record.createdAt, recordedAt);
    const QString movie = record.fileURL.toLocalFile();
    EXPECT_EQ(QFileInfo(movie).absolutePath(), QFileInfo(save.path()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(movie).fileName(),
              CaptureStore::fileName(recordedAt, Capture::Kind::recording, QStringLiteral("mp4"),
                                     CaptureStore::currentTimeZone()));
    EXPECT_EQ(record.context.pixelWidth, 160);
    EXPECT_EQ(record.context.pixelHeight, 120);
    // An ordinary movie of every complete picture.
    int left = -1;
    EXPECT_EQ(media::FragmentedMovie::completeLength(movie, &left), QFileInfo(movie).size());
    EXPECT_EQ(left, 0);
    int frames = 0;
    test::forEachFrame(movie, [&](const QImage&, double) { ++frames; });
    EXPECT_EQ(frames, pieces);
    // Nothing of ours is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(QDir(save.path()).entryList(QDir::Files), QStringList{QFileInfo(movie).fileName()});

    // The next start finds nothing more to do.
    recovered.reset();
    auto again = run();
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*recovered, 0);
    UserDefaults::standard().remove(SettingsKey::saveDirectory);
}
