// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AllInOneAction.h"

namespace stillwick::AllInOne {

QString chipTitle(AllInOneAction action)
{
    switch (action) {
    case AllInOneAction::screenshot:
        return QStringLiteral("Screenshot");
    case AllInOneAction::record:
        return QStringLiteral("Record");
    case AllInOneAction::text:
        return QStringLiteral("Text");
    case AllInOneAction::timer:
        return QStringLiteral("Timer");
    }
    return {};
}

QString chipSymbol(AllInOneAction action)
{
    switch (action) {
    case AllInOneAction::screenshot:
        return QStringLiteral("camera.viewfinder");
    case AllInOneAction::record:
        return QStringLiteral("record.circle");
    case AllInOneAction::text:
        return QStringLiteral("text.viewfinder");
    case AllInOneAction::timer:
        return QStringLiteral("timer");
    }
    return {};
}

QString hintPhrase(AllInOneAction action, int timerDelay)
{
    switch (action) {
    case AllInOneAction::screenshot:
        return QStringLiteral("Screenshot");
    case AllInOneAction::record:
        return QStringLiteral("Record");
    case AllInOneAction::text:
        return QStringLiteral("Copy text from");
    case AllInOneAction::timer:
        // QString::number writes plain ASCII digits whatever the locale.
        return QStringLiteral("Screenshot after ") + QString::number(timerDelay) + QStringLiteral(" s of");
    }
    return {};
}

QString hint(AllInOneAction action, const SelectionConstraint& constraint, int timerDelay)
{
    const QString phrase = hintPhrase(action, timerDelay);
    const QString separator = QStringLiteral("  \u00B7  ");
    if (constraint.kind() == SelectionConstraint::Kind::fixed)
        return QStringLiteral("Click to place") + separator + phrase + QStringLiteral(" this area") + separator
            + QStringLiteral("Esc: cancel");
    return QStringLiteral("Drag to ") + phrase.toLower() + QStringLiteral(" an area") + separator
        + QStringLiteral("F: full screen") + separator + QStringLiteral("Space: window") + separator
        + QStringLiteral("Esc: cancel");
}

} // namespace stillwick::AllInOne
