// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/TabSupport.h"

#include "foundation/UserDefaults.h"
#include "ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>

namespace stillwick::TabSupport {

// Builds the common rows and controls of the settings tabs and ties them to the stored settings.
// The follow functions run their callback once at once, so whatever it touches must already exist,
// and then again on each matching signal until the context object is destroyed. The row helpers
// create a row in a section, put one control in it and give that control the row's title as its
// accessible name. The remaining helpers make buttons, symbols and labels, coloured from the
// palette or the form's green.
void follow(SettingsModel& model, QObject* context, std::function<void()> update)
{
    update();
    QObject::connect(&model, &SettingsModel::changed, context, [update] { update(); });
}

void followKeys(SettingsModel& model, QObject* context, const QStringList& keys, std::function<void()> update)
{
    update();
    // The key list and the callback are copied into the connection, so the caller may pass
    // temporaries. Changes to other keys are dropped here.
    QObject::connect(&model.defaults(), &UserDefaults::changed, context, [keys, update](const QString& key) {
        if (keys.contains(key))
            update();
    });
}

Form::Switch* addSwitch(Form::Row* row, SettingsModel& model, const QString& key, bool defaultOn)
{
    Form::Switch* control = Form::boolSwitch(model.defaults(), key, defaultOn, row);
    control->setAccessibleName(row->title());
    row->addControl(control);
    return control;
}

Form::Row* switchRow(Form::Section* section, SettingsModel& model, const QString& title, const QString& caption,
                     const QString& key, bool defaultOn)
{
    auto* row = section->add(new Form::Row(title, caption));
    addSwitch(row, model, key, defaultOn);
    return row;
}

Form::Row* pickerRow(Form::Section* section, const QString& title, const QString& caption, QComboBox* picker)
{
    auto* row = section->add(new Form::Row(title, caption));
    // The row becomes the picker's parent and so deletes it; the caller must not.
    picker->setParent(row);
    picker->setAccessibleName(title);
    row->addControl(picker);
    return row;
}

QPushButton* button(const QString& title, std::function<void()> action, QWidget* parent)
{
    auto* control = new QPushButton(title, parent);
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    control->setAutoDefault(false);
    QObject::connect(control, &QPushButton::clicked, control, [action] { action(); });
    return control;
}

void setSymbol(QLabel* label, const QString& symbol, int size, const QColor& tint)
{
    const SymbolIcon icon = SymbolIcon::named(symbol);
    // An invalid colour, the default argument, means the label's own text colour. The colour is
    // painted into the pixmap, so a later palette change shows only after another call.
    const QColor color = tint.isValid() ? tint : label->palette().color(QPalette::WindowText);
    label->setPixmap(icon.pixmap(size, label->devicePixelRatioF(), color));
    label->setFixedSize(size, size);
}

QToolButton* symbolButton(const QString& symbol, const QString& toolTip, std::function<void()> action, QWidget* parent,
                          int size)
{
    auto* control = new QToolButton(parent);
    const SymbolIcon icon = SymbolIcon::named(symbol);
    control->setIcon(QIcon(icon.pixmap(size, control->devicePixelRatioF(), Form::secondary(control->palette()))));
    control->setIconSize(QSize(size, size));
    control->setAutoRaise(true);
    control->setToolTip(toolTip);
    // The button has no text, so the tool tip also serves as its name for screen readers.
    control->setAccessibleName(toolTip);
    QObject::connect(control, &QToolButton::clicked, control, [action] { action(); });
    return control;
}

QWidget* grantedLabel(QWidget* parent)
{
    auto* container = new QWidget(parent);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* symbol = new QLabel(container);
    setSymbol(symbol, QStringLiteral("checkmark.circle.fill"), 16, Form::green());
    auto* text = new QLabel(QStringLiteral("Granted"), container);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Form::green());
    text->setPalette(palette);
    layout->addWidget(symbol);
    layout->addWidget(text);
    container->setAccessibleName(QStringLiteral("Granted"));
    return container;
}

void setElidedText(QLabel* label, const QString& text, int width)
{
    // Needs the full text on each call: eliding the label's own text again would lose more of it.
    // The tool tip keeps the whole string.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
}

} // namespace stillwick::TabSupport
