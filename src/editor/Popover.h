// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

namespace stillwick {

// A transient card that opens just below a control and closes when the user
// clicks elsewhere or presses Escape: the palette, the resize form and the
// sensitive-info review open in one. It has its own hover-title host. A
// click on the control that opened it only closes it.
class Popover : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 10;
    static constexpr int shadowMargin = 8;

    // `content` is laid out inside the card and owned by the popover.
    Popover(QWidget* content, QWidget* anchor);

    // Places the card under the anchor (kept on the anchor's screen) and shows it.
    void open();
    QWidget* content() const { return m_content; }
    QWidget* anchor() const { return m_anchor; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRectF cardRect() const;

    QWidget* m_content;
    QPointer<QWidget> m_anchor;
    bool m_composited;
};

} // namespace stillwick
