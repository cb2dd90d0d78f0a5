// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/OverlayScene.h"
#include "selection/SelectionOverlayModel.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

class QKeyEvent;

namespace stillwick {

// The interactive surface of a selection on one display: turns pointer and
// key events into its model's operations and paints the model's scene above
// the frozen image that its panel shows. Only what changed is repainted.
class SelectionOverlayView : public QWidget {
    Q_OBJECT
public:
    // `image` is the frozen display; `size` the display's size in points.
    SelectionOverlayView(const QImage& image, QSizeF size, QWidget* parent = nullptr);

    SelectionOverlayModel& model() { return m_model; }
    const SelectionOverlayModel& model() const { return m_model; }
    const OverlayScene& scene() const { return m_scene; }
    const QImage& image() const { return m_image; }
    // What the last change asked to repaint.
    const QRegion& lastDirtyRegion() const { return m_lastDirty; }

    // The physical key of an event: letters by their key position, so that F
    // and U work under any layout.
    static OverlayKey keyOf(const QKeyEvent& event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    bool warpPointer(QPointF point);

    QImage m_image;
    SelectionOverlayModel m_model;
    OverlayScene m_scene;
    QRegion m_lastDirty;
};

} // namespace stillwick
