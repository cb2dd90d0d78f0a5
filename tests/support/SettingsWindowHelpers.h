// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/FormWidgets.h"

#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

namespace stillwick::test {

// The settings window's rows as a person reads them: by their titles.
Form::Row* findRow(QWidget* root, const QString& title);
// The titles of the rows shown in a section, top to bottom.
QStringList visibleRowTitles(const Form::Section* section);
Form::Section* findSection(QWidget* root, const QString& title);
// The first control of a type in a row.
template <typename T> T* control(Form::Row* row)
{
    return row ? row->findChild<T*>() : nullptr;
}
// The items of a picker, in order.
QStringList pickerTitles(const QComboBox* picker);
// Chooses an item of a picker as the user does.
void choose(QComboBox* picker, const QString& title);

} // namespace stillwick::test
