// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/Async.h"
#include "foundation/Error.h"
#include "recording/RecordingTelemetry.h"
#include "video/OutputNaming.h"
#include "video/VideoExportOptions.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace stillwick {

// Renders a recording again with zoom on clicks, a smoothed pointer, rounded
// corners, a shadow and a backdrop. Pictures are decoded, composed several
// at a time on the thread pool over a canvas built once, and handed to the
// encoder in order; the sound is carried over unchanged.
class VideoComposer {
public:
    class Failure : public Error {
    public:
        enum class Kind { cannotExport, noVideo };
        static Failure cannotExport(QString text) { return Failure(Kind::cannotExport, std::move(text)); }
        static Failure noVideo() { return Failure(Kind::noVideo, QStringLiteral("The recording has no video.")); }
        Kind kind() const { return m_kind; }
        QString description() const override { return m_text; }

    private:
        Failure(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
        Kind m_kind;
        QString m_text;
    };

    // Writes the new movie to `output` (replacing a file there, or under
    // the first free name, as `naming` says) once it is complete, and gives
    // where it went; a failed export leaves nothing there. Throws Failure,
    // the movie's own reading error, or CancelledError once `cancel` is
    // cancelled (nothing is left then).
    static QCoro::Task<QUrl> compose(QUrl source, std::optional<RecordingTelemetry> telemetry,
                                     VideoExportOptions options, QUrl output,
                                     OutputNaming naming = OutputNaming::replace,
                                     CancellationToken cancel = CancellationToken());
    // The same, blocking, for a thread of the caller's.
    static QUrl composeNow(const QUrl& source, const std::optional<RecordingTelemetry>& telemetry,
                           const VideoExportOptions& options, const QUrl& output,
                           OutputNaming naming = OutputNaming::replace,
                           const CancellationToken& cancel = CancellationToken());

    // The values fixed for a whole export, in video pixels.
    struct Layout {
        int w = 0;
        int h = 0;
        double ppp = 2;
        bool framed = false;
        // Over both sides.
        double pad = 0;
        int canvasWidth = 0;
        int canvasHeight = 0;
        // The video's top-left corner on the canvas.
        QPoint offset;
        double radius = 0;
    };
    static Layout layout(QSize natural, const std::optional<RecordingTelemetry>& telemetry,
                         const VideoExportOptions& options);

    // Composes one picture after another with the values of one export.
    // Thread-safe: render only reads what was fixed at construction.
    class Renderer {
    public:
        Renderer(const Layout& layout, const std::optional<RecordingTelemetry>& telemetry,
                 const VideoExportOptions& options);
        // `frame` is w × h; `t` its time in seconds. The result is the
        // canvas size.
        QImage render(const QImage& frame, double t) const;
        // The backdrop with the shadow, or null without a backdrop.
        const QImage& base() const { return m_base; }

    private:
        Layout m_layout;
        std::vector<RecordingTelemetry::Sample> m_clicks;
        std::optional<RecordingTelemetry::Path> m_path;
        QImage m_pointer;
        QPointF m_hotspot;
        QSizeF m_pointerSize;
        QImage m_base;
    };

    // The canvas's backdrop picture; null for none.
    static QImage backdropImage(const VideoExportOptions& options, QSize canvas);
};

} // namespace stillwick
