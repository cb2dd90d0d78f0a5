// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window under the loads users give it: a 5K capture opened, as
// the app opens one, to the first frame of its window that the X server
// shows painted; a full repaint of a 5K document with 20 annotations (blurs
// and pixelations among them) at fit scale; and one pointer move while a
// 5,000-point pen stroke is drawn. Each figure beside its target.
//
// Needs a desktop session: scripts/test-session build/bench/EditorBench
#include "BenchDocuments.h"
#include "BenchMeasures.h"
#include "annotation/AnnotationDocument.h"
#include "capture/Capture.h"
#include "editor/AnnotationEditorController.h"
#include "editor/EditorModel.h"
#include "editor/EditorWindow.h"
#include "editor/canvas/EditorCanvas.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QUuid>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <functional>
#include <vector>

using namespace stillwick;
using bench::medianMs;

namespace {

void report(const char* what, double ms, double targetMs)
{
    std::printf("%-62s %9.3f ms  target < %g ms  %s\n", what, ms, targetMs, ms < targetMs ? "ok" : "OVER");
}

// The colour of a block in the middle of the screenshot: what the window
// shows there once it has painted the image.
constexpr QRgb kMiddle = 0xffd0208cu;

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
    painter.fillRect(QRect(2160, 1040, 800, 800), QColor::fromRgb(kMiddle));
    return image;
}

// What the X server shows of one pixel of a window.
class ServerPixels {
public:
    ServerPixels() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~ServerPixels() { xcb_disconnect(m_connection); }
    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    std::optional<QRgb> pixel(WId window, QPoint at)
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window),
                                              std::int16_t(at.x()), std::int16_t(at.y()), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (!reply || xcb_get_image_data_length(reply.get()) < 4)
            return std::nullopt;
        QRgb value;
        std::memcpy(&value, xcb_get_image_data(reply.get()), 4);
        return value | 0xff000000u;
    }

private:
    xcb_connection_t* m_connection;
};

// Opens the capture the way the app does and waits, running the event loop,
// until the X server shows the middle of its image in the window.
std::optional<double> openToFirstFrame(AnnotationEditorController& editors, const Capture& capture,
                                       ServerPixels& server)
{
    QElapsedTimer timer;
    timer.start();
    editors.open(capture, false);
    while (timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (editors.editors().empty() || !editors.editors().back()->window)
            continue;
        EditorWindow* window = editors.editors().back()->window;
        const auto* canvas = window->findChild<EditorCanvas*>();
        if (!canvas || !window->windowHandle() || !window->windowHandle()->isExposed())
            continue;
        const QPoint middle = canvas->viewport()->mapTo(window, canvas->viewport()->rect().center());
        if (server.pixel(window->winId(), middle) == kMiddle)
            return double(timer.nsecsElapsed()) / 1e6;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QSize window(1400, 820);
    ServerPixels server;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !server.isConnected()) {
        std::fprintf(stderr, "EditorBench opens real windows: run it inside scripts/test-session\n");
        return 1;
    }

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Shot.png"));
    screenshot().save(path);

    // Opened as the app opens a capture: decoding, the document, the window
    // and its canvas, until the server shows the first painted frame.
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    AnnotationEditorController::Services services;
    services.sidecarFolder = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Sidecars")));
    AnnotationEditorController editors(services, defaults);
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.kind = Capture::Kind::screenshot;
    capture.fileURL = QUrl::fromLocalFile(path);
    capture.context.scaleFactor = 2;
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i) {
        const std::optional<double> opened = openToFirstFrame(editors, capture, server);
        if (!opened) {
            std::fprintf(stderr, "the editor window never showed the image\n");
            return 1;
        }
        opens.push_back(*opened);
        editors.editors().back()->window->close();
        QElapsedTimer closing;
        closing.start();
        while (!editors.editors().empty() && closing.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::sort(opens.begin(), opens.end());
    report("open 5120x2880 PNG to the first frame the window shows", opens[opens.size() / 2], 400);

    AnnotationDocument document(screenshot(), QUrl(), 2);
    for (const Annotation& annotation : bench::twentyAnnotations())
        document.addAnnotation(annotation);
    EditorModel editor(document, UserDefaults::standard());
    EditorCanvas canvas(editor);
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
    editor.setTool(AnnotationTool::pen);
    const CanvasTransform transform = canvas.transform();
    const QPointF start = transform.toView(QPointF(100, 1400));
    const CanvasInteraction& interaction = canvas.interaction();
    int step = 0;
    const auto pointAt = [&](int i) {
        return transform.toView(QPointF(100 + (i % 2500) * 1.9, 1400 + 600 * std::sin(i * 0.01) + (i / 2500) * 40));
    };
    canvas.dragChanged(start, start);
    for (; step < 5000; ++step)
        canvas.dragChanged(start, pointAt(step));
    canvas.viewport()->render(&frame);
    // A move repaints what the canvas marks as changed by it, as a paint
    // event of the window system would.
    report("one pointer move while drawing a 5,000-point pen stroke",
           medianMs(41,
                    [&] {
                        const QRect changed = canvas.dragChanged(start, pointAt(step++));
                        canvas.viewport()->render(&frame, changed.topLeft(), QRegion(changed));
                    }),
           4);
    // For comparison: the same with the whole canvas repainted each time.
    const double whole = medianMs(41, [&] {
        canvas.dragChanged(start, pointAt(step++));
        canvas.viewport()->render(&frame);
    });
    std::printf("%-62s %9.3f ms\n", "  the same repainting the whole canvas", whole);
    std::printf("stroke points: %lld\n",
                (long long)(interaction.draft() ? interaction.draft()->as<Annotation::Pen>()->points.size() : 0));
    return 0;
}
