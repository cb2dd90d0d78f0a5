// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "foundation/preferences/StoredSettings.h"
#include "settings/FormWidgets.h"

#include <QComboBox>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QSlider;

namespace stillwick {
class UserDefaults;
}

// Controls bound to one stored setting each: they show the stored value (or
// the reader's default when it is absent), write the setting the moment the
// user changes them, and follow changes that others make to it.
namespace stillwick::Form {

// A switch for a Boolean setting. Settings that default to on read as on
// unless a Bool is stored; those that default to off use the plain read.
Switch* boolSwitch(UserDefaults& defaults, const QString& key, bool defaultOn, QWidget* parent = nullptr);

// A picker of values with titles, in the given order. `read` gives the value
// to show (nothing: no item shows, as for a stored value no item has);
// choosing an item stores its value through `write`. Only the user's choice
// writes: showing a value never does.
struct PickerItem {
    QString title;
    QVariant value;
};
QComboBox* picker(UserDefaults& defaults, const QString& key, const std::vector<PickerItem>& items,
                  std::function<std::optional<QVariant>(const UserDefaults&)> read,
                  std::function<void(UserDefaults&, const QVariant&)> write, QWidget* parent = nullptr);

// A picker of an enumeration's cases: stored as the raw string; an absent or
// unknown string shows the default case and stays stored until the user
// picks.
template <typename E>
QComboBox* enumPicker(UserDefaults& defaults, const QString& key, const std::vector<std::pair<E, QString>>& titles,
                      QWidget* parent = nullptr);

// A picker of whole numbers: `fallback` shows while the key is absent or not
// a whole number.
QComboBox* integerPicker(UserDefaults& defaults, const QString& key, const std::vector<std::pair<int, QString>>& items,
                         int fallback, QWidget* parent = nullptr);

// A picker of texts, the stored text as it is (the fallback while absent).
QComboBox* stringPicker(UserDefaults& defaults, const QString& key, const std::vector<PickerItem>& items,
                        const QString& fallback, QWidget* parent = nullptr);

// A slider over a number setting across `range` in `step`s, with the value
// written beside it by `text`; it shows what the setting's readers read.
QWidget* numberSlider(UserDefaults& defaults, const QString& key, StoredSettings::NumberRange range, int step,
                      double fallback, int textWidth, std::function<QString(double)> text, QWidget* parent = nullptr);

// Sets the picker to show `value` (no item for a value none has).
void showPickerValue(QComboBox* picker, const std::optional<QVariant>& value);

// The stored case of an enumeration setting; absent or unknown: the default.
template <typename E> E readEnum(const UserDefaults& defaults, const QString& key);

// --- Templates ---------------------------------------------------------------

void storeRawValue(UserDefaults& defaults, const QString& key, const QString& raw);
QString storedString(const UserDefaults& defaults, const QString& key);

template <typename E> E readEnum(const UserDefaults& defaults, const QString& key)
{
    return enumFromRaw<E>(storedString(defaults, key)).value_or(EnumCases<E>::defaultCase);
}

template <typename E>
QComboBox* enumPicker(UserDefaults& defaults, const QString& key, const std::vector<std::pair<E, QString>>& titles,
                      QWidget* parent)
{
    std::vector<PickerItem> items;
    for (const auto& [value, title] : titles)
        items.push_back({title, rawValue(value)});
    return picker(
        defaults, key, items,
        [key](const UserDefaults& store) -> std::optional<QVariant> { return rawValue(readEnum<E>(store, key)); },
        [key](UserDefaults& store, const QVariant& value) { storeRawValue(store, key, value.toString()); }, parent);
}

} // namespace stillwick::Form
