// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/ImageAsset.h"
#include "recording/RecordingTelemetry.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace stillwick {

namespace input {
class GlobalClickMonitor;
}

// Samples the pointer sixty times a second and notes every left or right
// click while a recording runs, both relative to the recorded area. Its
// clock is the recording's: time 0 is movie time 0. Main thread.
class TelemetryRecorder : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // Where the pointer is and what it clicks; the system's unless a test
    // says otherwise.
    struct Sources {
        // The pointer in Qt's global coordinates.
        std::function<QPointF()> pointer;
        std::function<Clock::time_point()> now;
        // Starts delivering clicks to the handler; nothing when refused.
        std::function<std::shared_ptr<void>(std::function<void()> clicked)> clicks;
        // Whether a click at this global point lands on one of this app's
        // own windows, which are not recorded.
        std::function<bool(QPointF)> isOwnWindow;
        static Sources system();
    };

    // `frame` is the recorded area in Qt's global coordinates (points);
    // `start` the instant of movie time 0.
    TelemetryRecorder(QRectF frame, bool pointerRecordedSeparately, Clock::time_point start,
                      Sources sources = Sources::system(), QObject* parent = nullptr);
    ~TelemetryRecorder() override;

    // Starts sampling and watching clicks.
    void start();
    // Stops both and gives what was gathered; again, the same.
    RecordingTelemetry stop();

    const RecordingTelemetry& telemetry() const { return m_telemetry; }

    // One tick and one click, as the timer and the monitor run them.
    void sample();
    void click();

    // The pointer drawn into movies: the arrow of the user's cursor theme
    // at four pixels per point, its hot spot and size in points. Nothing
    // when there is no such picture.
    struct Artwork {
        ImageAssetRef image;
        QPointF hotSpot;
        QSizeF size;
    };
    static std::optional<Artwork> pointerArtwork();

private:
    // Position relative to the area, y downwards, not clamped.
    QPointF relative(QPointF global) const;
    double secondsSinceStart() const;

    QRectF m_frame;
    Clock::time_point m_start;
    Sources m_sources;
    RecordingTelemetry m_telemetry;
    QTimer* m_timer = nullptr;
    std::shared_ptr<void> m_monitor;
};

} // namespace stillwick
