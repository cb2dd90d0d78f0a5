// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace stillwick {

// The app's own hover titles: a small bubble with one line of text under a
// control on which the pointer has rested. A window installs one host over
// its content; its controls carry a HoverTitleSource (HoverTitleSource.h).

// The slot of the one title a window shows.
class HoverTitleCenter : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString title;
        // The control's frame in the host's coordinates.
        QRectF anchor;
        Qt::AlignmentFlag alignment = Qt::AlignHCenter; // AlignLeft, AlignHCenter or AlignRight

        friend bool operator==(const Item&, const Item&) = default;
    };

    explicit HoverTitleCenter(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<Item>& item() const { return m_item; }
    // Tells observers only when the item differs.
    void setItem(const std::optional<Item>& item);

Q_SIGNALS:
    void itemChanged();

private:
    std::optional<Item> m_item;
};

// Draws the bubble of its centre over the widget it is installed on, takes
// no input, and follows that widget's size. Owned by that widget.
class HoverTitleHost : public QWidget {
    Q_OBJECT
public:
    // Distance of the bubble from the control's bottom edge and the least
    // distance from the host's sides.
    static constexpr double gap = 6;
    static constexpr double fadeSeconds = 0.12;

    // Installs a host over `root` (at most one: an installed one is returned).
    static HoverTitleHost* install(QWidget* root);
    // The host of the nearest ancestor of `widget` (itself included) that
    // has one; null when none has.
    static HoverTitleHost* find(const QWidget* widget);

    HoverTitleCenter& center() { return m_center; }

    // The bubble's x in the host: lined up with the anchor as the alignment
    // says, then kept `gap` from the left edge and, where there is room,
    // from the right edge.
    static double labelX(const HoverTitleCenter::Item& item, double labelWidth, double hostWidth);
    // The bubble's rectangle for the item in this host.
    QRectF bubbleRect(const HoverTitleCenter::Item& item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HoverTitleHost(QWidget* root);
    void itemChanged();
    QFont labelFont() const;

    HoverTitleCenter m_center;
    // What is drawn: the current item, or the one fading out.
    std::optional<HoverTitleCenter::Item> m_shown;
    double m_opacity = 0;
    QVariantAnimation* m_fade;
};

} // namespace stillwick
