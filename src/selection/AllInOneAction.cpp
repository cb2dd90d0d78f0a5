// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AllInOneAction.h"

namespace stillwick::AllInOne {

namespace {

// One row of the toolbar's table: what its chip shows and how the hint names
// the action (the timer's phrase has the countdown added).
struct Row {
    const char* title;
    const char* symbol;
    const char* phrase;
};

const Row& row(AllInOneAction action)
{
    static constexpr Row rows[] = {
        {"Screenshot", "camera.viewfinder", "Screenshot"},
        {"Record", "record.circle", "Record"},
        {"Text", "text.viewfinder", "Copy text from"},
        {"Timer", "timer", "Screenshot after "},
    };
    return rows[size_t(action)];
}

} // namespace

QString chipTitle(AllInOneAction action)
{
    return QString::fromLatin1(row(action).title);
}

QString chipSymbol(AllInOneAction action)
{
    return QString::fromLatin1(row(action).symbol);
}

QString hintPhrase(AllInOneAction action, int timerDelay)
{
    const QString phrase = QString::fromLatin1(row(action).phrase);
    if (action != AllInOneAction::timer)
        return phrase;
    // QString::number writes plain ASCII digits whatever the locale.
    return phrase + QString::number(timerDelay) + QStringLiteral(" s of");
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
