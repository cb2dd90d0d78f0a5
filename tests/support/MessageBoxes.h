// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QAbstractButton;
class QMessageBox;

namespace stillwick::test {

// The message box of this process that is on screen now; null when none.
QMessageBox* shownMessageBox();

// Its buttons' titles as they lie on screen, left to right.
QStringList buttonsLeftToRight(const QMessageBox& box);

// Its button titled `title`; null when it has none.
QAbstractButton* buttonTitled(const QMessageBox& box, const QString& title);

} // namespace stillwick::test
