// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM while an editor of the built app holds unsaved annotations, as a
// session that ends sends it: nobody is there to answer the close question,
// so the app asks nothing, keeps the annotations where the editor finds them
// again (a picture's in its sidecar project, the picture left as it was; a
// project's in the project) and is gone within the quit's bound. The same
// with Save As's dialog open, and with a second SIGTERM on the first's heels.
#include "annotation/Annotation.h"
#include "annotation/ProjectFile.h"
#include "annotation/SidecarProjects.h"
#include "app/OrderlyQuit.h"
#include "foundation/Error.h"
#include "platform/imageio/PngEncoder.h"
#include "support/AppProcess.h"
#include "support/RunningApp.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/X11Input.h"
#include "support/X11Windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <optional>

using namespace stillwick;
using namespace std::chrono_literals;

namespace {

// The shown window of that exact title, once there is one.
std::optional<std::uint32_t> windowNamed(const QString& title)
{
    std::optional<std::uint32_t> found;
    test::waitUntil(
        [&] {
            const std::optional<QString> ids =
                test::toolOutput(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
            if (!ids || ids->trimmed().isEmpty())
                return false;
            found = ids->trimmed().split(QLatin1Char('\n')).front().toUInt();
            return true;
        },
        20s);
    return found;
}

// The annotations kept for the file: a project's own, a picture's sidecar's
// (when it was made for the picture as it is now).
std::optional<QList<Annotation>> keptAnnotations(const QString& path, bool project)
{
    const QUrl url = QUrl::fromLocalFile(path);
    if (project) {
        try {
            return ProjectFile::read(url).annotations;
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    const std::optional<ProjectFile::Contents> sidecar = ProjectFile::restoreSidecar(url, SidecarProjects::folder());
    if (!sidecar)
        return std::nullopt;
    return sidecar->annotations;
}

// Draws an arrow across the middle of the editor of `path`, titled `title`,
// once the editor (not the window that shows the reading) is there, and
// waits until it shows on screen.
void drawArrowIn(test::RunningApp& running, const QString& path, const QString& title)
{
    ASSERT_TRUE(running.waitForLog(QStringLiteral("Opened ") + path, 60s))
        << "no editor for " << path.toStdString() << ": " << running.log().toStdString();
    const std::optional<std::uint32_t> window = windowNamed(title);
    ASSERT_TRUE(window) << "no editor window: " << running.log().toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        return test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)})
            == 0;
    }));
    const test::X11Windows x11;
    const std::optional<QRect> frame = x11.rootGeometry(*window);
    ASSERT_TRUE(frame);
    // The editor opens with the arrow tool. What the window shows before
    // the drag, once it has drawn the picture and shows it unchanged.
    QImage unmarked;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QImage now = test::grabScreen(*frame);
            const bool settled = !now.isNull() && now == unmarked;
            unmarked = now;
            return settled;
        },
        30s))
        << "the editor never stopped changing";
    const QPoint middle = frame->center() + QPoint(0, 30);
    ASSERT_TRUE(test::dragWithPointer(middle - QPoint(150, 60), middle + QPoint(150, 60)));
    ASSERT_TRUE(test::waitUntil([&] { return test::grabScreen(*frame) != unmarked; }, 10s)) << "the drag drew nothing";
}

TEST(UnsavedWorkAtQuitX11, SigtermKeepsTheAnnotationsAndEndsTheAppWithoutAsking)
{
    struct Case {
        const char* name;
        bool project;
        bool saveAsOpen;
        int signals;
    };
    const Case cases[] = {
        {"a picture", false, false, 1},
        {"a picture with Save As open", false, true, 1},
        {"a project, two signals", true, false, 2},
    };
    const QString folder = QDir::homePath() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QStringLiteral("Unsaved %1").arg(++number);
        const QImage picture = test::sampleImage(QSize(1000, 640));
        QString path;
        if (c.project) {
            path = QDir(folder).filePath(title + QStringLiteral(".stillwick"));
            ProjectFile::Contents empty;
            empty.image = picture;
            empty.pointScale = 2;
            ASSERT_NO_THROW(ProjectFile::write(empty, QUrl::fromLocalFile(path)));
        } else {
            path = QDir(folder).filePath(title + QStringLiteral(".png"));
            ASSERT_TRUE(picture.save(path));
        }
        const QByteArray before = c.project ? QByteArray() : test::fileContents(path);

        test::RunningApp running;
        ASSERT_TRUE(running.waitUntilReady()) << running.log().toStdString();
        ASSERT_TRUE(test::RunningApp::open({path}));
        ASSERT_NO_FATAL_FAILURE(drawArrowIn(running, path, title));
        if (c.saveAsOpen) {
            ASSERT_EQ(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+s")}), 0);
            ASSERT_TRUE(windowNamed(QStringLiteral("Save As"))) << "Save As showed no dialog";
        }

        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < c.signals; ++i)
            ASSERT_EQ(::kill(pid_t(running.processID()), SIGTERM), 0);
        ASSERT_TRUE(test::waitUntil([&] { return !running.isRunning(); }, OrderlyQuit::defaultBound + 20s))
            << "still running " << clock.elapsed() << " ms after SIGTERM: " << running.log().toStdString();
        SCOPED_TRACE(QStringLiteral("gone %1 ms after SIGTERM").arg(clock.elapsed()).toStdString());
        EXPECT_EQ(running.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.process().exitCode(), 0);
        EXPECT_FALSE(running.log().contains(QStringLiteral("Asking whether to save"))) << running.log().toStdString();
        EXPECT_TRUE(running.log().contains(QStringLiteral("Quitting: the unsaved annotations")))
            << "the log doesn't say where the annotations went: " << running.log().toStdString();

        const std::optional<QList<Annotation>> kept = keptAnnotations(path, c.project);
        ASSERT_TRUE(kept) << "nothing kept: " << running.log().toStdString();
        ASSERT_EQ(kept->size(), 1) << running.log().toStdString();
        EXPECT_EQ(kept->front().kind(), Annotation::Kind::arrow);
        if (!c.project) {
            EXPECT_EQ(test::fileContents(path), before) << "the picture was written over without being asked to";
        }
    }
}

