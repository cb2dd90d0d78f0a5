// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AllInOneToolbar.h"

#include "platform/workspace/Compositor.h"
#include "ui/FloatingPanel.h"
#include "ui/SymbolIcon.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace stillwick {

namespace {

// Builds and paints the chips and the card that holds them. A click writes the shared state, whose
// change signals lead back to refreshSelection, so the highlight follows the state and not the
// click itself. The chip vectors are filled in the order of the action and preset lists, and
// refreshSelection pairs them by index. The layout sets the window's size, and each resize hands
// the new card rectangle to FloatingPanel.
constexpr int chipPaddingX = 9;
constexpr int chipPaddingY = 5;
constexpr int chipIconSize = 13;
constexpr int iconSpacing = 4;

} // namespace

ToolbarChip::ToolbarChip(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    setFont(chipFont());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont ToolbarChip::chipFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

void ToolbarChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The selection otherwise shows only as colour, which a screen reader can't convey.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

// Uses the same padding, icon size and spacing as paintEvent, so the two must change together.
// With a symbol, text 40.2 wide and 15 high gives 57.2, rounded up to 58, plus 18 of padding: 76
// by 25.
QSize ToolbarChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text());
    double height = metrics.height();
    if (!m_symbol.isEmpty()) {
        width += chipIconSize + iconSpacing;
        height = std::max<double>(height, chipIconSize);
    }
    return QSize(int(std::ceil(width)) + 2 * chipPaddingX, int(std::ceil(height)) + 2 * chipPaddingY);
}

void ToolbarChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    QColor fill = m_selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    // Pressing darkens only an unselected chip, from 8% to 16% of the text colour; a selected one
    // keeps its full highlight.
    if (!m_selected)
        fill.setAlphaF(isDown() ? 0.16f : 0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const QColor ink = m_selected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    double x = chipPaddingX;
    if (!m_symbol.isEmpty()) {
        const SymbolIcon icon = SymbolIcon::named(m_symbol);
        const QPixmap pixmap = icon.pixmap(chipIconSize, devicePixelRatioF(), ink);
        if (!pixmap.isNull())
            painter.drawPixmap(QPointF(x, (height() - chipIconSize) / 2.0), pixmap);
        // Advances even when the pixmap is null, so the title stays where sizeHint made room for
        // it.
        x += chipIconSize + iconSpacing;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

AllInOneToolbar::AllInOneToolbar(AllInOneState* state, std::function<void()> onChange, QWidget* parent)
    : QWidget(parent,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::NoDropShadowWindowHint),
      m_state(state),
      m_onChange(std::move(onChange)),
      m_composited(workspace::isCompositing())
{
    // Above the frozen screens, which the window manager does not manage
    // either, and never focused: the keys stay with the overlays.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Per-pixel transparency needs a compositor to blend it, so both attributes depend on the
    // answer stored at construction.
    setAttribute(Qt::WA_TranslucentBackground, m_composited);
    setAttribute(Qt::WA_NoSystemBackground, m_composited);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("All-in-One"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin + padding, margin + padding, margin + padding, margin + padding);
    column->setSpacing(8);
    // Holds the window at the layout's size hint, so it can't be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    actions->addStretch();
    for (const AllInOneAction action : allCases<AllInOneAction>()) {
        auto* chip = new ToolbarChip(AllInOne::chipTitle(action), AllInOne::chipSymbol(action), this);
        chip->setObjectName(QStringLiteral("chip.") + rawValue(action));
        // The action is captured by value because the handler outlives the loop. The state is
        // written before the callback runs, and the callback runs even when the chip was already
        // chosen. A destroyed state reads as null through the QPointer and is skipped.
        connect(chip, &QAbstractButton::clicked, this, [this, action] {
            if (m_state && m_state->action() != action)
                m_state->setAction(action);
            if (m_onChange)
                m_onChange();
        });
        actions->addWidget(chip, 0, Qt::AlignVCenter);
        m_actionChips.push_back(chip);
    }
    actions->addStretch();
    column->addLayout(actions);

    auto* constraints = new QHBoxLayout;
    constraints->setSpacing(4);
    constraints->addStretch();
    for (const SelectionConstraint& constraint : SelectionConstraint::presets()) {
        auto* chip = new ToolbarChip(constraint.label(), QString(), this);
        chip->setObjectName(QStringLiteral("chip.") + constraint.label());
        connect(chip, &QAbstractButton::clicked, this, [this, constraint] {
            if (m_state)
                m_state->setConstraint(constraint);
            if (m_onChange)
                m_onChange();
        });
        constraints->addWidget(chip, 0, Qt::AlignVCenter);
        m_constraintChips.push_back(chip);
    }
    constraints->addStretch();
    column->addLayout(constraints);

    if (m_state) {
        connect(m_state, &AllInOneState::actionChanged, this, &AllInOneToolbar::refreshSelection);
        connect(m_state, &AllInOneState::constraintChanged, this, &AllInOneToolbar::refreshSelection);
    }
    // No signal has fired yet, so the chips for the state's current values are marked here.
    refreshSelection();
    adjustSize();
}

// Without a state every chip ends up unselected, and a constraint equal to no preset leaves its
// row without a highlight. Calling this often is cheap, since setSelected returns early for
// unchanged chips.
void AllInOneToolbar::refreshSelection()
{
    const auto actions = allCases<AllInOneAction>();
    const std::vector<SelectionConstraint>& presets = SelectionConstraint::presets();
    for (size_t i = 0; i < m_actionChips.size(); ++i)
        m_actionChips[i]->setSelected(m_state && m_state->action() == actions[i]);
    for (size_t i = 0; i < m_constraintChips.size(); ++i)
        m_constraintChips[i]->setSelected(m_state && m_state->constraint() == presets[i]);
}

// Adding the screen's origin keeps the toolbar on the right monitor: a 400 wide toolbar on a 1920
// wide screen starting at x 1920 lands at 1920 + 760 = 2680. The window includes the transparent
// margin, so the card itself starts 96 + 8 = 104 below the top.
void AllInOneToolbar::placeOn(const QRect& screen)
{
    adjustSize();
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + topOffset);
}

void AllInOneToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rectangle and radius must match those in paintEvent, or shape and drawn card drift
    // apart.
    FloatingPanel::shapeToCard(*this, QRectF(rect()).adjusted(margin, margin, -margin, -margin), cornerRadius,
                               m_composited);
}

void AllInOneToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    FloatingPanel::paintCard(painter, *this, QRectF(rect()).adjusted(margin, margin, -margin, -margin), cornerRadius,
                             margin, m_composited);
}

} // namespace stillwick
