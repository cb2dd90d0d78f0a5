// SPDX-License-Identifier: GPL-3.0-or-later
// A recording that fills its disk: on a small file system of its own (a
// tmpfs in a mount namespace of the test's own), the stream reports the
// full disk, keeps the movie up to its last complete picture, and that
// movie plays. A recording stopped before its first picture leaves no file.
#include "platform/media/FragmentedMovie.h"
#include "platform/media/RecordingStream.h"
#include "support/ChildRun.h"
#include "support/LogCapture.h"
#include "support/MediaProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// Pictures of noise, which no encoder can make small, as fast as the
// consumer takes them.
class NoiseStream final : public screen::ScreenStream {
public:
    NoiseStream(QSize size, Handlers handlers, bool silent)
        : m_size(size), m_handlers(std::move(handlers)), m_silent(silent)
    {
    }
    ~NoiseStream() override { stop(); }

    void prepare() override
    {
        if (m_handlers.firstGrab)
            m_handlers.firstGrab(noise());
    }
    void start(Clock::time_point firstFrame) override
    {
        if (m_silent)
            return;
        m_thread = std::thread([this, firstFrame] {
            std::this_thread::sleep_until(firstFrame);
            for (std::int64_t slot = 0; !m_stop; ++slot) {
                m_handlers.frame(noise(), slot, Clock::now());
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    void stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int droppedFrames() const override { return 0; }

private:
    QImage noise() const
    {
        QImage image(m_size, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            QRandomGenerator::global()->fillRange(line, image.width());
        }
        return image;
    }

    QSize m_size;
    Handlers m_handlers;
    bool m_silent;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

class NoiseSource final : public screen::ScreenSource {
public:
    // With `silent`, the streams grab nothing after their first grab: a
    // stop comes before the first picture.
    explicit NoiseSource(bool silent = false) : m_silent(silent) {}
    screen::ScreenSourceCapabilities capabilities() const override { return {}; }
    QCoro::Task<screen::ShareableContent> shareableContent(bool, bool) override { co_return {}; }
    QCoro::Task<QImage> captureImage(const screen::ContentFilter&, const screen::StreamConfiguration&) override
    {
        co_return QImage();
    }
    std::unique_ptr<screen::ScreenStream> makeStream(const screen::ContentFilter&,
                                                     const screen::StreamConfiguration& configuration,
                                                     screen::ScreenStream::Handlers handlers) override
    {
        return std::make_unique<NoiseStream>(QSize(configuration.width, configuration.height), std::move(handlers),
                                             m_silent);
    }
    std::vector<std::uint32_t> onScreenWindowsFrontToBack() override { return {}; }
    std::optional<std::uint32_t> displayID(const QScreen*) override { return std::nullopt; }

private:
    bool m_silent;
};

} // namespace

TEST(RecordingStream, AFullDiskKeepsTheMovieUpToItsLastCompletePicture)
{
    // Mounting a small file system needs a mount namespace of its own.
    if (test::rerunInMountNamespace())
        return;

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(::mount("none", QFile::encodeName(folder.path()).constData(), "tmpfs", 0, "size=3m"), 0)
        << std::strerror(errno);
    const QString movie = folder.filePath(QStringLiteral("Stillwick-DISK.mp4"));

    NoiseSource source;
    media::RecordingStream::Configuration configuration;
    configuration.stream.width = 320;
    configuration.stream.height = 240;
    configuration.stream.framesPerSecond = 30;
    configuration.outputPath = movie;
    std::atomic<bool> filled{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    media::RecordingStream::Delegate delegate;
    delegate.outputFilledDisk = [&] { filled = true; };
    delegate.outputDidFail = [&](const QString&) { failed = true; };
    delegate.outputDidFinish = [&] { finished = true; };
    std::unique_ptr<media::RecordingStream> stream = media::RecordingStream::make(source, configuration, delegate);
    stream->startCapture();
    ASSERT_TRUE(test::waitUntil([&] { return filled || failed; }, 30s)) << "the disk never filled";
    stream->stopCapture();
    ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }, 10s));
    stream.reset();

    EXPECT_TRUE(filled);
    EXPECT_FALSE(failed) << "a full disk is not a failure that loses the movie";
    // The file ends with its last complete piece, and that plays.
    int pieces = 0;
    EXPECT_EQ(media::FragmentedMovie::completeLength(movie, &pieces), QFileInfo(movie).size());
    EXPECT_GE(pieces, 3);
    int frames = 0;
    test::forEachFrame(movie, [&](const QImage& frame, double) {
        EXPECT_EQ(frame.size(), QSize(320, 240));
        ++frames;
    });
    EXPECT_EQ(frames, pieces);
    const std::optional<test::MovieProbe> probe = test::MovieProbe::of(movie);
    ASSERT_TRUE(probe);
    EXPECT_GT(probe->duration, 0);
    ::umount(QFile::encodeName(folder.path()).constData());
}

// SIGTERM or a stop right after the start: the encoder never got a picture.
// A file with a header and no picture plays nowhere; none is left, and the
// log says why.
TEST(RecordingStream, AStopBeforeTheFirstPictureLeavesNoMovie)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString movie = folder.filePath(QStringLiteral("Stillwick-EMPTY.mp4"));
    const test::LogCapture log;

    NoiseSource source(true);
    media::RecordingStream::Configuration configuration;
    configuration.stream.width = 320;
    configuration.stream.height = 240;
    configuration.stream.framesPerSecond = 30;
    configuration.outputPath = movie;
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    media::RecordingStream::Delegate delegate;
    delegate.outputDidFail = [&](const QString&) { failed = true; };
    delegate.outputDidFinish = [&] { finished = true; };
    std::unique_ptr<media::RecordingStream> stream = media::RecordingStream::make(source, configuration, delegate);
    stream->startCapture();
    ASSERT_TRUE(QFileInfo::exists(movie)) << "the movie is made as the capture starts";
    stream->stopCapture();
    ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }, 10s));
    stream.reset();

    EXPECT_FALSE(failed) << "nothing failed: there was nothing to write";
    EXPECT_FALSE(QFileInfo::exists(movie)) << QFileInfo(movie).size() << " bytes left";
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("0 frames written")));
    EXPECT_TRUE(log.contains(QStringLiteral("no movie is kept"))) << log.lines().join(QLatin1Char('\n')).toStdString();
}
