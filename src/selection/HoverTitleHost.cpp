// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/HoverTitleHost.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace stillwick {

// Shows one hover title at a time for the controls of a window. Storing a different item emits
// itemChanged, while an equal one is dropped and leaves a running fade alone. The host answers the
// signal by measuring the text, moving the bubble under the anchor and fading it in, or by fading
// it out when the item is empty. A bubble that fades out stays visible until the animation ends,
// and a resize of the host places it again from the current item.
void HoverTitleCenter::setItem(std::optional<Item> item)
{
    if (item == m_item)
        return;
    m_item = std::move(item);
    Q_EMIT itemChanged();
}

// The bubble: one line of text on a light rounded card with a soft shadow.
// The widget is larger than the card by the shadow's reach on every side.
class HoverTitleHost::Bubble : public QWidget {
public:
    static constexpr int paddingX = 7;
    static constexpr int paddingY = 4;
    static constexpr int radius = 6;
    static constexpr int shadowReach = 5;

    explicit Bubble(QWidget* parent) : QWidget(parent)
    {
        // The bubble may lie over other controls; clicks and hovering go through to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        setFont(f);
    }

    void setTitle(const QString& title)
    {
        m_title = title;
        const QFontMetricsF metrics(font());
        // Rounded up to whole pixels so the casts below cut nothing off: an advance of 40.3 gives
        // a card 41 + 14 = 55 wide and a widget 65 wide.
        m_labelSize = QSizeF(std::ceil(metrics.horizontalAdvance(title)) + 2 * paddingX,
                             std::ceil(metrics.height()) + 2 * paddingY);
        resize(int(m_labelSize.width()) + 2 * shadowReach, int(m_labelSize.height()) + 2 * shadowReach);
        update();
    }
    QString title() const { return m_title; }
    double labelWidth() const { return m_labelSize.width(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card(shadowReach, shadowReach, m_labelSize.width(), m_labelSize.height());
        // Shadow: black at 0.15 in all, 2 points down, fading out over its reach.
        painter.setPen(Qt::NoPen);
        // From the largest layer to the smallest, so they pile up towards the card: alpha 4 at i =
        // 4, 15 at i = 1.
        for (int i = 4; i >= 1; --i) {
            painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * 0.15 * (1.0 - i / 5.0) / 2.0))));
            painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
        }
        // The material: the window's colour lifted towards white.
        const QColor window = palette().color(QPalette::Window);
        const QColor material = QColor::fromRgbF(window.redF() * 0.6f + 0.4f, window.greenF() * 0.6f + 0.4f,
                                                 window.blueF() * 0.6f + 0.4f, 0.97f);
        QPainterPath shape;
        shape.addRoundedRect(card, radius, radius);
        painter.fillPath(shape, material);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15f);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards keeps the whole width of the pen inside the card.
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(card, Qt::AlignCenter, m_title);
    }

private:
    QString m_title;
    QSizeF m_labelSize;
};

HoverTitleHost::HoverTitleHost(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_bubble(new Bubble(this)), m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The host takes the size its layout asks for. The bubble is not in the layout, so a long
    // title never stretches the window's content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (content)
        layout->addWidget(content);

    m_opacity->setOpacity(0);
    m_bubble->setGraphicsEffect(m_opacity);
    m_bubble->hide();
    m_fade->setDuration(120);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // This also fires after a fade-in, hence the check of the item. Stopping a fade halfway does
    // not emit finished, so a title that returns in time is not hidden.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_center.item())
            m_bubble->hide();
    });
    connect(&m_center, &HoverTitleCenter::itemChanged, this, &HoverTitleHost::showItem);
}

QWidget* HoverTitleHost::bubble() const
{
    // Null already during the fade-out, although the widget is still on screen then.
    return m_center.item() ? m_bubble : nullptr;
}

HoverTitleHost* HoverTitleHost::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<HoverTitleHost*>(w))
            return host;
    }
    return nullptr;
}

double HoverTitleHost::labelX(const HoverTitleCenter::Item& item, double labelWidth, double hostWidth)
{
    // For a label 60 wide in a host 320 wide, a control centred at 10 gives -20, moved to 6, and
    // one centred at 310 gives 280, moved to 254. A label too wide for the host starts at 6 and
    // runs over on the right.
    double x = item.anchor.center().x() - labelWidth / 2;
    if (item.alignment == Qt::AlignLeft)
        x = item.anchor.left();
    else if (item.alignment == Qt::AlignRight)
        x = item.anchor.right() - labelWidth;
    // 6 points from the left edge always, from the right one when it fits.
    return std::min(std::max(x, double(edgeInset)), std::max(hostWidth - labelWidth - edgeInset, double(edgeInset)));
}

void HoverTitleHost::showItem()
{
    m_fade->stop();
    // Starts from the opacity reached so far, so a change in the middle of a fade does not make
    // the bubble jump.
    m_fade->setStartValue(m_opacity->opacity());
    if (!m_center.item()) {
        m_fade->setEndValue(0.0);
        m_fade->start();
        return;
    }
    // The title goes first, since place reads the label width that setTitle measures.
    m_bubble->setTitle(m_center.item()->title);
    place();
    m_bubble->show();
    m_bubble->raise();
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void HoverTitleHost::place()
{
    const std::optional<HoverTitleCenter::Item>& item = m_center.item();
    if (!item)
        return;
    const double x = labelX(*item, m_bubble->labelWidth(), width());
    const double y = item->anchor.bottom() + gap;
    // x and y are meant for the card, which sits shadowReach inside the widget.
    m_bubble->move(int(std::lround(x)) - Bubble::shadowReach, int(std::lround(y)) - Bubble::shadowReach);
}

void HoverTitleHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

} // namespace stillwick
