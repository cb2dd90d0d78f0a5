// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FormBindings.h"

#include "foundation/UserDefaults.h"

#include <QFontDatabase>
#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace stillwick::Form {

// Binds form controls to keys in UserDefaults, in both directions. Each builder makes a control,
// shows the stored value, connects the user's action to a write, and connects
// UserDefaults::changed to a fresh read that skips other keys. The integer, string and enumeration
// pickers all go through picker(), differing only in how they read and write. Writing back a value
// that was merely shown is avoided by listening to user-only signals or by blocking signals during
// the update. The controls hold the defaults by reference, so the defaults must outlive them.
void storeRawValue(UserDefaults& defaults, const QString& key, const QString& raw)
{
    defaults.setString(key, raw);
}

// This and storeRawValue() stand outside the header so that its templates can work with
// UserDefaults while it is only forward-declared there.
QString storedString(const UserDefaults& defaults, const QString& key)
{
    return defaults.stringForKey(key);
}

Switch* boolSwitch(UserDefaults& defaults, const QString& key, bool defaultOn, QWidget* parent)
{
    auto* control = new Switch(parent);
    control->setAccessibleName(key);
    auto read = [&defaults, key, defaultOn] {
        // With `defaultOn`, a key without a Bool reads as on; a stored false still turns the
        // switch off.
        return defaultOn ? defaults.boolValue(key).value_or(true) : defaults.boolForKey(key);
    };
    control->setChecked(read());
    // The control is the context of both connections, so they end with it and never reach a
    // deleted switch.
    QObject::connect(control, &Switch::clicked, control,
                     [&defaults, key](bool checked) { defaults.setBool(key, checked); });
    QObject::connect(&defaults, &UserDefaults::changed, control, [control, key, read](const QString& changed) {
        // toggled(), not clicked(): rows shown under the switch follow, and
        // nothing is written back.
        if (changed == key)
            control->setChecked(read());
    });
    return control;
}

void showPickerValue(QComboBox* picker, const std::optional<QVariant>& value)
{
    // An index of -1 leaves the combo box without a current item, which is how a missing or
    // unlisted value shows.
    int index = -1;
    if (value) {
        for (int i = 0; i < picker->count(); ++i) {
            // The first match wins, so of two items with equal values only the earlier can be
            // shown by a stored value.
            if (picker->itemData(i) == *value) {
                index = i;
                break;
            }
        }
    }
    // Silences currentIndexChanged while the index moves. Code that needs the signal must send it
    // afterwards, as picker() does.
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(index);
}

QComboBox* picker(UserDefaults& defaults, const QString& key, const std::vector<PickerItem>& items,
                  std::function<std::optional<QVariant>(const UserDefaults&)> read,
                  std::function<void(UserDefaults&, const QVariant&)> write, QWidget* parent)
{
    auto* control = new QComboBox(parent);
    control->setAccessibleName(key);
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const PickerItem& item : items)
        control->addItem(item.title, item.value);
    // A long item does not widen the control; its list still shows every
    // item whole.
    control->setMaximumWidth(controlMaximumWidth);
    // Measured after the items are added, since the column hint depends on them. The popup may so
    // become wider than the control itself, whose width is capped above.
    control->view()->setMinimumWidth(control->view()->sizeHintForColumn(0) + 24);
    showPickerValue(control, read(defaults));
    // activated: the user's choice only, so that showing a stored value
    // never writes it.
    QObject::connect(control, &QComboBox::activated, control, [control, &defaults, write](int index) {
        if (index >= 0)
            write(defaults, control->itemData(index));
    });
    QObject::connect(&defaults, &UserDefaults::changed, control,
                     [control, key, read, &defaults](const QString& changed) {
                         if (changed != key)
                             return;
                         showPickerValue(control, read(defaults));
                         // showPickerValue() has blocked this signal, so it is sent by hand for
                         // listeners that follow the picker. It goes out even when the index is
                         // the same as before.
                         Q_EMIT control->currentIndexChanged(control->currentIndex());
                     });
    return control;
}

