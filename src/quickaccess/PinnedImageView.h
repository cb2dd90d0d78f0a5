// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace stillwick {

// The content of a pinned image's window: the image stretched over the whole
// window with rounded corners, a close button and an accent edge while the
// pointer is on it, a lock badge while it lets clicks through. Dragging
// moves the window, dragging its edges resizes it (keeping the image's
// proportions), scrolling or pinching zooms it about its centre, a double
// click closes it, and the context menu copies, sets the opacity, locks or
// closes it.
class PinnedImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 6;
    static constexpr int minimumWidth = 60;
    static constexpr int maximumWidth = 4000;
    // The close button, 22 points across, 8 from the left and top edges.
    static constexpr QRect closeButtonRect() { return QRect(8, 8, 22, 22); }
    // Pointer presses this close to an edge resize the window.
    static constexpr int resizeMargin = 6;

    explicit PinnedImageView(const QImage& image, QWidget* parent = nullptr);
    ~PinnedImageView() override;

    const QImage& image() const { return m_image; }
    bool isLocked() const { return m_isLocked; }
    void setLocked(bool locked);
    bool isHovering() const { return m_isHovering; }
    void setHovering(bool hovering);

    // Makes the window `factor` times as wide, between 60 and 4000 points,
    // keeping its centre and proportions.
    void zoom(qreal factor);
    // The window frame `zoom` gives for `frame`.
    static QRect zoomedFrame(const QRect& frame, qreal factor);
    // The lock badge: 20 points across, 6 from the right and top edges.
    static QRect lockBadgeRect(const QSize& size);

    // The context menu as it opens now; the caller owns it.
    QMenu* makeContextMenu();
    // Puts the pinned image on the clipboard at the size it is shown.
    void copyImage();

    std::function<void()> onClose = [] {};
    std::function<void()> onLock = [] {};

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Which edges a press at `point` would drag (none: it moves the window).
    Qt::Edges edgesAt(const QPoint& point) const;
    void updateCursor(const QPoint& point);
    // The smallest of the prepared sizes of the image at least as large as
    // `pixels`, so that drawing it scaled down stays sharp and quick.
    const QImage& levelFor(const QSize& pixels) const;
    void prepareLevels();

    QImage m_image;
    // Ever smaller copies of the image, largest first; made off the main
    // thread.
    std::vector<QImage> m_levels;
    bool m_isLocked = false;
    bool m_isHovering = false;

    // A drag that resizes: the edges, where it began, and the frame then.
    Qt::Edges m_resizeEdges;
    QPoint m_pressGlobal;
    QRect m_pressFrame;
    // A drag that moves the window by itself, when the window manager
    // would not move it.
    std::optional<QPoint> m_moveOffset;
};

} // namespace stillwick
