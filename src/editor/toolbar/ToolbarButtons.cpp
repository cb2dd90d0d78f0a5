// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/toolbar/ToolbarButtons.h"

#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace stillwick {

namespace {

// Makes the toolbar's buttons and paints the ones that don't use the platform style. Factory
// functions return ordinary Qt buttons with fixed heights, and tinted symbol icons come from a
// shared cache. The plate buttons share one paint routine, which draws a highlight for their state
// and then lets the subclass draw its face on top. Swatches paint and hit-test a disc, and the
// hold menu button keeps the style's look without its menu mark.
constexpr double kPlateRadius = 6;

QColor accentColor(const QWidget& widget)
{
    return widget.palette().color(QPalette::Highlight);
}

} // namespace

// Gives an empty icon for an unknown name. A symbol that isn't a template keeps its own colours
// and ignores the palette and size; a template is tinted with the button text colours and cached.
QIcon ToolbarButtons::symbol(const QString& name, const QPalette& palette, int size)
{
    const SymbolIcon symbol = SymbolIcon::named(name);
    if (symbol.isNull())
        return {};
    if (!symbol.isTemplate)
        return symbol.icon;
    // Every editor's toolbar shows the same symbols in the same colours:
    // each is drawn once.
    QHash<QString, QIcon>& drawn = iconsKeptByKey<QIcon>();
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The key holds everything that affects the drawn pixels, so palettes with the same two text
    // colours share an entry, while a changed theme or screen ratio gets a new one.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(name)
                            .arg(size)
                            .arg(palette.color(QPalette::Active, QPalette::ButtonText).rgba())
                            .arg(palette.color(QPalette::Disabled, QPalette::ButtonText).rgba())
                            .arg(dpr);
    if (const auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    QIcon icon;
    // The fixed ratios serve ordinary and double density, and the last one the application's own:
    // at 1.5 the icon holds versions for 1, 2 and 1.5.
    for (const qreal ratio : {1.0, 2.0, dpr}) {
        icon.addPixmap(symbol.pixmap(size, ratio, palette.color(QPalette::Active, QPalette::ButtonText)),
                       QIcon::Normal);
        QColor dimmed = palette.color(QPalette::Disabled, QPalette::ButtonText);
        icon.addPixmap(symbol.pixmap(size, ratio, dimmed), QIcon::Disabled);
    }
    drawn.insert(key, icon);
    return icon;
}

QToolButton* ToolbarButtons::bordered(const QString& symbolName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(symbol(symbolName, button->palette()));
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(32, 28);
    return button;
}

QPushButton* ToolbarButtons::prominent(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(28);
    const QPalette palette = button->palette();
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::HighlightedText);
    QColor disabled = accent;
    disabled.setAlphaF(0.45f);
    // The pressed background reuses the border's darker accent. The disabled colour is written
    // with its alpha, which the plain name() form would drop. All colours are taken from the
    // palette at creation.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 0 14px; font-weight: 600; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:disabled { background: %5; }")
            .arg(accent.name(), text.name(), accent.darker(120).name(), accent.lighter(108).name(),
                 disabled.name(QColor::HexArgb)));
    return button;
}

// The width is the title's plus 24, but at least 44: a title 15 wide gives 44, one 40 wide gives
// 64. It is measured once, so a title set later doesn't change it.
QPushButton* ToolbarButtons::titled(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFocusPolicy(Qt::NoFocus);
    // As wide as the title needs, not the style's wider minimum for dialog
    // buttons: the toolbar has no room to spare.
    button->setFixedSize(std::max(button->fontMetrics().horizontalAdvance(title) + 24, 44), 28);
    return button;
}

// --- Plate buttons ---------------------------------------------------------------

PlateButton::PlateButton(QSize size, QWidget* parent) : QAbstractButton(parent), m_size(size)
{
    // Without a focus policy, a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(size);
}

void PlateButton::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    update();
}

void PlateButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = accentColor(*this);
    // The first state that applies wins: current, then pressed, then hovered while enabled. A
    // current button thus looks the same when pressed, and an idle one has alpha 0 and gets no
    // plate.
    plate.setAlphaF(m_current ? 0.2f : (isDown() ? 0.12f : (underMouse() && isEnabled() ? 0.07f : 0.0f)));
    if (plate.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(rect()), kPlateRadius, kPlateRadius);
    }
    // The painter arrives with antialiasing on and perhaps the plate's brush, so a face must set
    // the pen and brush it needs.
    paintFace(painter);
}

