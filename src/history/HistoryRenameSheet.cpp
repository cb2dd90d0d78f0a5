// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryRenameSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace stillwick {
namespace {

// Lays out the rename dialog and turns what the user does into two signals, one asking to commit
// the field's text and one asking to cancel. Nothing is renamed or closed here: whoever listens
// tries the name, then either puts a message in through setError() or closes the dialog. The blank
// test only enables and disables the Rename button; Return goes round it and emits the text as
// typed. An empty text counts as blank.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

} // namespace

HistoryRenameSheet::HistoryRenameSheet(const QString& name, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rename capture"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The dialog keeps to the layout's size hint, so it grows when the message appears and shrinks
    // when it is hidden.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(QStringLiteral("Rename capture"), this);
    QFont headline = title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    m_field = new QLineEdit(name, this);
    m_field->setPlaceholderText(QStringLiteral("Name"));
    m_field->setFixedWidth(280);
    // Typing replaces the old name at once.
    m_field->selectAll();
    column->addWidget(m_field);

    m_error = new QLabel(this);
    // A message may quote a file name; as plain text, anything in it that looks like markup is
    // shown as it is.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setMaximumWidth(280);
    QFont callout = m_error->font();
    callout.setPixelSize(12);
    m_error->setFont(callout);
    QPalette orange = m_error->palette();
    orange.setColor(QPalette::WindowText, QColor(0xE6, 0x7E, 0x00));
    m_error->setPalette(orange);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // An auto-default button becomes the default one when it takes the focus; without this, Cancel
    // would take that role from Rename.
    m_cancel->setAutoDefault(false);
    m_rename = new QPushButton(QStringLiteral("Rename"), this);
    m_rename->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_rename);
    column->addLayout(buttons);

    const auto updateRename = [this] { m_rename->setEnabled(!isBlank(m_field->text())); };
    connect(m_field, &QLineEdit::textChanged, this, updateRename);
    // The name given to the field came before the connection, so the button's first state has to
    // be set by hand.
    updateRename();
    connect(m_cancel, &QPushButton::clicked, this, &HistoryRenameSheet::cancelRequested);
    connect(m_rename, &QPushButton::clicked, this, [this] { Q_EMIT commitRequested(m_field->text()); });
}

void HistoryRenameSheet::setError(const std::optional<QString>& message)
{
    // Whether there is a message decides the visibility, not its text: an empty message still
    // shows the label.
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

std::optional<QString> HistoryRenameSheet::error() const
{
    // isVisible() would also be false while the dialog itself is not on screen; isHidden() tells
    // only whether the label was hidden.
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

void HistoryRenameSheet::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Also with Rename disabled: the store decides about a blank name.
        Q_EMIT commitRequested(m_field->text());
        return;
    case Qt::Key_Escape:
        // Only the Cancel button cancels.
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void HistoryRenameSheet::closeEvent(QCloseEvent* event)
{
    // Closed by the window manager: as Cancel.
    event->ignore();
    Q_EMIT cancelRequested();
}

} // namespace stillwick
