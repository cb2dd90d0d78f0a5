// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/image/ResizeForm.h"

#include "editor/toolbar/ToolbarButtons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace stillwick {
namespace {

// What the fields hold: enough to type a value past the limit and see the
// button go grey.
constexpr int kFieldMaximum = 999999;

// Builds one of the two number fields. Zero is in the range, so a side may pass through it while
// being typed; canResize() then keeps the button grey.
QSpinBox* sideField(const QString& name, QWidget* parent)
{
    auto* field = new QSpinBox(parent);
    field->setRange(0, kFieldMaximum);
    field->setFixedWidth(70);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setAlignment(Qt::AlignRight);
    field->setAccessibleName(name);
    // valueChanged comes with each digit typed, so the other side and the button follow before the
    // edit is finished.
    field->setKeyboardTracking(true);
    return field;
}

} // namespace

// Lays out the form and wires both fields to the button. m_size stays the size given here, and
// percentages, proportions and the check of canResize() are reckoned from it, so repeated edits
// don't add up rounding errors. A result leaves the form only through onResize.
ResizeForm::ResizeForm(QSize size, std::function<void(int, int)> onResize, QWidget* parent)
    : QWidget(parent),
      m_size(size),
      m_onResize(std::move(onResize)),
      m_width(sideField(QStringLiteral("Width"), this)),
      m_height(sideField(QStringLiteral("Height"), this)),
      m_keep(new QCheckBox(QStringLiteral("Keep aspect ratio"), this)),
      m_resize(ToolbarButtons::prominent(QStringLiteral("Resize"), this))
{
    setObjectName(QStringLiteral("resizeForm"));
    setFixedWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Resize Image"), this);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    column->addWidget(heading);

    auto* now = new QLabel(QStringLiteral("Now %1 \u00D7 %2 px").arg(size.width()).arg(size.height()), this);
    QFont caption = now->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    now->setFont(caption);
    QPalette secondary = now->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    now->setPalette(secondary);
    column->addWidget(now);

    auto* percents = new QHBoxLayout;
    percents->setSpacing(6);
    for (const int percent : {25, 50, 75, 200}) {
        QPushButton* button = ToolbarButtons::titled(QString::number(percent) + QLatin1Char('%'), this);
        connect(button, &QPushButton::clicked, this, [this, percent] { applyPercent(percent); });
        percents->addWidget(button);
    }
    column->addLayout(percents);

    auto* sides = new QHBoxLayout;
    sides->setSpacing(6);
    sides->addWidget(m_width);
    sides->addWidget(new QLabel(QStringLiteral("\u00D7"), this));
    sides->addWidget(m_height);
    sides->addWidget(new QLabel(QStringLiteral("px"), this));
    sides->addStretch(1);
    column->addLayout(sides);

    m_keep->setChecked(true);
    m_keep->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_keep);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_resize->setDefault(true);
    actions->addWidget(m_resize);
    column->addLayout(actions);

    // Filled in before the connections below, so opening the form doesn't run the proportion code.
    // The button's first state therefore needs the direct refreshButton() call at the end; as the
    // fields hold the current size, it starts grey.
    m_width->setValue(size.width());
    m_height->setValue(size.height());
    connect(m_width, &QSpinBox::valueChanged, this, &ResizeForm::widthChanged);
    connect(m_height, &QSpinBox::valueChanged, this, &ResizeForm::heightChanged);
    connect(m_resize, &QPushButton::clicked, this, [this] {
        if (canResize(m_width->value(), m_height->value(), m_size) && m_onResize)
            m_onResize(m_width->value(), m_height->value());
    });
    // Return in a field presses Resize.
    for (QSpinBox* field : {m_width, m_height})
        connect(field, &QSpinBox::editingFinished, this, [this, field] {
            // editingFinished also comes when a field loses the focus; the hasFocus() test keeps
            // leaving a field with Tab from resizing the picture.
            if (field->hasFocus() && m_resize->isEnabled())
                m_resize->click();
        });
    refreshButton();
}

bool ResizeForm::canResize(int width, int height, QSize current)
{
    const bool inRange = width >= 1 && width <= maximumSide && height >= 1 && height <= maximumSide;
    return inRange && QSize(width, height) != current;
}

int ResizeForm::proportional(int value, int numerator, int denominator)
{
    // The product is made in double: 999999 * 20000 would overflow an int. On a 1600 x 900 image a
    // width of 400 gives 400 * 900 / 1600 = 225. The callers make sure that the denominator isn't
    // zero.
    const double exact = std::round(double(value) * numerator / denominator);
    return int(std::clamp(exact, 0.0, double(kFieldMaximum)));
}

void ResizeForm::applyPercent(int percent)
{
    // Both sides are set from m_size, so the proportion code must stay out: at 25 per cent a 1600
    // x 900 image becomes 400 x 225. A side of 1 pixel rounds to 0, which leaves Resize grey.
    m_linking = true;
    m_width->setValue(int(std::round(m_size.width() * percent / 100.0)));
    m_height->setValue(int(std::round(m_size.height() * percent / 100.0)));
    m_linking = false;
    refreshButton();
}

void ResizeForm::widthChanged(int value)
{
    if (!m_linking && m_keep->isChecked() && m_size.width() > 0) {
        const int height = proportional(value, m_size.height(), m_size.width());
        // Without the flag heightChanged() would answer and overwrite what is being typed: on 1600
        // x 900 a width of 401 gives a height of 226, and 226 would turn back into a width of 402.
        m_linking = true;
        if (height != m_height->value())
            m_height->setValue(height);
        m_linking = false;
    }
    refreshButton();
}

void ResizeForm::heightChanged(int value)
{
    if (!m_linking && m_keep->isChecked() && m_size.height() > 0) {
        const int width = proportional(value, m_size.width(), m_size.height());
        m_linking = true;
        if (width != m_width->value())
            m_width->setValue(width);
        m_linking = false;
    }
    refreshButton();
}

void ResizeForm::refreshButton()
{
    m_resize->setEnabled(canResize(m_width->value(), m_height->value(), m_size));
}

} // namespace stillwick
