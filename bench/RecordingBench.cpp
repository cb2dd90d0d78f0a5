// SPDX-License-Identifier: GPL-3.0-or-later
// Screen recording and its finishing work, beside the ffmpeg command lines
// users reach for, in one run:
//   1. grabbing and encoding 600 frames of a 1920×1080 area at 60 fps, as
//      it is and with 3 windows of an application hidden from recordings
//      over it, against `ffmpeg -f x11grab` with the same encoder settings
//      (targets: no dropped frame, under one core for H.264, our CPU time
//      per frame at most ffmpeg's);
//   2. a GIF of a 60 s 1080p30 movie against ffmpeg's palettegen/paletteuse
//      (targets: under 40 s, peak memory under 300 MB);
//   3. composing 60 s of 1080p30 with the smoothed pointer (target: at
//      least real time).
// Run inside scripts/test-session (a 1920×1080 display); `make bench` does.
#include "BenchPaths.h"
#include "capture/CaptureBlocklist.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/RecordingStream.h"
#include "platform/screen/ScreenSource.h"
#include "platform/screen/ScreenSourceLoader.h"
#include "platform/screen/x11/X11ScreenSource.h"
#include "recording/RecordingTelemetry.h"
#include "video/GIFExporter.h"
#include "video/VideoComposer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

using namespace stillwick;
using Clock = std::chrono::steady_clock;

namespace {

// Puts the same screen, then the same movie, through the app's code and through ffmpeg, and prints
// the two sets of figures for comparison without failing on a missed target. The program starts
// itself a second time for the GIF export and reads the result back from that child's output. The
// order of the steps matters: the helper windows must be up before the screen's content is listed
// and stay up until the last recording ends, and the movie written for the GIF is also the input
// for composing. Frame counts come from reading back each finished file, not from what the
// recorder claims.
const QString kHidden = QStringLiteral("local.bench.Hidden");

// User plus system time, with the microseconds brought to seconds. RUSAGE_SELF covers all threads
// of this process. RUSAGE_CHILDREN covers only children that have ended and been waited for, so a
// child still running adds nothing to a difference taken around another one.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// This process's peak memory since the last reset, in megabytes.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // VmHWM is the kernel's high-water mark of resident memory, given in kB, hence the division by
    // 1024. An unreadable file or a missing field yields 0.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024 : 0;
}

// Something like a desktop: panes of text on a plain background, so that
// the encoder meets what screens usually show.
QImage desktopPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(46, 52, 64));
    QPainter painter(&image);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const QStringList words{QStringLiteral("record"), QStringLiteral("screen"), QStringLiteral("frame"),
                            QStringLiteral("window"), QStringLiteral("sound"),  QStringLiteral("pointer")};
    // The fixed seed gives the same text in each run, so the encoders get the same picture and
    // figures from different runs can be compared.
    QRandomGenerator random(7);
    for (int pane = 0; pane < 6; ++pane) {
        // Three columns by two rows with a 20 pixel margin. On 1920x1080, pane 4 is column 1, row
        // 1: it starts at 660,560 and measures 600x500.
        const QRect place((pane % 3) * size.width() / 3 + 20, (pane / 3) * size.height() / 2 + 20,
                          size.width() / 3 - 40, size.height() / 2 - 40);
        painter.fillRect(place, pane % 2 ? QColor(236, 239, 244) : QColor(216, 222, 233));
        painter.setPen(QColor(59, 66, 82));
        for (int y = place.top() + 24; y < place.bottom() - 8; y += 18) {
            QString text;
            for (int w = 0; w < 6; ++w)
                text += words[int(random.bounded(words.size()))] + QLatin1Char(' ');
            painter.drawText(place.left() + 12, y, text);
        }
    }
    return image;
}

// Writes a binary PPM, a short text header followed by bare RGB bytes, and returns the path so
// that the call can stand inside an expression.
QString writePpm(const QImage& picture, const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("P6\n%1 %2\n255\n").arg(picture.width()).arg(picture.height()).toLatin1());
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // Row by row, because QImage pads each scan line to a multiple of four bytes while PPM allows
    // no padding. A picture 5 pixels wide has 15 bytes of colour in a 16 byte line.
    for (int y = 0; y < rgb.height(); ++y)
        file.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return path;
}

