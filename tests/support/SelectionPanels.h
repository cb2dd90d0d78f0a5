// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SelectionWindow.h"

#include <QApplication>
#include <QWidget>

namespace stillwick::test {

// The selection overlay panels of this process that are on screen.
inline int visibleSelectionPanels()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<SelectionWindow*>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}

} // namespace stillwick::test
