// SPDX-License-Identifier: GPL-3.0-or-later
// The annotation core under the loads the editor and export put on it:
// flattening a 5K document, one large blur, the undo step of a document full
// of long strokes and what 200 of them keep in memory, and writing and
// reading its project package. Each figure is printed beside its target.
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "annotation/ProjectFile.h"
#include "BenchDocuments.h"
#include "foundation/Folders.h"
#include "platform/imaging/Blur.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <vector>

using namespace stillwick;

namespace {

// Counts the processor time of all threads of this process, in milliseconds: 2 s and 500,000,000
// ns give 2500. A difference between two calls can therefore exceed the wall time when the work in
// between runs on several threads.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Figure {
    double wallMs;
    double cpuMs;
};

// The median of `rounds` runs, wall clock and processor time of all threads.
Figure measure(int rounds, const std::function<void()>& run)
{
    // Both lists need at least one entry, so `rounds` must be 1 or more: the median below indexes
    // them without a check.
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        run();
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(cpuMs() - cpu);
    }
    // Each list is sorted on its own, so the two medians may come from different runs.
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    // An odd count has a true middle, such as index 3 of 7; an even count takes the upper of the
    // two middle values.
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// A target of 0 means none.
void report(const char* what, Figure figure, double targetMs = 0)
{
    std::printf("%-58s %9.3f ms (cpu %9.3f ms)", what, figure.wallMs, figure.cpuMs);
    // Only the wall time is judged, and a figure equal to the target already counts as OVER.
    if (targetMs > 0)
        std::printf("  target < %g ms  %s", targetMs, figure.wallMs < targetMs ? "ok" : "OVER");
    std::printf("\n");
}

// A 5K screenshot: panels, gradients and rows of text.
QImage screenshot()
{
    QImage image(5120, 2880, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 5120, 2880);
    gradient.setColorAt(0, QColor(236, 240, 246));
    gradient.setColorAt(1, QColor(190, 205, 230));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 0, 5120, 160), QColor(40, 44, 52));
    QFont font = painter.font();
    font.setPixelSize(36);
    painter.setFont(font);
    // Baselines run from 240 to 2872 in steps of 56, which makes 48 rows, each numbered by its own
    // y.
    for (int y = 240; y < 2880; y += 56)
        painter.drawText(QPoint(80, y), QStringLiteral("Row %1 of the report — jane.doe@example.com 4111 1111").arg(y));
    painter.end();
    return image;
}

// 500 strokes of 2,000 points each.
QList<Annotation> longStrokes()
{
    QList<Annotation> list;
    // Neighbouring strokes lie 5 pixels apart and differ in phase. Baselines go from 100 to 2595
    // with a swing of 20, and x ends at 4997.5, so the strokes stay inside the 5120x2880 image.
    for (int s = 0; s < 500; ++s) {
        PointList points;
        points.reserve(2000);
        for (int i = 0; i < 2000; ++i)
            points.append(QPointF(i * 2.5, 100 + s * 5 + 20 * std::sin(i * 0.05 + s)));
        // Odd strokes become pens and even ones highlighters. The explicit Shape gives both
        // branches of the conditional a common type.
        list.append(Annotation(s % 2 ? Annotation::Shape(Annotation::Pen{points}) : Annotation::Highlighter{points},
                               AnnotationColors::red, 4));
    }
    return list;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // glibc serves large blocks by mmap and counts them apart from the arenas, so both numbers are
    // needed to see long point lists.
    return info.uordblks + info.hblkhd;
}

} // namespace

