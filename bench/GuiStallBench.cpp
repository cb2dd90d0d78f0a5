// SPDX-License-Identifier: GPL-3.0-or-later
// The app's main thread under three heavy jobs, as a user meets them: how
// long at most it leaves a call on the session bus unanswered (the bus's
// calls wait in the same queue as the tray, the hot keys and every window's
// events) during
//   - a full-screen capture of a 7680×4320 display with the check for
//     sensitive information on, until the check has had time to finish;
//   - opening a project package whose base image is 16384×16384, until its
//     editor is open and drawn;
//   - opening a 3840×2160 picture handed to the app, until its editor is
//     open and drawn, and pasting such a picture from the clipboard into
//     that editor.
// The running app is the built stillwick-app; the calls are made one after
// the other, each as soon as the one before is answered. Target: under
// 50 ms each. Run inside `scripts/test-session --monitors 7680x4320`;
// arguments "capture", "project" or "paste" run only those.
#include "annotation/ProjectFile.h"
#include "automation/ApplicationService.h"
#include "foundation/Folders.h"
#include "foundation/UserDefaults.h"
#include "foundation/preferences/SettingsKeys.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace stillwick;

namespace {

constexpr double kTargetMs = 50;
constexpr int kRounds = 3;

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool settleUntil(const std::function<bool()>& condition, int limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit)
            return false;
        settle(5);
    }
    return true;
}

QDBusMessage applicationCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(ApplicationService::serviceName(), ApplicationService::objectPath(),
                                       ApplicationService::interfaceName(), method);
    message.setArguments(arguments);
    return message;
}

// Calls the app over and over from a thread of its own, on a bus
// connection of its own, each call as soon as the last is answered, and
// keeps the longest wait: the app answers from its main thread, so a wait is
// how long that thread was busy with something else. Nothing this program
// does on its own main thread (writing the project, serving the clipboard)
// counts.
class Pinger {
public:
    Pinger() : m_thread([this] { run(); }) {}
    ~Pinger()
    {
        m_running = false;
        m_thread.join();
    }
    // Starts a new measurement: a call sent before it does not count.
    void reset()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
        m_longest = 0;
        m_count = 0;
    }
    double longest() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_longest;
    }
    int count() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    void run()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("pinger"));
        // No such action: the app answers it with an error, doing nothing.
        const QDBusMessage ping =
            applicationCall(QStringLiteral("ActivateAction"),
                            {QStringLiteral("no-such-action"), QVariant::fromValue(QVariantList()), QVariantMap()});
        while (m_running) {
            quint64 generation = 0;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                generation = m_generation;
            }
            QElapsedTimer clock;
            clock.start();
            bus.call(ping, QDBus::Block, 120000);
            const double waited = double(clock.nsecsElapsed()) / 1e6;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (generation == m_generation) {
                    m_longest = std::max(m_longest, waited);
                    ++m_count;
                }
            }
            QThread::msleep(1);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("pinger"));
    }

    mutable std::mutex m_mutex;
    quint64 m_generation = 0;
    double m_longest = 0;
    int m_count = 0;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// A busy desktop: windows of text, with addresses and numbers the check
