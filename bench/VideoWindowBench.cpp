// SPDX-License-Identifier: GPL-3.0-or-later
// The video window's long work, as a user waits for it:
//   1. trimming 5 minutes of 1080p30 with sound to 1:00–4:00, as a multiple
//      of real time, with the longest stretch the main thread went without
//      running its event loop meanwhile (target: at least 3× real time, never
//      more than 16 ms), beside `ffmpeg -ss … -to … -c:v libx264` of the same
//      range;
//   2. a 60-step how-to guide of a 2880×1800 movie (target: under 30 s);
//   3. opening a video window until its first picture is on screen (target:
//      under 300 ms).
// The movies are made once with ffmpeg into build/bench-data.
#include "BenchPaths.h"
#include "capture/Capture.h"
#include "foundation/Async.h"
#include "platform/media/MovieWriter.h"
#include "recording/RecordingTelemetry.h"
#include "video/GuideExporter.h"
#include "video/VideoPlayerView.h"
#include "video/VideoTrimmer.h"
#include "video/VideoWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace stillwick;

namespace {

QString dataFolder()
{
    const QString folder = QStringLiteral(STILLWICK_SOURCE_DIR "/build/bench-data");
    QDir().mkpath(folder);
    return folder;
}

// Makes `path` with ffmpeg's test pattern and a tone unless it is there.
bool ensureMovie(const QString& path, const QString& size, int seconds)
{
    if (QFileInfo(path).size() > 0)
        return true;
    std::printf("  (making %s once)\n", qPrintable(QFileInfo(path).fileName()));
    std::fflush(stdout);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-y"),
                  QStringLiteral("-loglevel"),
                  QStringLiteral("error"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=%1:rate=30").arg(size),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=48000"),
                  QStringLiteral("-t"),
                  QString::number(seconds),
                  QStringLiteral("-c:v"),
                  QStringLiteral("libx264"),
                  QStringLiteral("-preset"),
                  QStringLiteral("ultrafast"),
                  QStringLiteral("-g"),
                  QStringLiteral("30"),
                  QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  QStringLiteral("-ac"),
                  QStringLiteral("2"),
                  path + QStringLiteral(".part.mp4")});
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    return QFile::rename(path + QStringLiteral(".part.mp4"), path);
}

// How long the main thread's event loop went without turning, by the wall
// clock (which a loaded machine stretches by not running the thread at all)
// and by the thread's own processor time between two turns (what code on
// the main thread held it up).
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadNanoseconds();
            m_longest = std::max(m_longest, now - m_last);
            m_longestBusy = std::max(m_longestBusy, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_lastCpu = threadNanoseconds();
        m_timer.start();
    }
    double longestMilliseconds() const { return m_longest / 1e6; }
    double longestBusyMilliseconds() const { return m_longestBusy / 1e6; }

private:
    static qint64 threadNanoseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestBusy = 0;
};

// Runs the event loop, as the app does, until `task` ends.
template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto settle = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        result = co_await std::move(inner);
        loop.quit();
    };
    QCoro::Task<void> settling = settle(std::move(task));
    if (!result)
        loop.exec();
    return std::move(*result);
}

// Runs the event loop until `condition` holds or `limit` passed.
void runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (condition() || clock.elapsed() > limit.count())
            loop.quit();
    });
    poll.start();
    if (!condition())
        loop.exec();
}

QCoro::Task<bool> trimmed(QUrl source, QUrl output)
{
    QCoro::Task<void> trimming = VideoTrimmer::trim(source, output, 60, 240);
    co_await trimming;
    co_return true;
}