int main(int argc, char** argv)
{
    // Must run before QGuiApplication is constructed, since that is when Qt picks its platform
    // plugin. A platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QImage image = screenshot();
    const QList<Annotation> twenty = bench::twentyAnnotations();

    report("flatten 5120x2880, 20 annotations",
           measure(7, [&] { std::optional<QImage> result = AnnotationRenderer::flatten(image, twenty, std::nullopt); }),
           250);

    {
        const QImage area = image.copy(0, 0, 2000, 1200);
        report("Blur::gaussian 2000x1200 sigma 60",
               measure(9,
                       [&] {
                           // QImage shares its pixels until one side writes, so every round starts
                           // from the unblurred area, and the copy made on the first write falls
                           // into the timed part.
                           QImage copy = area;
                           Blur::gaussian(copy, 60);
                       }),
               30);
        QImage canvas(2000, 1200, QImage::Format_ARGB32_Premultiplied);
        report("renderer blur of a 2000x1200 area (cut, blur, draw)",
               measure(9,
                       [&] {
                           // The painter is destroyed at the end of each round, which frees the
                           // canvas for the next one: an image takes one active painter at a time.
                           QPainter painter(&canvas);
                           AnnotationRenderer::blur(image, painter, QRectF(0, 0, 2000, 1200));
                       }),
               30);
    }

    {
        AnnotationDocument document(image, QUrl::fromLocalFile(QStringLiteral("/tmp/bench.png")), 2);
        document.loadProject(longStrokes(), std::nullopt);
        // All rounds push onto the same document, so later ones run with whatever history the
        // earlier ones left.
        report("pushUndo, 500 annotations of 2,000-point strokes", measure(101, [&] { document.pushUndo(); }), 1);
        const QUuid moved = document.annotations()[250].id;
        report("one gesture: pushUndo + move a stroke",
               measure(101,
                       [&] {
                           // The push comes first so that the undo step holds the stroke's
                           // position before the move.
                           document.pushUndo();
                           document.moveAnnotation(moved, 1, 0);
                       }),
               1);

        // What 200 steps keep beyond the image: each step moves one stroke,
        // so the history holds 200 lists and 200 moved strokes, and shares
        // everything else.
        AnnotationDocument fresh(image, QUrl(), 2);
        fresh.loadProject(longStrokes(), std::nullopt);
        malloc_trim(0);
        // Taken after loading, so the document's own 500 strokes are in the baseline and only what
        // the steps add is counted.
        const std::size_t before = heapInUse();
        for (int i = 0; i < 200; ++i) {
            fresh.pushUndo();
            // Indices 0 to 398 in steps of 2 pick a different stroke each time, so no step moves
            // one that is already moved. At 16 bytes per QPointF, 2,000 points take 32,000 bytes,
            // and 200 moved strokes about 6.4 million.
            fresh.moveAnnotation(fresh.annotations()[i * 2].id, 1, 1);
        }
        const std::size_t after = heapInUse();
        const double megabytes = double(after - before) / (1024.0 * 1024.0);
        std::printf("%-58s %9.1f MB                     target < 50 MB  %s\n", "memory of 200 undo steps", megabytes,
                    megabytes < 50 ? "ok" : "OVER");
    }

    {
        // The directory and the package in it are deleted when `dir` leaves this block, so it has
        // to outlive all four measurements.
        QTemporaryDir dir(Folders::temporary() + QStringLiteral("/annotation-bench-XXXXXX"));
        const QUrl package = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Bench.stillwick"));
        ProjectFile::Contents contents;
        contents.image = image;
        contents.annotations = twenty;
        contents.pointScale = 2;
        report("project write, 5120x2880 with 20 annotations",
               measure(5, [&] { ProjectFile::write(contents, package); }), 600);
        // Reads the package that the write measurement above left behind, so the order of the two
        // matters.
        report("project read, 5120x2880 with 20 annotations",
               measure(5, [&] { ProjectFile::Contents read = ProjectFile::read(package); }), 250);

        // The image stays the same, so the change in the figures comes from the strokes. The
        // package must be written again before it is read, or the read would still load the twenty
        // annotations.
        contents.annotations = longStrokes();
        report("project write, 500 strokes of 2,000 points",
               measure(3, [&] { ProjectFile::write(contents, package); }));
        report("project read, 500 strokes of 2,000 points",
               measure(3, [&] { ProjectFile::Contents read = ProjectFile::read(package); }));
    }
    // The exit status is 0 even when a figure is OVER; the verdicts are only printed.
    return 0;
}
