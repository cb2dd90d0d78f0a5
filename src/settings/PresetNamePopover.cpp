// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/PresetNamePopover.h"

#include "settings/FormWidgets.h"
#include "settings/SettingsModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace stillwick {

PresetNamePopover::PresetNamePopover(SettingsModel& model, QWidget* anchor)
    : QFrame(anchor->window(), Qt::Popup | Qt::FramelessWindowHint), m_model(model), m_anchor(anchor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Save Background Preset"), this);
    title->setFont(Form::headlineFont(title->font()));
    layout->addWidget(title);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Name, e.g. Blog posts"));
    m_name->setFixedWidth(220);
    layout->addWidget(m_name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textEdited, &m_model, &SettingsModel::setPresetName);
    // Return saves; a blank name does nothing and the panel stays.
    connect(m_name, &QLineEdit::returnPressed, &m_model, [this] { m_model.saveCurrentPreset(); });
    connect(m_save, &QPushButton::clicked, &m_model, [this] { m_model.saveCurrentPreset(); });
    connect(&m_model, &SettingsModel::changed, this, &PresetNamePopover::update);
    update();
}

void PresetNamePopover::update()
{
    if (m_name->text() != m_model.presetName())
        m_name->setText(m_model.presetName());
    QString blank = m_model.presetName();
    blank.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    m_save->setEnabled(!blank.isEmpty());
    if (m_model.isNamingPreset() && !isVisible()) {
        adjustSize();
        // Under the menu button, centred on it.
        const QPoint below = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height() + 4));
        move(below.x() - width() / 2, below.y());
        show();
        m_name->setFocus();
    } else if (!m_model.isNamingPreset() && isVisible()) {
        hide();
    }
}

void PresetNamePopover::hideEvent(QHideEvent* event)
{
    m_model.setNamingPreset(false);
    QFrame::hideEvent(event);
}

void PresetNamePopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(QColor(0, 0, 0, 50), 1));
    painter.drawPath(shape);
}

} // namespace stillwick