void benchTrim(QTemporaryDir& work)
{
    const QString source = dataFolder() + QStringLiteral("/five-minutes-1080p30.mp4");
    std::printf("Trimming 5 min of 1080p30 with sound to 1:00–4:00 (3 min kept):\n");
    if (!ensureMovie(source, QStringLiteral("1920x1080"), 300))
        return;
    QElapsedTimer timer;
    double ours = 0;
    double longest = 0;
    double busy = 0;
    {
        LoopWatch watch;
        timer.start();
        run(trimmed(QUrl::fromLocalFile(source), QUrl::fromLocalFile(work.filePath(QStringLiteral("ours.mp4")))));
        ours = timer.elapsed() / 1000.0;
        longest = watch.longestMilliseconds();
        busy = watch.longestBusyMilliseconds();
    }
    std::printf("  %-44s %6.1f s  %5.2f× real time\n", "Stillwick", ours, 180 / ours);
    std::printf("  %-44s %6.1f ms between two turns of the event loop (%.1f ms of it running code)\n",
                "  main thread, longest", longest, busy);
    const media::MovieWriter::EncoderOptions encoder = media::MovieWriter::encoderOptions(media::VideoEncoding::h264);
    QProcess ffmpeg;
    timer.restart();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-ss"),
                  QStringLiteral("60"), QStringLiteral("-to"), QStringLiteral("240"), QStringLiteral("-i"), source,
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QLatin1String(encoder.preset), QStringLiteral("-crf"), QString::number(encoder.crf),
                  QStringLiteral("-c:a"), QStringLiteral("aac"), work.filePath(QStringLiteral("ffmpeg.mp4"))});
    ffmpeg.waitForFinished(-1);
    const double theirs = timer.elapsed() / 1000.0;
    std::printf(
        "  %-44s %6.1f s  %5.2f× real time\n\n",
        qPrintable(QStringLiteral("ffmpeg -ss 60 -to 240 -c:v libx264 -preset %1").arg(QLatin1String(encoder.preset))),
        theirs, 180 / theirs);
}

void benchGuide(QTemporaryDir& work)
{
    const QString source = dataFolder() + QStringLiteral("/seventy-seconds-2880x1800.mp4");
    std::printf("A 60-step guide of a 2880x1800 movie:\n");
    if (!ensureMovie(source, QStringLiteral("2880x1800"), 70))
        return;
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(1440, 900);
    for (int i = 0; i < 75; ++i)
        telemetry.clicks.push_back({0.5 + i * 0.9, 0.1 + (i % 8) * 0.1, 0.15 + (i % 7) * 0.1});
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<QUrl> writing = GuideExporter::exportGuide(
        QUrl::fromLocalFile(source), telemetry, QUrl::fromLocalFile(work.filePath(QStringLiteral("Guide.md"))));
    run(std::move(writing));
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("  %-44s %6.1f s  (%zu pictures)\n\n", "Stillwick", seconds,
                size_t(QDir(work.filePath(QStringLiteral("Guide steps"))).entryList(QDir::Files).size()));
}

void benchOpening()
{
    const QString source = dataFolder() + QStringLiteral("/five-minutes-1080p30.mp4");
    std::printf("Opening a video window of a 1080p30 movie until its first picture shows:\n");
    if (!QFileInfo::exists(source))
        return;
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        VideoWindowController controller({});
        Capture capture;
        capture.kind = Capture::Kind::recording;
        capture.fileURL = QUrl::fromLocalFile(source);
        QElapsedTimer timer;
        timer.start();
        controller.show(capture);
        const auto video = controller.openVideoFor(capture.fileURL);
        runUntil([&] { return !video || !video->playerView->playback().currentFrame().isNull(); },
                 std::chrono::seconds(5));
        // The picture is painted by the next paint of the window.
        video->window->repaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
        video->window->close();
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-44s median %5.0f ms  (best %.0f, worst %.0f of %zu)\n", "Stillwick", times[times.size() / 2],
                times.front(), times.back(), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir work;
    const QStringList only = app.arguments().mid(1);
    auto wanted = [&](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    if (wanted("trim"))
        benchTrim(work);
    if (wanted("guide"))
        benchGuide(work);
    if (wanted("open"))
        benchOpening();
    return 0;
}
