// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window under the loads users give it: a 5K capture opened to its
// first painted frame, a full repaint of a 5K document with 20 annotations
// (blurs and pixelations among them) at fit scale, and one pointer move
// while a 5,000-point pen stroke is drawn. Each figure beside its target.
#include "BenchDocuments.h"
#include "annotation/AnnotationDocument.h"
#include "editor/canvas/EditorCanvas.h"
#include "platform/imageio/ImageDecoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace stillwick;

namespace {

// The median wall-clock time of `rounds` runs.
double medianMs(int rounds, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, double ms, double targetMs)
{
    std::printf("%-62s %9.3f ms  target < %g ms  %s\n", what, ms, targetMs, ms < targetMs ? "ok" : "OVER");
}

QImage screenshot()
{
    QImage image(5120, 2880, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 5120, 2880);
    gradient.setColorAt(0, QColor(235, 238, 243));
    gradient.setColorAt(1, QColor(190, 205, 230));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 0, 5120, 160), QColor(40, 44, 52));
    painter.setFont(QFont(QStringLiteral("Sans"), 40));
    for (int row = 0; row < 40; ++row)
        painter.drawText(QPointF(200, 300 + row * 64),
                         QStringLiteral("Row %1 of a long listing with numbers 0123456789").arg(row));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QSize window(1400, 820);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Shot.png"));
    screenshot().save(path);

    // Decoding, the document, the canvas and its first frame.
    report("open 5120x2880 PNG to the first painted frame",
           medianMs(5,
                    [&] {
                        AnnotationDocument document(ImageDecoder::read(path), QUrl::fromLocalFile(path), 2);
                        EditorCanvas canvas(document);
                        canvas.resize(window);
                        QImage frame(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
                        canvas.viewport()->render(&frame);
                    }),
           400);

    AnnotationDocument document(screenshot(), QUrl(), 2);
    for (const Annotation& annotation : bench::twentyAnnotations())
        document.addAnnotation(annotation);
    EditorCanvas canvas(document);
    canvas.resize(window);
    QImage frame(canvas.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter warm(&frame);
        canvas.render(warm);
    }
    report("repaint at fit scale, 5K document with 20 annotations",
           medianMs(21,
                    [&] {
                        QPainter painter(&frame);
                        canvas.render(painter);
                    }),
           16);

    // A pen stroke of 5,000 points under way; each move adds one and paints.
    document.removeAllAnnotations();
    document.setTool(AnnotationTool::pen);
    const CanvasTransform transform = canvas.transform();
    const QPointF start = transform.toView(QPointF(100, 1400));
    CanvasInteraction& interaction = canvas.interaction();
    int step = 0;
    const auto pointAt = [&](int i) {
        return transform.toView(QPointF(100 + (i % 2500) * 1.9, 1400 + 600 * std::sin(i * 0.01) + (i / 2500) * 40));
    };
    interaction.dragChanged(start, start, transform);
    for (; step < 5000; ++step)
        interaction.dragChanged(start, pointAt(step), transform);
    canvas.viewport()->render(&frame);
    report("one pointer move while drawing a 5,000-point pen stroke",
           medianMs(41,
                    [&] {
                        interaction.dragChanged(start, pointAt(step++), transform);
                        canvas.viewport()->render(&frame);
                    }),
           4);
    std::printf("stroke points: %lld\n",
                (long long)(interaction.draft() ? interaction.draft()->as<Annotation::Pen>()->points.size() : 0));
    return 0;
}