// A window of another process, as the tests' helper draws it; it closes
// with the object.
struct HelperWindow {
    explicit HelperWindow(const QStringList& arguments)
    {
        process.start(QStringLiteral(STILLWICK_TEST_WINDOW_PROGRAM), arguments);
        // The helper's first output is taken as the sign that it is up. The wait ends after 10 s
        // at the latest, whether or not anything came.
        process.waitForReadyRead(10000);
    }
    // Asks the helper to quit and kills it if it has not ended within 3 s. The second wait
    // collects a killed process, so that QProcess is not destroyed while its child still runs;
    // after a normal end it returns at once.
    ~HelperWindow()
    {
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    QProcess process;
};

// On the heap because QProcess can be neither copied nor moved, so a vector can hold such windows
// only through pointers.
std::unique_ptr<HelperWindow> showWindow(const QStringList& arguments)
{
    return std::make_unique<HelperWindow>(arguments);
}

// One recording's result: frames found in the finished file, CPU seconds spent, and wall-clock
// seconds including the time to finish the file.
struct Recorded {
    int frames = 0;
    double cpu = 0;
    double seconds = 0;
};

// Records the top left 1920x1080 through the given filter for ten seconds, blocks until the file
// is finished, then counts its frames. The delegate refers to locals of this function, so it must
// not return before the finish has been reported.
Recorded recordOurs(screen::ScreenSource& screen, const screen::ContentFilter& filter, const QString& output)
{
    media::RecordingStream::Configuration configuration;
    configuration.filter = filter;
    configuration.stream.width = 1920;
    configuration.stream.height = 1080;
    configuration.stream.framesPerSecond = 60;
    configuration.stream.showsCursor = false;
    configuration.outputPath = output;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    media::RecordingStream::Delegate delegate;
    // Notifies while still holding the lock: the waiting thread cannot go on, return and destroy
    // the condition variable until this block has released the mutex.
    delegate.outputDidFinish = [&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    };
    delegate.outputDidFail = [](const QString& reason) { std::fprintf(stderr, "failed: %s\n", qPrintable(reason)); };
    std::unique_ptr<media::RecordingStream> stream = media::RecordingStream::make(screen, configuration, delegate);
    // Taken after the stream is made, so that setting it up is not charged to the frames.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    stream->startCapture();
    // 600 frames at 60 a second.
    std::this_thread::sleep_until(stream->startInstant() + std::chrono::milliseconds(10000 - 8));
    // The stop falls between two frames. At 60 a second, frame 599 (counting from 0) is due at
    // 9983.3 ms and frame 600 at 10000 ms; stopping at 9992 ms keeps the first and leaves out the
    // second.
    stream->stopCapture();
    {
        std::unique_lock lock(mutex);
        // The predicate covers a finish reported before this thread starts waiting, as well as
        // spurious wake-ups.
        finished.wait(lock, [&] { return done; });
    }
    Recorded result;
    // Read before the file is opened again, so that decoding it to count the frames does not add
    // to the recording's cost.
    result.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    result.seconds = wall.elapsed() / 1000.0;
    media::MovieReader reader(output);
    while (reader.nextFrame())
        ++result.frames;
    return result;
}

// Records the same area with ffmpeg as a child process, which ends by itself after 600 frames, and
// measures it with the children's CPU time.
Recorded recordWithFfmpeg(const QString& output)
{
    // Encoder, preset and quality come from the app's own writer, so the comparison stays even
    // when those settings change.
    const media::MovieWriter::EncoderOptions options = media::MovieWriter::encoderOptions(media::VideoEncoding::h264);
    const QStringList arguments{QStringLiteral("-y"),
                                QStringLiteral("-loglevel"),
                                QStringLiteral("error"),
                                QStringLiteral("-stats"),
                                QStringLiteral("-f"),
                                QStringLiteral("x11grab"),
                                QStringLiteral("-framerate"),
                                QStringLiteral("60"),
                                QStringLiteral("-video_size"),
                                QStringLiteral("1920x1080"),
                                QStringLiteral("-draw_mouse"),
                                QStringLiteral("0"),
                                QStringLiteral("-i"),
                                qEnvironmentVariable("DISPLAY") + QStringLiteral("+0,0"),
                                QStringLiteral("-frames:v"),
                                QStringLiteral("600"),
                                QStringLiteral("-c:v"),
                                QLatin1String(options.encoder),
                                QStringLiteral("-preset"),
                                QLatin1String(options.preset),
                                QStringLiteral("-crf"),
                                QString::number(options.crf),
                                QStringLiteral("-g"),
                                QStringLiteral("60"),
                                QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"),
                                output};
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg.waitForFinished(120000);
    Recorded result;
    result.seconds = wall.elapsed() / 1000.0;
    // Valid only after the wait above, since a child's time is added once it has ended and been
    // collected. The helper windows are still running here and so are not counted.
    result.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    media::MovieReader reader(output);
    while (reader.nextFrame())
        ++result.frames;
    // x11grab repeats or drops frames to keep its rate; its stats say so.
    const QString stats = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpressionMatch drop = QRegularExpression(QStringLiteral("drop=\\s*(\\d+)")).match(stats);
    if (drop.hasMatch() && drop.captured(1).toInt() > 0)
        std::printf("    (ffmpeg reports %d dropped)\n", drop.captured(1).toInt());
    return result;
}

// CPU time is spread over the frames kept, so dropped frames raise the cost of the rest. For
// example, 3 s of CPU for 600 frames in 10 s prints 5.00 ms a frame and 30% of one core. A file
// without frames is divided by 1 instead of 0.
void printRecording(const char* name, const Recorded& r)
{
    std::printf("  %-44s %4d/600 frames in %5.1f s  %6.2f s CPU  %5.2f ms CPU/frame kept  %4.0f%% of one core\n", name,
                r.frames, r.seconds, r.cpu, r.cpu * 1000 / std::max(1, r.frames), r.cpu / r.seconds * 100);
}

// A 60 s 1080p30 movie of a desktop with a window sliding across it.
void writeDesktopMovie(const QString& path)
{
    const QImage desktop = desktopPicture(QSize(1920, 1080));
    media::MovieWriter::Settings settings;
    settings.size = QSize(1920, 1080);
    settings.timeBaseDenominator = 30;
    settings.framesPerSecond = 30;
    media::MovieWriter writer(path, settings);
    QImage frame(1920, 1080, QImage::Format_RGB32);
    for (int i = 0; i < 1800; ++i) {
        // A fresh copy for each frame; painting on the previous one would leave a trail of old
        // windows.
        frame = desktop.copy();
        QPainter painter(&frame);
        // The window moves 7 pixels a frame and jumps back to x = 100 after 200 frames, as 200 * 7
        // is 1400. Its right edge reaches at most 100 + 1393 + 420 = 1913, inside the picture.
        painter.fillRect(QRect(100 + (i * 7) % 1400, 300 + int(150 * std::sin(i / 40.0)), 420, 300),
                         QColor(60, 130, 220));
        painter.end();
        // The time base is 1/30 s, so the frame number serves as its time: frame 45 belongs at 1.5
        // s, and 1800 frames make 60 s.
        writer.writeVideo(frame, i, 1);
    }
    writer.finish();
}

} // namespace

