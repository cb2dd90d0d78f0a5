// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/FormBindings.h"
#include "settings/FormWidgets.h"
#include "settings/SettingsModel.h"

#include <QPushButton>
#include <QToolButton>

#include <functional>

// What the tabs share to build their rows.
namespace stillwick::TabSupport {

// Runs `update` now and after every change of the model, for as long as
// `context` lives.
void follow(SettingsModel& model, QObject* context, std::function<void()> update);
// Runs `update` now and whenever one of `keys` changes in the defaults.
void followKeys(SettingsModel& model, QObject* context, const QStringList& keys, std::function<void()> update);

// Adds to `row` a switch bound to a Boolean setting, named as the row.
Form::Switch* addSwitch(Form::Row* row, SettingsModel& model, const QString& key, bool defaultOn);
// A row with a switch bound to a Boolean setting.
Form::Row* switchRow(Form::Section* section, SettingsModel& model, const QString& title, const QString& caption,
                     const QString& key, bool defaultOn);
// A row with a picker.
Form::Row* pickerRow(Form::Section* section, const QString& title, const QString& caption, QComboBox* picker);
// A push button that runs `action`.
QPushButton* button(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
// A borderless button showing a symbol.
QToolButton* symbolButton(const QString& symbol, const QString& toolTip, std::function<void()> action,
                          QWidget* parent = nullptr, int size = 16);
// The green "Granted" label with its check mark.
QWidget* grantedLabel(QWidget* parent = nullptr);
// A symbol as a label's picture, in the label's text colour unless `tint`.
void setSymbol(QLabel* label, const QString& symbol, int size, const QColor& tint = {});
// Elides `text` in the middle to `width` pixels of the label's font.
void setElidedText(QLabel* label, const QString& text, int width);

} // namespace stillwick::TabSupport