ToolButton::ToolButton(const QString& symbolName, QWidget* parent)
    : PlateButton(QSize(26, 24), parent), m_symbol(symbolName), m_icon(ToolbarButtons::symbol(symbolName, palette()))
{
    // Makes Qt repaint when the pointer enters or leaves, which the hover plate depends on.
    setAttribute(Qt::WA_Hover);
}

void ToolButton::changeEvent(QEvent* event)
{
    // The icon has its colours drawn in, so a new palette needs a new icon.
    if (event->type() == QEvent::PaletteChange)
        m_icon = ToolbarButtons::symbol(m_symbol, palette());
    PlateButton::changeEvent(event);
}

void ToolButton::paintFace(QPainter& painter)
{
    const QRect iconRect(QPoint(0, 0), QSize(16, 16));
    // Both centres are rounded down the same way: in a 26 by 24 button, (12, 11) less (7, 7) puts
    // the icon at (5, 4), with equal margins on opposite sides.
    m_icon.paint(&painter, QRect(rect().center() - iconRect.center(), iconRect.size()), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

StrokeButton::StrokeButton(double dotSize, QWidget* parent) : PlateButton(QSize(24, 24), parent), m_dot(dotSize)
{
    setAttribute(Qt::WA_Hover);
}

void StrokeButton::paintFace(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // The QRectF centre of a 24 point button is exactly 12, where the integer QRect centre would
    // be 11 and set the dot off-centre.
    const QPointF centre = QRectF(rect()).center();
    painter.drawEllipse(centre, m_dot / 2, m_dot / 2);
}

// --- Swatches ------------------------------------------------------------------------

ColorSwatch::ColorSwatch(const AnnotationColor& color, QWidget* parent, int discSize)
    : QAbstractButton(parent), m_color(color), m_disc(discSize)
{
    setFocusPolicy(Qt::NoFocus);
    // Relies on m_disc being set in the initialiser list, since sizeHint reads it.
    setFixedSize(sizeHint());
    setAccessibleName(color.name());
}

QSize ColorSwatch::sizeHint() const
{
    // The ring lies 3 points outside the disc.
    return QSize(m_disc + 6, m_disc + 6);
}

void ColorSwatch::setRinged(bool ringed)
{
    if (m_ringed == ringed)
        return;
    m_ringed = ringed;
    update();
}

// Only the disc takes clicks, not the ring's margin or the corners. The 0.5 measures from the
// pixel's middle: with a disc of 16 the centre is 11, so on row 11 pixel 3 is about 7.5 away and
// hits, while pixel 2 is about 8.5 away and misses.
bool ColorSwatch::hitButton(const QPoint& position) const
{
    const QPointF centre = QRectF(rect()).center();
    return std::hypot(position.x() + 0.5 - centre.x(), position.y() + 0.5 - centre.y()) <= m_disc / 2.0;
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double r = m_disc / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.toQColor());
    painter.drawEllipse(centre, r, r);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.25f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width is taken off the radius, so the faint outline stays inside the disc. It
    // keeps a swatch visible when its colour is close to the background.
    painter.drawEllipse(centre, r - 0.5, r - 0.5);
    if (m_ringed) {
        // 2.5 wide, its outer edge 3 outside the disc.
        painter.setPen(QPen(accentColor(*this), 2.5));
        // With a disc of 16 the radius is 8 + 3 - 1.25 = 9.75, so the pen covers 8.5 to 11. That
        // leaves a gap of 0.5 and ends exactly at the edge of the 22 point widget.
        painter.drawEllipse(centre, r + 3 - 1.25, r + 3 - 1.25);
    }
}

// --- Hold menus ----------------------------------------------------------------------------

HoldMenuButton::HoldMenuButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(false);
    // A short click triggers the button itself; holding it down opens the menu.
    setPopupMode(QToolButton::DelayedPopup);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(28);
    setMinimumWidth(32);
}

void HoldMenuButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Clears the flags in this drawing option only, so the style paints no menu arrow while the
    // menu still works.
    option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace stillwick
