// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PermissionRow.h"

#include "app/WelcomeStyle.h"
#include "ui/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace stillwick {

// Draws one row of the permission list and derives its look from two values, the optional granted
// state and the required flag. The setters, addAction and a palette change all lead to refresh,
// which picks the symbol, its colour, the detail text and the visibility of the buttons anew. The
// constructor calls refresh last, because it uses the labels and the actions area made before it.
// The rounded background is painted separately, from the palette.
PermissionRow::PermissionRow(const QString& title, const QString& detail, std::optional<bool> isGranted, bool required,
                             QWidget* parent)
    : QWidget(parent), m_title(title), m_detail(detail), m_isGranted(isGranted), m_required(required)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    m_symbol = new QLabel(this);
    m_symbol->setFixedWidth(24);
    m_symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(WelcomeStyle::headlineFont(font()));
    texts->addWidget(titleLabel);
    m_detailLabel = new QLabel(detail, this);
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detailLabel->setFont(WelcomeStyle::calloutFont(font()));
    texts->addWidget(m_detailLabel);
    texts->addStretch(1);
    layout->addLayout(texts, 1);

    m_actions = new QWidget(this);
    m_actionsLayout = new QHBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    m_actionsLayout->setSpacing(8);
    layout->addWidget(m_actions, 0, Qt::AlignTop);

    // Maximum keeps the row from growing taller than its size hint, so spare height in the window
    // goes to the stretches around the content.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    refresh();
}

// Takes over the button by giving it a new parent. The refresh is needed because the first button
// may make the actions area visible: an empty one stays hidden.
void PermissionRow::addAction(QWidget* button)
{
    button->setParent(m_actions);
    m_actionsLayout->addWidget(button);
    refresh();
}

void PermissionRow::setDetail(const QString& detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    refresh();
}

// The comparison tells no state from false, so a change between the two still redraws the row. An
// equal value stops here, and repeated updates cost nothing.
void PermissionRow::setGranted(std::optional<bool> isGranted)
{
    if (isGranted == m_isGranted)
        return;
    m_isGranted = isGranted;
    refresh();
}

QString PermissionRow::symbolName() const
{
    if (!m_isGranted)
        return QStringLiteral("info.circle");
    if (*m_isGranted)
        return QStringLiteral("checkmark.circle.fill");
    return m_required ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("circle");
}

QColor PermissionRow::symbolColor() const
{
    if (m_isGranted && *m_isGranted)
        return WelcomeStyle::green();
    // A granted row has already returned above, so a state that is set can only be false here.
    if (m_isGranted && m_required)
        return WelcomeStyle::orange();
    return WelcomeStyle::secondary(palette());
}

void PermissionRow::refresh()
{
    // A symbol drawn at a 20-point font is about 20 pixels tall.
    const SymbolIcon symbol = SymbolIcon::named(symbolName());
    m_symbol->setPixmap(symbol.pixmap(20, devicePixelRatioF(), symbolColor()));
    m_detailLabel->setText(m_detail);
    QPalette detailPalette = m_detailLabel->palette();
    detailPalette.setColor(QPalette::WindowText, WelcomeStyle::secondary(palette()));
    m_detailLabel->setPalette(detailPalette);
    // Three conditions must hold: the row has a state, that state is false, and there is at least
    // one button.
    m_actions->setVisible(m_isGranted.has_value() && !*m_isGranted && m_actionsLayout->count() > 0);
}

void PermissionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, WelcomeStyle::rowFill(palette()));
}

// The symbol is a pixmap with its colour drawn in and the detail has a palette of its own, so
// neither would follow a new theme without this. refresh sets the palette of the label, not of the
// row, and so does not trigger this event again.
void PermissionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace stillwick