// The same with editors on large pictures, on one processor, so that keeping
// their annotations outlasts the quit's bound as on a busy machine: the whole
// exit stays within the bound, the pools' threads included, and a second
// signal ends it at once. What is not kept by then is named in the log.
TEST(UnsavedWorkAtQuitX11, LargeUnsavedWorkEndsWithinTheBoundAndAtOnceOnASecondSignal)
{
    struct Case {
        const char* name;
        int signals;
        // How long the quit waits at most.
        std::chrono::milliseconds waits;
    };
    const Case cases[] = {
        {"one signal", 1, OrderlyQuit::defaultBound},
        {"a second signal on the first's heels", 2, OrderlyQuit::moment},
    };
    // For the polling and a loaded machine.
    constexpr auto margin = 1500ms;
    constexpr int editors = 5;
    const QString folder = QDir::homePath() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Noise, which takes the longest to compress, as a photograph does.
    QImage picture(8000, 8000, QImage::Format_RGB32);
    QRandomGenerator random(66);
    for (int y = 0; y < picture.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(picture.scanLine(y)), picture.width());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        QStringList titles;
        for (int i = 0; i < editors; ++i) {
            titles.append(QStringLiteral("Large %1-%2").arg(c.signals).arg(i + 1));
            paths.append(QDir(folder).filePath(titles.back() + QStringLiteral(".png")));
            QFile file(paths.back());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && PngEncoder::write(picture, file));
        }

        cpu_set_t ours;
        ASSERT_EQ(::sched_getaffinity(0, sizeof ours, &ours), 0);
        int first = 0;
        while (!CPU_ISSET(first, &ours))
            ++first;
        test::RunningApp running(test::RunningApp::environment(), [first] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            ::sched_setaffinity(0, sizeof one, &one);
        });
        ASSERT_TRUE(running.waitUntilReady()) << running.log().toStdString();
        ASSERT_TRUE(test::RunningApp::open(paths));
        for (int i = 0; i < editors; ++i)
            ASSERT_NO_FATAL_FAILURE(drawArrowIn(running, paths[i], titles[i]));

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(running.processID()), SIGTERM), 0);
        if (c.signals == 2) {
            // Once the first is taken: two at the same moment are one.
            ASSERT_TRUE(running.waitForLog(QStringLiteral("Quitting on signal")));
            clock.start();
            ASSERT_EQ(::kill(pid_t(running.processID()), SIGTERM), 0);
        }
        ASSERT_TRUE(test::waitUntil([&] { return !running.isRunning(); }, OrderlyQuit::defaultBound + 60s))
            << "still running " << clock.elapsed() << " ms after SIGTERM: " << running.log().toStdString();
        const auto took = std::chrono::milliseconds(clock.elapsed());
        EXPECT_LE(took, c.waits + margin) << running.log().toStdString();
        EXPECT_EQ(running.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.process().exitCode(), 0);

        // Each picture's arrow is kept, or the log says it is not.
        for (const QString& path : std::as_const(paths)) {
            SCOPED_TRACE(path.toStdString());
            const std::optional<QList<Annotation>> kept = keptAnnotations(path, false);
            if (kept && kept->size() == 1)
                continue;
            EXPECT_TRUE(
                running.log().contains(QStringLiteral("the unsaved annotations of %1 couldn't be kept").arg(path)))
                << "lost without a word: " << running.log().toStdString();
        }
    }
}

} // namespace
