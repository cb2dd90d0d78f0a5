// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/AllInOneAction.h"
#include "selection/SelectionConstraint.h"

#include <QObject>

namespace stillwick {

// What the all-in-one toolbar has chosen: the action and the constraint.
// Made with its selector and shared with the toolbar; observers hear only of
// values that differ from the stored ones. Main thread.
class AllInOneState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    AllInOneAction action() const { return m_action; }
    void setAction(AllInOneAction action);
    const SelectionConstraint& constraint() const { return m_constraint; }
    void setConstraint(const SelectionConstraint& constraint);

Q_SIGNALS:
    void actionChanged();
    void constraintChanged();

private:
    AllInOneAction m_action = AllInOneAction::screenshot;
    SelectionConstraint m_constraint = SelectionConstraint::free();
};

} // namespace stillwick