QComboBox* integerPicker(UserDefaults& defaults, const QString& key, const std::vector<std::pair<int, QString>>& items,
                         int fallback, QWidget* parent)
{
    std::vector<PickerItem> pickerItems;
    for (const auto& [value, title] : items)
        pickerItems.push_back({title, QVariant(qint64(value))});
    return picker(
        defaults, key, pickerItems,
        [key, fallback](const UserDefaults& store) -> std::optional<QVariant> {
            // The fallback stands in only when no integer can be read. A stored 7 among the items
            // 5, 10 and 30 is passed on as 7 and leaves the picker blank.
            return QVariant(store.integerValue(key).value_or(fallback));
        },
        [key](UserDefaults& store, const QVariant& value) { store.setInteger(key, value.toLongLong()); }, parent);
}

QComboBox* stringPicker(UserDefaults& defaults, const QString& key, const std::vector<PickerItem>& items,
                        const QString& fallback, QWidget* parent)
{
    return picker(
        defaults, key, items,
        [key, fallback](const UserDefaults& store) -> std::optional<QVariant> {
            const QString stored = store.stringForKey(key);
            // Tests for null, not for empty: an empty string that was stored is a value of its own
            // and does not give way to the fallback.
            return QVariant(stored.isNull() ? fallback : stored);
        },
        [key](UserDefaults& store, const QVariant& value) { store.setString(key, value.toString()); }, parent);
}

// The slider holds step numbers, not values: 10 to 50 in steps of 5 gives positions 0 to 8, and
// position 3 stands for 10 + 3 * 5 = 25. `step` must not be zero. If it does not divide the range
// evenly, the last position lies below the maximum: 10 to 48 in steps of 5 ends at 45.
QWidget* numberSlider(UserDefaults& defaults, const QString& key, StoredSettings::NumberRange range, int step,
                      double fallback, int textWidth, std::function<QString(double)> text, QWidget* parent)
{
    const int minimum = int(range.minimum);
    const int maximum = int(range.maximum);
    auto* container = new QWidget(parent);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* slider = new QSlider(Qt::Horizontal, container);
    slider->setAccessibleName(key);
    // The slider counts steps, so that every position is a valid value.
    slider->setRange(0, (maximum - minimum) / step);
    slider->setPageStep(1);
    slider->setFixedWidth(180);
    auto* value = secondaryLabel(QString(), false, container);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font takes over the label's point size, so digits keep their place without
    // looking larger or smaller than the other secondary text.
    digits.setPointSizeF(value->font().pointSizeF());
    value->setFont(digits);
    // A fixed width keeps the slider still while the text changes length.
    value->setFixedWidth(textWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(slider);
    layout->addWidget(value);
    auto read = [&defaults, key, fallback, range] {
        return StoredSettings::readDouble(defaults, key, fallback, range);
    };
    auto show = [slider, value, read, minimum, step, text] {
        const double current = read();
        // Rounds to the nearest step. With a minimum of 10 and steps of 5, a stored 23 gives 2.6
        // and so position 3, while the text still shows 23.
        const int position = int(std::lround((current - minimum) / step));
        // Without the blocker, setValue() would emit valueChanged and the handler below would
        // replace a stored 23 with the rounded 25.
        const QSignalBlocker blocker(slider);
        slider->setValue(position);
        value->setText(text(current));
    };
    show();
    // valueChanged covers dragging, keys and the wheel alike, so each new position is stored as it
    // is reached.
    QObject::connect(slider, &QSlider::valueChanged, slider, [&defaults, key, minimum, step](int position) {
        defaults.setDouble(key, double(minimum + position * step));
    });
    // After the first show(), the text is refreshed only from here. The slider's own write
    // therefore relies on this signal too for the number beside it.
    QObject::connect(&defaults, &UserDefaults::changed, slider, [key, show](const QString& changed) {
        if (changed == key)
            show();
    });
    return container;
}

} // namespace stillwick::Form
