// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class QGraphicsOpacityEffect;

namespace stillwick {

// The one hover title a window shows: the app's own small tooltips, which
// appear under a control after the pointer has rested on it. Main thread.
class HoverTitleCenter : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString title;
        // The control's frame in the host's coordinates.
        QRectF anchor;
        // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
        Qt::AlignmentFlag alignment = Qt::AlignHCenter;
        friend bool operator==(const Item&, const Item&) = default;
    };

    using QObject::QObject;

    const std::optional<Item>& item() const { return m_item; }
    // Observers hear only of a different item.
    void setItem(std::optional<Item> item);

Q_SIGNALS:
    void itemChanged();

private:
    std::optional<Item> m_item;
};

// The root of a window's content that shows the hover titles of the controls
// inside it: a bubble 6 points under the control, lined up with it as its
// source asks and kept 6 points inside the host's width. The bubble fades in
// and out and takes no clicks.
class HoverTitleHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int edgeInset = 6;
    static constexpr int gap = 6;

    // Takes `content` as its only child, laid out to fill it.
    explicit HoverTitleHost(QWidget* content, QWidget* parent = nullptr);

    HoverTitleCenter& center() { return m_center; }
    QWidget* content() const { return m_content; }
    // The bubble, while a title is shown.
    QWidget* bubble() const;

    // The nearest host at or above `widget`; null when there is none.
    static HoverTitleHost* of(QWidget* widget);

    // Where a bubble `labelWidth` wide starts for `item` in a host
    // `hostWidth` wide.
    static double labelX(const HoverTitleCenter::Item& item, double labelWidth, double hostWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showItem();
    void place();

    HoverTitleCenter m_center;
    QWidget* m_content;
    class Bubble;
    Bubble* m_bubble;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
};

} // namespace stillwick