// for sensitive information finds, and photographs' worth of colour.
QImage desktopPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(20260307);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(38, 70, 120));
    wallpaper.setColorAt(1, QColor(230, 120, 90));
    painter.fillRect(image.rect(), wallpaper);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    painter.setFont(font);
    const QStringList lines = {
        QStringLiteral("Send the invoice to jane.doe@example.com before Friday"),
        QStringLiteral("Call +1 415 555 0134 about the delivery of the parts"),
        QStringLiteral("The server at 192.168.20.14 answers again since noon"),
        QStringLiteral("Card 4111 1111 1111 1111 expires next month, renew it"),
    };
    for (int w = 0; w < 8; ++w) {
        const QRect frame(160 + (w % 4) * 1860, 200 + (w / 4) * 2000, 1700, 1800);
        painter.fillRect(frame, w % 2 ? QColor(30, 31, 36) : QColor(250, 250, 252));
        painter.setPen(w % 2 ? QColor(210, 210, 220) : QColor(40, 40, 45));
        for (int y = frame.top() + 80, n = 0; y < frame.bottom() - 300; y += 40, ++n)
            painter.drawText(QPoint(frame.left() + 40, y), lines[(n + w) % lines.size()]);
        const QRect photo(frame.left() + 40, frame.bottom() - 280, 600, 240);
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

void report(const char* what, const std::vector<double>& stalls)
{
    std::vector<double> sorted = stalls;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("%-58s longest stall median %8.1f ms, worst %8.1f ms  target < %g ms  %s\n", what, median,
                sorted.back(), kTargetMs, sorted.back() < kTargetMs ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList asked = QCoreApplication::arguments().mid(1);
    const auto wanted = [&asked](const char* part) { return asked.isEmpty() || asked.contains(QLatin1String(part)); };
    QScreen* screen = nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (candidate->geometry().size() * candidate->devicePixelRatio() == QSize(7680, 4320))
            screen = candidate;
    }
    if (!screen || screen != QGuiApplication::primaryScreen()) {
        std::fprintf(stderr,
                     "GuiStallBench needs a primary 7680x4320 display: run it inside "
                     "scripts/test-session --monitors 7680x4320\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(ApplicationService::serviceName())) {
        std::fprintf(stderr, "GuiStallBench needs a session bus without a running Stillwick\n");
        return 1;
    }

    Desktop desktop(screen);
    desktop.show();
    settle(500);

    QTemporaryDir work(Folders::temporary() + QStringLiteral("/stall-bench-XXXXXX"));
    const QString captures = work.path() + QStringLiteral("/captures");
    QDir().mkpath(captures);
    UserDefaults::standard().setString(SettingsKey::saveDirectory, captures);
    UserDefaults::standard().setString(SettingsKey::imageFormat, QStringLiteral("png"));
    UserDefaults::standard().setBool(SettingsKey::fullscreenAllDisplays, false);
    UserDefaults::standard().setBool(SettingsKey::checkCapturesForSensitiveInfo, true);
    UserDefaults::standard().setBool(SettingsKey::didCompleteOnboarding, true);

    QProcess stillwick;
    QString log;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    stillwick.setProcessEnvironment(environment);
    QObject::connect(&stillwick, &QProcess::readyReadStandardError,
                     [&] { log += QString::fromUtf8(stillwick.readAllStandardError()); });
    // The app is built beside the bench folder.
    stillwick.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../stillwick-app"), {});
    if (!settleUntil([&] { return bus.interface()->isServiceRegistered(ApplicationService::serviceName()); }, 15000)) {
        std::fprintf(stderr, "stillwick-app did not start\n");
        return 1;
    }
    settle(2000);
    Pinger pinger;
    const auto open = [&](const QString& uri) {
        bus.asyncCall(applicationCall(QStringLiteral("Open"), {QStringList{uri}, QVariantMap()}));
    };

    if (wanted("capture")) {
        // 1. The 8K capture, with the check on; its thumbnail and the check
        // run after the file is written.
        std::vector<double> captureStalls;
        for (int round = 0; round < kRounds; ++round) {
            const qsizetype before = QDir(captures).entryList({QStringLiteral("*.png")}, QDir::Files).size();
            pinger.reset();
            open(QStringLiteral("stillwick://capture/fullscreen"));
            if (!settleUntil(
                    [&] { return QDir(captures).entryList({QStringLiteral("*.png")}, QDir::Files).size() > before; },
                    30000)) {
                std::fprintf(stderr, "no capture arrived\n%s", qPrintable(log));
                return 1;
            }
            settle(15000);
            captureStalls.push_back(pinger.longest());
            std::fprintf(stderr, "capture %d: longest stall %.1f ms over %d calls\n", round + 1, pinger.longest(),
                         pinger.count());
        }
        report("7680x4320 full-screen capture, sensitive-info check on", captureStalls);
    }

    if (wanted("project")) {
        // 2. A project whose base image is 16384 × 16384, opened as a file
        // handed to the app.
        const QString project = work.path() + QStringLiteral("/Large.stillwick");
        {
            ProjectFile::Contents contents;
            contents.image = QImage(16384, 16384, QImage::Format_RGB32);
            QPainter painter(&contents.image);
            QLinearGradient gradient(0, 0, 16384, 16384);
            gradient.setColorAt(0, QColor(235, 238, 243));
            gradient.setColorAt(1, QColor(190, 205, 230));
            painter.fillRect(contents.image.rect(), gradient);
            painter.end();
            contents.annotations = {
                Annotation(Annotation::Arrow{{1000, 1000}, {9000, 7000}}, AnnotationColors::red, 40)};
            ProjectFile::write(contents, QUrl::fromLocalFile(project));
        }
        std::vector<double> projectStalls;
        for (int round = 0; round < kRounds; ++round) {
            // A copy each time: a file already open is only brought forward.
            const QString copy = work.path() + QStringLiteral("/Large %1.stillwick").arg(round + 1);
            QDir().mkpath(copy + QStringLiteral("/assets"));
            for (const QString& name : QDir(project).entryList(QDir::Files))
                QFile::copy(project + QLatin1Char('/') + name, copy + QLatin1Char('/') + name);
            const QString opened = QStringLiteral("Opened ") + copy;
            pinger.reset();
            open(QUrl::fromLocalFile(copy).toString());
            if (!settleUntil([&] { return log.contains(opened); }, 120000)) {
                std::fprintf(stderr, "the project did not open\n%s", qPrintable(log));
                return 1;
            }
            settle(5000);
            projectStalls.push_back(pinger.longest());
            std::fprintf(stderr, "project %d: longest stall %.1f ms over %d calls\n", round + 1, pinger.longest(),
                         pinger.count());
        }
        report("opening a project with a 16384x16384 base image", projectStalls);
    }

    if (wanted("paste")) {
        // 3. A 4K picture on the clipboard (this program owns it, as another
        // program would) pasted into an editor showing a 4K capture.
        const QImage picture = desktopPicture(QSize(3840, 2160));
        QByteArray pictureBytes;
        {
            QBuffer buffer(&pictureBytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        std::vector<double> openStalls;
        std::vector<double> pasteStalls;
        for (int round = 0; round < kRounds; ++round) {
            const QString name = QStringLiteral("Paste target %1").arg(round + 1);
            const QString target = work.path() + QLatin1Char('/') + name + QStringLiteral(".png");
            picture.save(target);
            const QString opened = QStringLiteral("Opened ") + target;
            pinger.reset();
            open(QUrl::fromLocalFile(target).toString());
            if (!settleUntil([&] { return log.contains(opened); }, 30000)) {
                std::fprintf(stderr, "the picture did not open\n%s", qPrintable(log));
                return 1;
            }
            settle(2000);
            openStalls.push_back(pinger.longest());
            std::fprintf(stderr, "picture %d: longest stall %.1f ms over %d calls\n", round + 1, pinger.longest(),
                         pinger.count());
            // Offered as PNG bytes made beforehand, as a program that
            // copies a picture does: what is measured is the app's paste,
            // not this program encoding the picture while it is asked.
            auto* offered = new QMimeData;
            offered->setData(QStringLiteral("image/png"), pictureBytes);
            QGuiApplication::clipboard()->setMimeData(offered);
            settle(200);
            const qsizetype pasted = log.count(QStringLiteral("Pasted a picture"));
            pinger.reset();
            QProcess::startDetached(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                     QLatin1Char('^') + name + QLatin1Char('$'), QStringLiteral("windowactivate"),
                                     QStringLiteral("--sync"), QStringLiteral("key"),
                                     QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+v")});
            if (!settleUntil([&] { return log.count(QStringLiteral("Pasted a picture")) > pasted; }, 30000)) {
                std::fprintf(stderr, "nothing was pasted\n%s", qPrintable(log));
                return 1;
            }
            settle(3000);
            pasteStalls.push_back(pinger.longest());
            std::fprintf(stderr, "paste %d: longest stall %.1f ms over %d calls\n", round + 1, pinger.longest(),
                         pinger.count());
        }
        report("opening a 3840x2160 picture in an editor", openStalls);
        report("pasting a 3840x2160 picture into an editor", pasteStalls);
    }

    // Its editors hold changes: it would ask before quitting.
    stillwick.kill();
    stillwick.waitForFinished(10000);
    return 0;
}
