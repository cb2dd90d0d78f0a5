// SPDX-License-Identifier: GPL-3.0-or-later
#include "quickaccess/PinnedImageController.h"

#include "capture/ScreenshotService.h"
#include "quickaccess/PinnedImagePanel.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace stillwick {

// Keeps the open pins as guarded pointers and owns their panels, which get no parent. pin() sizes
// and places a panel, wires its callbacks and lists it; closing it comes back through onClose to
// remove(). Changes to the list emit panelsChanged, while a lock change only raises lockRevision,
// which tells listeners to ask hasLockedPanels() again.
PinnedImageController::PinnedImageController(QObject* parent) : QObject(parent) {}

PinnedImageController::~PinnedImageController()
{
    // Deletes at once; a panel that is already gone reads as null, which delete ignores.
    for (const QPointer<PinnedImagePanel>& panel : m_panels)
        delete panel.data();
}

// For 2880x1800 pixels at scale 2 on a 1440x900 frame at the origin, the size in points is
// 1440x900 and fit is 0.6, giving 864x540. With 9 pins open the cascade step is 9 % 8 = 1, so the
// corner lands at (312, 204).
QRectF PinnedImageController::pinFrame(const QSize& pixels, double scale, const QRectF& visibleFrame, int openPins)
{
    const double s = std::max(scale, 1.0);
    const qreal pointWidth = std::max(1, pixels.width()) / s;
    const qreal pointHeight = std::max(1, pixels.height()) / s;
    const qreal fit = std::min({qreal(1), largestShare * visibleFrame.width() / pointWidth,
                                largestShare * visibleFrame.height() / pointHeight});
    const qreal width = pointWidth * fit;
    const qreal height = pointHeight * fit;
    const qreal offset = (openPins % cascadeCycle) * cascadeOffset;
    const QPointF centre = visibleFrame.center();
    return QRectF(centre.x() - width / 2 + offset, centre.y() - height / 2 + offset, width, height);
}

void PinnedImageController::pin(const QImage& image, QScreen* screen, double scale)
{
    if (!screen)
        screen = ScreenLookup::underMouse();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF(fallbackVisibleFrame);
    // The count is taken before the new panel is listed, so the first pin gets offset 0.
    const QRectF frame = pinFrame(image.size(), scale, visible, int(m_panels.size()));

    auto* panel = new PinnedImagePanel(image, frame.toRect());
    // The callbacks live in the panel and hold guarded pointers, so they do nothing for a
    // controller that is gone and don't keep either object alive.
    QPointer<PinnedImageController> controller(this);
    QPointer<PinnedImagePanel> weakPanel(panel);
    panel->onClose = [controller, weakPanel] {
        if (!weakPanel)
            return;
        weakPanel->hide();
        if (controller)
            controller->remove(weakPanel);
    };
    panel->onLockChanged = [controller] {
        if (controller)
            controller->setLockRevision(controller->lockRevision() + 1);
    };
    m_panels.emplace_back(panel);
    Q_EMIT panelsChanged();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void PinnedImageController::remove(PinnedImagePanel* panel)
{
    // Also sweeps out entries whose panel was destroyed some other way.
    std::erase_if(m_panels, [panel](const QPointer<PinnedImagePanel>& held) { return !held || held == panel; });
    // Deletion waits for the event loop because this runs inside the panel's own onClose, which an
    // immediate delete would destroy while it executes.
    panel->deleteLater();
    Q_EMIT panelsChanged();
}

void PinnedImageController::closeAll()
{
    for (const QPointer<PinnedImagePanel>& panel : m_panels) {
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    }
    m_panels.clear();
    Q_EMIT panelsChanged();
}

void PinnedImageController::unlockAll()
{
    for (const QPointer<PinnedImagePanel>& panel : m_panels) {
        if (panel)
            panel->setLocked(false);
    }
}

bool PinnedImageController::hasLockedPanels() const
{
    return std::any_of(m_panels.begin(), m_panels.end(),
                       [](const QPointer<PinnedImagePanel>& panel) { return panel && panel->isLocked(); });
}

void PinnedImageController::setLockRevision(int revision)
{
    // Setting the same value stays silent, so the signal always means a real change.
    if (revision == m_lockRevision)
        return;
    m_lockRevision = revision;
    Q_EMIT lockRevisionChanged(revision);
}

} // namespace stillwick
