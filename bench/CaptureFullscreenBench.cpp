// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of a full-screen screenshot, as a user meets it: from the
// stillwick://capture/fullscreen request reaching the running app over the
// session bus to the finished PNG in the save folder, on a 3840×2160
// display, beside scrot and maim writing a PNG of the same screen (each a
// whole process, as users run them). The screen shows a busy desktop-like
// picture so that encoding has real work. Prints each median and our time
// as a share of theirs.
//
// After each capture the app reads the screenshot's text for the history's
// search in the background; the next round starts only once the app is idle
// again, and the CPU time the app spent after the file was written (that
// reading, the thumbnail, the clipboard) is printed apart. Then the app's
// resident memory, idle after its start and a minute after the last of the
// 20 captures, beside Flameshot's daemon idle in the same session when it is
// installed.
// Run inside `scripts/test-session --monitors 3840x2160`.
#include "automation/ApplicationService.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"
#include "history/SearchIndex.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace stillwick;

namespace {

// `CaptureFullscreenBench N` takes N captures instead (at least three).
int rounds = 18;
constexpr int warmUps = 2;
// How long after the last capture the resident memory is read.
constexpr int memoryDelaySeconds = 60;

// Windows, text and photographs' worth of colour, the same on every run.
QImage desktopPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(20260307);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(38, 70, 120));
    wallpaper.setColorAt(0.6, QColor(110, 60, 140));
    wallpaper.setColorAt(1, QColor(230, 120, 90));
    painter.fillRect(image.rect(), wallpaper);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    const QString line = QStringLiteral("capture the window and save it to the folder, then copy the pixels");
    for (int w = 0; w < 6; ++w) {
        const QRect frame(120 + (w % 3) * 1240, 140 + (w / 3) * 1000, 1160, 920);
        painter.setPen(Qt::NoPen);
        painter.setBrush(w % 2 ? QColor(30, 31, 36) : QColor(250, 250, 252));
        painter.drawRoundedRect(frame, 12, 12);
        painter.setPen(w % 2 ? QColor(210, 210, 220) : QColor(40, 40, 45));
        for (int y = frame.top() + 80; y < frame.bottom() - 30; y += 34)
            painter.drawText(QPoint(frame.left() + 30 + int(random.bounded(120)), y),
                             line.left(20 + int(random.bounded(45))));
        // A photograph: noisy colour.
        const QRect photo(frame.right() - 420, frame.top() + 120, 380, 260);
        for (int y = photo.top(); y < photo.bottom(); y += 4) {
            for (int x = photo.left(); x < photo.right(); x += 4)
                painter.fillRect(QRect(x, y, 4, 4), QColor::fromHsv(int(random.bounded(360)), 120, 200));
        }
    }
    return image;
}

class Desktop : public QWidget {
public:
    explicit Desktop(QScreen* screen) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        m_picture = desktopPicture(screen->geometry().size() * screen->devicePixelRatio());
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), m_picture);
    }

private:
    QImage m_picture;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

QStringList finishedCaptures(const QString& folder)
{
    // Hidden names are files still being written.
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::NoDotAndDotDot);
}

// Milliseconds of one whole run of a program.
double timeProgram(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(program, arguments);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (status != 0) {
        std::fprintf(stderr, "%s failed (%d)\n", qPrintable(program), status);
        std::exit(1);
    }
    return elapsed;
}

// CPU seconds a process has used so far (all its threads).
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": utime and stime are the 14th and 15th fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Resident memory in megabytes, whole and in its parts: the heap and other
// private memory, pages of files (mostly the libraries' code) and shared
// memory (the X server's images).
struct Resident {
    double total = 0;
    double anonymous = 0;
    double files = 0;
    double shared = 0;
};

Resident resident(qint64 pid)
{
    Resident result;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const double megabytes = line.mid(colon + 1).trimmed().split(' ').first().toDouble() / 1024.0;
        const QByteArray name = line.left(colon);
        if (name == "VmRSS")
            result.total = megabytes;
        else if (name == "RssAnon")
            result.anonymous = megabytes;
        else if (name == "RssFile")
            result.files = megabytes;
        else if (name == "RssShmem")
            result.shared = megabytes;
    }
    return result;
}

double residentMegabytes(qint64 pid)
{
    return resident(pid).total;
}

