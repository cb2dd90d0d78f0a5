// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HoverTitleHost.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace stillwick {
namespace {

// Shows one hover title at a time as a bubble painted on an overlay that covers a root widget and
// lets the mouse through. The centre holds the wanted item and signals only when it changes; the
// host then copies it to m_shown and starts a fade whose values set m_opacity and repaint. Item
// and m_shown are kept apart so that a title can still be painted while it fades out. An event
// filter on the root keeps the overlay at the root's size and on top.
constexpr double kPaddingX = 7;
constexpr double kPaddingY = 4;
constexpr double kRadius = 6;

} // namespace

void HoverTitleCenter::setItem(const std::optional<Item>& item)
{
    if (m_item == item)
        return;
    m_item = item;
    Q_EMIT itemChanged();
}

// Only direct children count, so a second call on the same root returns its first host, while a
// host inside a nested widget is passed over.
HoverTitleHost* HoverTitleHost::install(QWidget* root)
{
    if (auto* existing = root->findChild<HoverTitleHost*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new HoverTitleHost(root);
}

// Starts at the widget itself and climbs through its parents, so the nearest host wins.
HoverTitleHost* HoverTitleHost::find(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = w->findChild<HoverTitleHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

HoverTitleHost::HoverTitleHost(QWidget* root) : QWidget(root), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("hoverTitleHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(root->rect());
    root->installEventFilter(this);
    m_fade->setDuration(int(fadeSeconds * 1000));
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // With an item set, the fade that ended was a fade-in and the title stays. A fade cut
        // short by stop() does not get here, so a new title isn't dropped by the old one's end.
        if (!m_center.item())
            m_shown.reset();
        update();
    });
    connect(&m_center, &HoverTitleCenter::itemChanged, this, &HoverTitleHost::itemChanged);
    raise();
    show();
}

bool HoverTitleHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise(); // stays above controls added later
    }
    return QWidget::eventFilter(watched, event);
}

void HoverTitleHost::itemChanged()
{
    const auto& item = m_center.item();
    // Done before m_shown changes, while the old bubble's place is still known; the shadow reaches
    // up to 6 pixels past it, within the 8 added here.
    if (m_shown)
        update(bubbleRect(*m_shown).adjusted(-8, -8, 8, 8).toAlignedRect());
    if (item)
        m_shown = item;
    m_fade->stop();
    // Starting from the present opacity keeps a change in mid-fade from jumping.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(item ? 1.0 : 0.0);
    m_fade->start();
    raise();
}

QFont HoverTitleHost::labelFont() const
{
    QFont font = this->font();
    // A font sized in pixels reports a point size of -1 and so ends up at 7 points.
    font.setPointSizeF(std::max(font.pointSizeF() * 0.9, 7.0));
    font.setWeight(QFont::Medium);
    return font;
}

// The limits come after the alignment: a label 80 wide, centred on an anchor at 20, would start at
// -20 and is moved to `gap`. A label too wide for the host also starts at `gap` and runs over the
// right edge instead.
double HoverTitleHost::labelX(const HoverTitleCenter::Item& item, double labelWidth, double hostWidth)
{
    double x = item.anchor.center().x() - labelWidth / 2;
    if (item.alignment == Qt::AlignLeft)
        x = item.anchor.left();
    else if (item.alignment == Qt::AlignRight)
        x = item.anchor.right() - labelWidth;
    return std::min(std::max(x, gap), std::max(hostWidth - labelWidth - gap, gap));
}

QRectF HoverTitleHost::bubbleRect(const HoverTitleCenter::Item& item) const
{
    const QFontMetricsF metrics(labelFont());
    const double width = std::ceil(metrics.horizontalAdvance(item.title)) + 2 * kPaddingX;
    const double height = std::ceil(metrics.height()) + 2 * kPaddingY;
    return QRectF(labelX(item, width, this->width()), item.anchor.bottom() + gap, width, height);
}

void HoverTitleHost::paintEvent(QPaintEvent*)
{
    if (!m_shown || m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QRectF bubble = bubbleRect(*m_shown);

    // A soft shadow, 2 down, fading over about 4.
    painter.setPen(Qt::NoPen);
    // Overlapping rings, widest first, with alphas of 3, 6, 9 and 12 out of 255, add up to the
    // darkest shade beside the bubble.
    for (int i = 4; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, qRound(0.15 * 255 * (1.0 - i / 5.0) / 2.5)));
        painter.drawRoundedRect(bubble.adjusted(-i, -i + 2, i, i + 2), kRadius + i, kRadius + i);
    }
    QColor material = palette().color(QPalette::ToolTipBase).lightness() > 128 ? palette().color(QPalette::Window)
                                                                               : palette().color(QPalette::Base);
    material.setAlphaF(0.97f);
    QPainterPath shape;
    shape.addRoundedRect(bubble, kRadius, kRadius);
    painter.fillPath(shape, material);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.15f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    painter.setFont(labelFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(bubble.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                     Qt::AlignCenter | Qt::TextSingleLine, m_shown->title);
}

} // namespace stillwick
