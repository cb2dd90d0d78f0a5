// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace stillwick::test {

// Lines as a terminal shows them, in `family` at `pixels`: every character in
// its own cell of the font's grid, two cells in from the left and a line
// down from the top.
QImage terminalLines(const QString& family, int pixels, bool lightOnDark, const QStringList& lines);

} // namespace stillwick::test