// `RecordingBench gif MOVIE GIF`: one GIF export in a process of its own,
// so that its peak memory is the export's alone.
int exportGifOnly(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    GIFExporter::exportNow(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])),
                           QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3])), 960, 15);
    // The parent splits this line at the space into seconds and megabytes, so the format and the
    // reading in main must change together, and nothing else may go to standard output.
    std::printf("%.3f %.1f\n", timer.elapsed() / 1000.0, peakMegabytes());
    return 0;
}

int main(int argc, char** argv)
{
    // Decided before the QApplication is made: a process may have only one application object, and
    // the export needs no display.
    if (argc == 4 && std::strcmp(argv[1], "gif") == 0)
        return exportGifOnly(argc, argv);
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "RecordingBench needs an X11 display: run it in scripts/test-session\n");
        return 1;
    }
    QTemporaryDir work(Folders::temporary() + QStringLiteral("/bench-XXXXXX"));
    // Unbuffered, so that each line shows as soon as its step is done, even through a pipe. It has
    // to come before the first output to stdout.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // --- 1. Recording --------------------------------------------------------
    const QString picture = writePpm(desktopPicture(QSize(1920, 1080)), work.filePath(QStringLiteral("desktop.ppm")));
    const auto scene = showWindow({QStringLiteral("--x=0"), QStringLiteral("--y=0"),
                                   QStringLiteral("--image=") + picture, QStringLiteral("--animate")});
    std::vector<std::unique_ptr<HelperWindow>> hidden;
    // The windows start at x = 200, 700 and 1200 and are 600 wide, so neighbours overlap by 100
    // pixels, and all lie inside the display. They share the application id that is put on the
    // blocklist below.
    for (int i = 0; i < 3; ++i)
        hidden.push_back(
            showWindow({QStringLiteral("--x=%1").arg(200 + i * 500), QStringLiteral("--y=%1").arg(200 + i * 150),
                        QStringLiteral("--width=600"), QStringLiteral("--height=400"), QStringLiteral("--color=ff0000"),
                        QStringLiteral("--gtk-app-id=") + kHidden}));
    QThread::msleep(500);
    UserDefaults::standard().setStringArray(SettingsKey::blocklistBundleIDs, {kHidden});

    const std::unique_ptr<screen::ScreenSource> loaded = screen::loadScreenSource();
    // A plain pointer into what `loaded` owns. It is null when nothing was loaded or the source is
    // of another kind.
    auto* source = dynamic_cast<screen::x11::X11ScreenSource*>(loaded.get());
    if (!source) {
        std::fprintf(stderr, "RecordingBench needs an X11 display\n");
        return 1;
    }
    const screen::ShareableContent content = source->content(false, false);
    if (content.displays.empty() || content.displays.front().nativeFrame.size() != QSize(1920, 1080)) {
        std::fprintf(stderr, "RecordingBench needs a 1920x1080 display\n");
        return 1;
    }
    const screen::ShareableDisplay display = content.displays.front();
    const std::vector<screen::RunningApplication> excluded = CaptureBlocklist::excludedApplications(
        content, false, UserDefaults::standard(), int(QCoreApplication::applicationPid()));

    std::printf("Recording 600 frames of 1920x1080 at 60 fps, H.264 %s crf %d:\n",
                media::MovieWriter::encoderOptions(media::VideoEncoding::h264).preset,
                media::MovieWriter::encoderOptions(media::VideoEncoding::h264).crf);
    // The filter excludes no window, so the three helpers are in the picture, as they are for
    // ffmpeg; these two runs record the same content.
    const Recorded plain = recordOurs(
        *source, screen::ContentFilter::display(display, [](const screen::ShareableWindow&) { return false; }),
        work.filePath(QStringLiteral("plain.mp4")));
    printRecording("Stillwick, as the screen shows", plain);
    const Recorded filtered =
        recordOurs(*source, CaptureBlocklist::contentFilter(display, excluded, false, {}, UserDefaults::standard()),
                   work.filePath(QStringLiteral("filtered.mp4")));
    printRecording("Stillwick, 3 hidden windows composed out", filtered);
    const Recorded ffmpeg = recordWithFfmpeg(work.filePath(QStringLiteral("ffmpeg.mp4")));
    printRecording("ffmpeg -f x11grab (hidden windows show)", ffmpeg);
    auto perFrame = [](const Recorded& r) { return r.cpu / std::max(1, r.frames); };
    // Below 1 means that a frame costs us less CPU than it costs ffmpeg.
    std::printf("  our CPU per frame kept / ffmpeg's: %.2f (as the screen shows), %.2f (composed)\n\n",
                perFrame(plain) / perFrame(ffmpeg), perFrame(filtered) / perFrame(ffmpeg));
    hidden.clear();

    // --- 2. GIF --------------------------------------------------------------
    const QString movie = work.filePath(QStringLiteral("desktop.mp4"));
    writeDesktopMovie(movie);
    std::printf("GIF of a 60 s 1080p30 movie, 960 px wide at 15 fps:\n");
    const QString ours = work.filePath(QStringLiteral("ours.gif"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("gif"), movie, ours});
    child.waitForFinished(600000);
    // value() gives an empty string for a missing part, which converts to 0, so a child that
    // printed nothing shows up as zeros.
    const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
    std::printf("  %-44s %6.1f s  peak %5.0f MB  %6.1f MB file\n", "Stillwick (its own process)",
                figures.value(0).toDouble(), figures.value(1).toDouble(), QFile(ours).size() / 1e6);
    // GNU time reports the command's own peak memory.
    const QString theirs = work.filePath(QStringLiteral("ffmpeg.gif"));
    QProcess palette;
    // %e is the elapsed time in seconds and %M the peak resident memory in kB. The filter splits
    // the scaled frames because palettegen has to see them all before paletteuse can colour them.
    palette.start(QStringLiteral("/usr/bin/time"),
                  {QStringLiteral("-f"), QStringLiteral("TIME %e %M"), QStringLiteral("ffmpeg"), QStringLiteral("-y"),
                   QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), movie,
                   QStringLiteral("-vf"),
                   QStringLiteral("fps=15,scale=960:-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse"),
                   QStringLiteral("-loop"), QStringLiteral("0"), theirs});
    palette.waitForFinished(600000);
    // time writes to standard error, which ffmpeg's messages share; the TIME mark finds its line
    // among them.
    const QRegularExpressionMatch measured = QRegularExpression(QStringLiteral("TIME ([0-9.]+) ([0-9]+)"))
                                                 .match(QString::fromLatin1(palette.readAllStandardError()));
    std::printf("  %-44s %6.1f s  peak %5.0f MB  %6.1f MB file\n\n", "ffmpeg palettegen/paletteuse",
                measured.captured(1).toDouble(), measured.captured(2).toDouble() / 1024, QFile(theirs).size() / 1e6);

    QElapsedTimer timer;
    // --- 3. Composing --------------------------------------------------------
    RecordingTelemetry telemetry;
    telemetry.areaSize = QSizeF(1920, 1080);
    telemetry.pointerRecordedSeparately = true;
    // 3600 samples, 60 a second for the movie's 60 s, on a smooth curve that stays within 0.1 to
    // 0.9 across and 0.2 to 0.8 down. Sample 90 has time 1.5 s and x = 0.5 + 0.4 * sin(1), about
    // 0.84.
    for (int i = 0; i < 60 * 60; ++i)
        telemetry.pointerSamples.push_back({i / 60.0, 0.5 + 0.4 * std::sin(i / 90.0), 0.5 + 0.3 * std::cos(i / 70.0)});
    QImage arrow(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the arrow is drawn.
    arrow.fill(Qt::transparent);
    // The unnamed painter ends with this statement, so the drawing is complete before the image is
    // handed on.
    QPainter(&arrow).fillRect(QRect(0, 0, 40, 70), Qt::white);
    const VideoExportOptions options = VideoExportOptions::smoothedPointer(ImageAsset::make(arrow), {}, QSizeF(24, 24));
    timer.start();
    VideoComposer::composeNow(QUrl::fromLocalFile(movie), telemetry, options,
                              QUrl::fromLocalFile(work.filePath(QStringLiteral("smooth.mp4"))));
    const double composeSeconds = timer.elapsed() / 1000.0;
    // Movie length over time spent: 40 s of work gives 1.50, and anything above 1 is faster than
    // real time.
    std::printf("Composing 60 s of 1080p30 with the smoothed pointer:\n  %-44s %6.1f s  %.2f× real time\n", "Stillwick",
                composeSeconds, 60.0 / composeSeconds);
    return 0;
}
