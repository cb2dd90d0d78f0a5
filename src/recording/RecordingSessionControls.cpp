// SPDX-License-Identifier: GPL-3.0-or-later
// The session's floating parts: the overlay, the bubble, the border and the
// controls, and the toasts that say how to stop when the controls are
// hard to reach.
#include "recording/RecordingSession.h"

#include "foundation/Log.h"
#include "recording/RecordingControls.h"
#include "recording/RecordingControlsPlacement.h"
#include "shortcuts/GlobalShortcut.h"

#include <QGuiApplication>
#include <QScreen>

namespace stillwick {

namespace {

QString rectText(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

void RecordingSession::showControls()
{
    // 1. The area on screen.
    const std::optional<ScreenArea> area = areaOnScreen();
    if (area) {
        // 2–3. The overlay and the bubble, when this build has them.
        if (m_environment.makeOverlay) {
            m_overlay = m_environment.makeOverlay(area->rect);
            if (m_overlay)
                m_overlay->start();
        }
        if (m_showsWebcam && m_environment.makeWebcam) {
            m_webcam = m_environment.makeWebcam(area->rect);
            if (m_webcam)
                m_webcam->start();
        }
        // 4. The border, for an area only: 6 points out on every side.
        if (std::holds_alternative<Area>(m_target)) {
            auto* border = new RecordingBorderView();
            border->setGeometry(area->rect.adjusted(-6, -6, 6, 6).toAlignedRect());
            m_panels.push_back(border);
        }
    }

    // 5. The controls, held weakly.
    QPointer<RecordingSession> self(this);
    auto* controls = new RecordingControls(
        m_status,
        [self] {
            if (self)
                self->finish(true);
        },
        [self] {
            if (self)
                self->finish(false);
        });
    const QSizeF bar = controls->sizeHint();

    // 6–7. The visible frame of the area's screen, else of the main one.
    QScreen* screen = area && area->screen ? area->screen : QGuiApplication::primaryScreen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF();
    const QRectF anchor = area ? area->rect : visible;
    const RecordingControlsPlacement::Result placed = RecordingControlsPlacement::placeOnScreen(bar, anchor, visible);
    const QRectF frame(placed.origin, bar);

    // 8–9.
    const bool visibleWhole = visible.contains(frame);
    qCInfo(log::Recording).noquote() << QStringLiteral("Recording controls at %1 (%2); visible area %3")
                                            .arg(rectText(frame), RecordingControlsPlacement::name(placed.spot),
                                                 rectText(visible));

    // 10–11.
    controls->setGeometry(frame.toAlignedRect());
    m_panels.push_back(controls);
    for (const QPointer<QWidget>& panel : m_panels) {
        if (panel) {
            panel->show();
            panel->raise();
        }
    }

    // 12–13. How else to stop, when the bar is hard to reach.
    const QString shortcut = binding(GlobalShortcut::recordScreen, m_settings).displayText();
    if (!m_environment.showToast)
        return;
    if (!visibleWhole) {
        qCInfo(log::Recording).noquote()
            << QStringLiteral("Recording controls overlap the panel (%1)").arg(rectText(frame));
        m_environment.showToast(QStringLiteral("Recording controls may be behind the panel"),
                                QStringLiteral("Stop with %1 or the tray menu's Stop Recording.").arg(shortcut),
                                QStringLiteral("exclamationmark.triangle.fill"));
    } else if (placed.spot == RecordingControlsPlacement::Spot::inside) {
        m_environment.showToast(QStringLiteral("Recording — controls are at the bottom of the screen"),
                                QStringLiteral("Stop with %1, the controls, or the tray menu.").arg(shortcut),
                                QStringLiteral("record.circle"));
    }
}

} // namespace stillwick
