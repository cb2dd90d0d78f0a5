// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TagPopover.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace stillwick {

// Asks for one tag in a popup frame and reports it by signal; emitting does not close the panel. A
// click on the button or Return sends addRequested with the text exactly as typed, untrimmed.
// Hiding the panel emits closed, and closing it also deletes the object, so callers must not use a
// pointer to it after that.
TagPopover::TagPopover(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Add a tag"), this);
    QFont headline = title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Tag, e.g. invoice"));
    m_field->setFixedWidth(200);
    column->addWidget(m_field);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setDefault(true);
    row->addWidget(m_add);
    column->addLayout(row);

    const auto update = [this] {
        const QString text = m_field->text();
        // An empty field counts as blank too, since all_of is true for no characters.
        const bool blank = std::all_of(text.begin(), text.end(),
                                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
        m_add->setEnabled(!blank);
    };
    connect(m_field, &QLineEdit::textChanged, this, update);
    update();
    connect(m_add, &QPushButton::clicked, this, [this] { Q_EMIT addRequested(m_field->text()); });
}

void TagPopover::popUp(QWidget* anchor)
{
    // The width used for centring below is only right once the layout has sized the frame.
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps clamp's bounds in order when the panel is wider than the screen.
        // With room from 0 to 1919 and a width of 230, x stays within 0 to 1689.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(at);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
}

void TagPopover::keyPressEvent(QKeyEvent* event)
{
    // The line edit leaves Return unaccepted, so the key reaches the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT addRequested(m_field->text());
        return;
    }
    QFrame::keyPressEvent(event);
}

void TagPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace stillwick
