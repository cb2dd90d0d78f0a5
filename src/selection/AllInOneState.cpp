// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AllInOneState.h"

namespace stillwick {

// Each setter stores its value before it emits, so directly connected slots, such as the toolbar's
// refreshSelection, read the new choice.
void AllInOneState::setAction(AllInOneAction action)
{
    if (action == m_action)
        return;
    m_action = action;
    Q_EMIT actionChanged();
}

void AllInOneState::setConstraint(const SelectionConstraint& constraint)
{
    if (constraint == m_constraint)
        return;
    m_constraint = constraint;
    Q_EMIT constraintChanged();
}

} // namespace stillwick
