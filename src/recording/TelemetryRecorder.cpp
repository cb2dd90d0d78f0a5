// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/TelemetryRecorder.h"

#include "platform/input/GlobalClickMonitor.h"
#include "platform/input/PointerArtwork.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace stillwick {

// Gathers pointer positions and clicks while a recording runs, as fractions of the recorded area
// stamped with seconds since the recording's start. A timer that re-arms itself drives sample()
// and the click monitor drives click(); both append to m_telemetry, which stop() hands back. The
// pointer, the clock, the clicks and the own-window test all come through Sources, so they can be
// replaced; the set built here reads the running system.
TelemetryRecorder::Sources TelemetryRecorder::Sources::system()
{
    Sources sources;
    sources.pointer = [] { return QPointF(QCursor::pos()); };
    sources.now = [] { return Clock::now(); };
    sources.clicks = [](std::function<void()> clicked) -> std::shared_ptr<void> {
        std::unique_ptr<input::GlobalClickMonitor> monitor =
            input::GlobalClickMonitor::make([clicked = std::move(clicked)](input::GlobalClickMonitor::Button button) {
                // The telemetry notes left and right clicks only.
                if (button != input::GlobalClickMonitor::Button::other)
                    clicked();
            });
        // The shared_ptr<void> the caller gets still knows how to destroy a GlobalClickMonitor, so
        // the recorder can hold it without the full type. A null monitor gives a null handle.
        return std::shared_ptr<input::GlobalClickMonitor>(std::move(monitor));
    };
    sources.isOwnWindow = [](QPointF point) {
        // topLevelAt() needs a QApplication. Under a plainer application object the cast gives
        // null and no click counts as the app's own.
        return qobject_cast<QApplication*>(QCoreApplication::instance())
            && QApplication::topLevelAt(point.toPoint()) != nullptr;
    };
    return sources;
}

TelemetryRecorder::TelemetryRecorder(QRectF frame, bool pointerRecordedSeparately, Clock::time_point start,
                                     Sources sources, QObject* parent)
    : QObject(parent), m_frame(frame), m_start(start), m_sources(std::move(sources))
{
    m_telemetry.pointerRecordedSeparately = pointerRecordedSeparately;
    m_telemetry.areaSize = frame.size();
}

TelemetryRecorder::~TelemetryRecorder() = default;

void TelemetryRecorder::start()
{
    // A second call while sampling runs changes nothing; stop() clears m_timer, so sampling can
    // begin again after it.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(true);
    // Timers count whole milliseconds; each tick aims at its own sixtieth
    // of a second, so the rate stays sixty a second on average.
    const Clock::time_point firstTick = Clock::now();
    // Shared because the handler's captures are const copies: the count has to survive from one
    // timeout to the next.
    auto ticks = std::make_shared<std::int64_t>(0);
    connect(m_timer, &QTimer::timeout, this, [this, firstTick, ticks] {
        sample();
        ++*ticks;
        // Counted from the first tick, not the previous one, so rounding never adds up: ticks 1, 2
        // and 3 are due at about 16.7, 33.3 and 50 ms.
        const auto due =
            firstTick + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*ticks / 60.0));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        // A late tick has a negative wait, raised to 0 so the next one follows at once. The timer
        // is gone if stop() ran during sample().
        if (m_timer)
            m_timer->start(std::max(std::chrono::milliseconds(0), wait));
    });
    m_timer->start(0);
    if (m_sources.clicks) {
        QPointer<TelemetryRecorder> self(this);
        // Held weakly: a click after the recorder is gone does nothing.
        m_monitor = m_sources.clicks([self] {
            if (self)
                self->click();
        });
    }
}

RecordingTelemetry TelemetryRecorder::stop()
{
    if (m_timer) {
        m_timer->stop();
        // Deleted later, not here, because stop() may be reached from inside this timer's own
        // timeout.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    m_monitor.reset();
    return m_telemetry;
}

double TelemetryRecorder::secondsSinceStart() const
{
    return std::chrono::duration<double>(m_sources.now() - m_start).count();
}

// With the frame's left edge at 100 and a width of 200, a global x of 150 gives 0.25. Sizes below
// 1 count as 1, so an empty frame never divides by zero.
QPointF TelemetryRecorder::relative(QPointF global) const
{
    // Qt's coordinates grow downwards already: the distance from the top
    // edge is what the y-up form (maxY − y) gives.
    return QPointF((global.x() - m_frame.left()) / std::max(1.0, m_frame.width()),
                   (global.y() - m_frame.top()) / std::max(1.0, m_frame.height()));
}

void TelemetryRecorder::sample()
{
    const QPointF at = relative(m_sources.pointer());
    const double t = secondsSinceStart();
    std::vector<RecordingTelemetry::Sample>& samples = m_telemetry.pointerSamples;
    // A resting pointer adds nothing: a gap between two samples means it stayed where the earlier
    // one says.
    if (!samples.empty() && samples.back().x == at.x() && samples.back().y == at.y())
        return;
    samples.push_back({t, at.x(), at.y()});
}

void TelemetryRecorder::click()
{
    // Where the pointer is now, not where the event says.
    const QPointF global = m_sources.pointer();
    if (m_sources.isOwnWindow && m_sources.isOwnWindow(global))
        return;
    const QPointF at = relative(global);
    const double t = secondsSinceStart();
    // Both edges count as inside. Clicks beyond them are dropped, whereas sample() keeps positions
    // outside the area.
    if (at.x() < 0 || at.x() > 1 || at.y() < 0 || at.y() > 1)
        return;
    m_telemetry.clicks.push_back({t, at.x(), at.y()});
}

std::optional<TelemetryRecorder::Artwork> TelemetryRecorder::pointerArtwork()
{
    const std::optional<input::PointerArtwork> arrow = input::PointerArtwork::themeArrow();
    if (!arrow)
        return std::nullopt;
    return Artwork{ImageAsset::make(arrow->image), arrow->hotSpot, arrow->size};
}

} // namespace stillwick
