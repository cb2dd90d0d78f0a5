// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <algorithm>

namespace stillwick::test {

// Finds the visible QMessageBox among the application's top-level widgets and looks up its buttons
// by text or screen position; the pointers returned pass no ownership and last no longer than the
// box.
QMessageBox* shownMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

QStringList buttonsLeftToRight(const QMessageBox& box)
{
    QList<QAbstractButton*> buttons = box.buttons();
    // buttons() promises no screen order, and global positions compare correctly whatever parent
    // each button has.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    QStringList titles;
    for (QAbstractButton* button : std::as_const(buttons))
        titles.append(button->text());
    return titles;
}

QAbstractButton* buttonTitled(const QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        // Compared exactly, so a mnemonic "&" in the button's text must be in `title` too.
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace stillwick::test
