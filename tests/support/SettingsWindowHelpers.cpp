// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SettingsWindowHelpers.h"

#include <gtest/gtest.h>

namespace stillwick::test {

// Lets tests find and operate form widgets by their titles. The lookups search the widget tree
// under a root and return the first match or null, while the picker helpers read a combo box and
// change its choice.
Form::Row* findRow(QWidget* root, const QString& title)
{
    for (Form::Row* row : root->findChildren<Form::Row*>()) {
        if (row->title() == title)
            return row;
    }
    return nullptr;
}

QStringList visibleRowTitles(const Form::Section* section)
{
    QStringList titles;
    for (QWidget* row : section->visibleRows()) {
        // A section may show widgets that are not rows; the cast gives null for them and they are
        // left out.
        if (auto* formRow = qobject_cast<Form::Row*>(row))
            titles << formRow->title();
    }
    return titles;
}

Form::Section* findSection(QWidget* root, const QString& title)
{
    for (Form::Section* section : root->findChildren<Form::Section*>()) {
        if (section->title() == title)
            return section;
    }
    return nullptr;
}

QStringList pickerTitles(const QComboBox* picker)
{
    QStringList titles;
    for (int i = 0; i < picker->count(); ++i)
        titles << picker->itemText(i);
    return titles;
}

void choose(QComboBox* picker, const QString& title)
{
    const int index = picker->findText(title);
    // A missing title records a failure and returns from this function only; the calling test goes
    // on, with the picker unchanged.
    ASSERT_GE(index, 0) << title.toStdString();
    picker->setCurrentIndex(index);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted here,
    // after the index is set.
    Q_EMIT picker->activated(index);
}

} // namespace stillwick::test