void printResident(const char* label, const Resident& memory, const char* target)
{
    std::printf("  %s: %.1f MB (heap and private %.1f, files %.1f, shared %.1f; target < %s)\n", label, memory.total,
                memory.anonymous, memory.files, memory.shared, target);
}

// Waits until the process has used next to no CPU for a second; false when
// it is still busy after `limit` milliseconds.
bool waitUntilIdle(qint64 pid, int limit)
{
    QElapsedTimer timer;
    timer.start();
    int quiet = 0;
    double last = cpuSeconds(pid);
    while (timer.elapsed() < limit) {
        settle(250);
        const double now = cpuSeconds(pid);
        quiet = now - last <= 0.011 ? quiet + 1 : 0;
        last = now;
        if (quiet >= 4)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        rounds = std::max(1, QByteArray(argv[1]).toInt() - warmUps);
    QScreen* screen = nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (candidate->geometry().size() * candidate->devicePixelRatio() == QSize(3840, 2160))
            screen = candidate;
    }
    if (!screen || screen != QGuiApplication::primaryScreen()) {
        std::fprintf(stderr,
                     "CaptureFullscreenBench needs a primary 3840x2160 display: run it inside "
                     "scripts/test-session --monitors 3840x2160\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
        std::fprintf(stderr, "CaptureFullscreenBench needs a session bus without a running Stillwick\n");
        return 1;
    }

    Desktop desktop(screen);
    desktop.show();
    QCursor::setPos(screen->geometry().center());
    settle(500);

    QTemporaryDir work(Folders::temporary() + QStringLiteral("/fullscreen-bench-XXXXXX"));
    const QString ours = work.path() + QStringLiteral("/stillwick");
    QDir().mkpath(ours);
    UserDefaults::standard().setString(SettingsKey::saveDirectory, ours);
    UserDefaults::standard().setBool(SettingsKey::fullscreenAllDisplays, false);
    UserDefaults::standard().setString(SettingsKey::imageFormat, QStringLiteral("png"));

    QProcess stillwick;
    stillwick.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The app is built beside the bench folder.
    stillwick.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../stillwick-app"), {});
    QElapsedTimer waiting;
    waiting.start();
    while (!bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
        if (waiting.elapsed() > 15000) {
            std::fprintf(stderr, "stillwick-app did not start\n");
            return 1;
        }
        settle(20);
    }
    settle(500);

    auto request = [&] {
        QDBusMessage open =
            QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                           ApplicationService::interfaceName(), QStringLiteral("Open"));
        open << QStringList{QStringLiteral("stillwick://capture/fullscreen")} << QVariantMap();
        bus.asyncCall(open);
    };
    const qint64 pid = stillwick.processId();
    waitUntilIdle(pid, 60000);
    const Resident atStart = resident(pid);
    // The app's own index, read beside it.
    SearchIndex index(SearchIndex::defaultPath());
    std::vector<double> stillwickTimes;
    std::vector<double> afterCaptureCpu;
    std::vector<double> afterCaptureWall;
    for (int i = 0; i < warmUps + rounds; ++i) {
        const qsizetype before = finishedCaptures(ours).size();
        QElapsedTimer timer;
        timer.start();
        request();
        while (finishedCaptures(ours).size() == before) {
            if (timer.elapsed() > 10000) {
                std::fprintf(stderr, "no screenshot arrived\n");
                return 1;
            }
            QThread::usleep(200);
        }
        const double elapsed = timer.nsecsElapsed() / 1e6;
        const double cpuAtFile = cpuSeconds(pid);
        QElapsedTimer idle;
        idle.start();
        // The next capture starts once the app has read this one's text into
        // the search index (and shown its thumbnail, filled the clipboard)
        // and is idle again.
        const QString file = ours + QLatin1Char('/') + finishedCaptures(ours).last();
        const QDateTime modified = QFileInfo(file).lastModified();
        while (index.needsIndexing(file, modified).result()) {
            if (idle.elapsed() > 600000) {
                std::fprintf(stderr, "the app had not read a capture ten minutes later\n");
                return 1;
            }
            settle(250);
        }
        if (!waitUntilIdle(pid, 180000)) {
            std::fprintf(stderr, "the app was still busy three minutes after a capture\n");
            return 1;
        }
        if (i >= warmUps) {
            stillwickTimes.push_back(elapsed);
            afterCaptureCpu.push_back(cpuSeconds(pid) - cpuAtFile);
            // The second of quiet that tells idle apart is not work.
            afterCaptureWall.push_back(double(idle.elapsed()) / 1000.0 - 1.0);
            std::fprintf(stderr, "capture %d: %.0f ms, then %.2f CPU-s until idle\n", i + 1, elapsed,
                         afterCaptureCpu.back());
        }
    }
    std::printf("Waiting %d s after the last of %d captures...\n", memoryDelaySeconds, warmUps + rounds);
    std::fflush(stdout);
    settle(memoryDelaySeconds * 1000);
    const Resident afterCaptures = resident(pid);
    std::fprintf(stderr, "resident memory %d s after the last capture: %.1f MB\n", memoryDelaySeconds,
                 afterCaptures.total);
    stillwick.terminate();
    stillwick.waitForFinished(5000);

    const QString scrotFile = work.path() + QStringLiteral("/scrot.png");
    const QString maimFile = work.path() + QStringLiteral("/maim.png");
    std::vector<double> scrotTimes;
    std::vector<double> maimTimes;
    for (int i = 0; i < warmUps + rounds; ++i) {
        const double scrot = timeProgram(QStringLiteral("scrot"), {QStringLiteral("-o"), scrotFile});
        const double maim = timeProgram(QStringLiteral("maim"), {maimFile});
        if (i >= warmUps) {
            scrotTimes.push_back(scrot);
            maimTimes.push_back(maim);
        }
    }
    const QImage check(scrotFile);
    if (check.size() != QSize(3840, 2160)) {
        std::fprintf(stderr, "scrot wrote %dx%d, not the 3840x2160 screen\n", check.width(), check.height());
        return 1;
    }

    const QStringList ourFiles = finishedCaptures(ours);
    const QImage ourLast(ours + QLatin1Char('/') + ourFiles.last());
    if (ourLast.size() != QSize(3840, 2160)) {
        std::fprintf(stderr, "stillwick wrote %dx%d, not the 3840x2160 screen\n", ourLast.width(), ourLast.height());
        return 1;
    }

    const double stillwickMedian = median(stillwickTimes);
    const double scrotMedian = median(scrotTimes);
    const double maimMedian = median(maimTimes);
    std::printf("Full-screen PNG of 3840x2160, median of %d runs:\n", rounds);
    std::printf("  stillwick (request to finished file): %7.1f ms\n", stillwickMedian);
    std::printf("  scrot (whole process):                %7.1f ms\n", scrotMedian);
    std::printf("  maim (whole process):                 %7.1f ms\n", maimMedian);
    std::printf("  files: stillwick %lld KB, scrot %lld KB, maim %lld KB\n",
                QFileInfo(ours + QLatin1Char('/') + ourFiles.last()).size() / 1024, QFileInfo(scrotFile).size() / 1024,
                QFileInfo(maimFile).size() / 1024);
    std::printf("  stillwick / scrot = %.3f (target at most 0.25)\n", stillwickMedian / scrotMedian);
    std::printf("  stillwick / maim  = %.3f\n", stillwickMedian / maimMedian);
    std::printf("After each capture, until the app was idle again (reading the text for search, thumbnail, "
                "clipboard), median of %d:\n",
                rounds);
    std::printf("  CPU time %.2f s (max %.2f s), wall time %.1f s\n", median(afterCaptureCpu),
                *std::max_element(afterCaptureCpu.begin(), afterCaptureCpu.end()), median(afterCaptureWall));
    std::printf("Resident memory of stillwick-app:\n");
    printResident("idle after start", atStart, "80 MB");
    const QByteArray afterLabel =
        QStringLiteral("%1 s after the last of %2 captures").arg(memoryDelaySeconds).arg(warmUps + rounds).toUtf8();
    printResident(afterLabel.constData(), afterCaptures, "100 MB");
    const QString flameshot = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
    if (flameshot.isEmpty()) {
        std::printf("  Flameshot: not installed\n");
    } else {
        QProcess daemon;
        daemon.start(flameshot, {});
        settle(10000);
        std::printf("  Flameshot's daemon, idle: %.1f MB\n", residentMegabytes(daemon.processId()));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    return 0;
}
