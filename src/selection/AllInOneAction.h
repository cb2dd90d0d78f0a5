// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "selection/SelectionConstraint.h"

#include <QString>

namespace stillwick {

// What an all-in-one selection is for, chosen in its toolbar. The order is
// the order of the toolbar's chips.
enum class AllInOneAction { screenshot, record, text, timer };

template <> struct EnumCases<AllInOneAction> {
    static constexpr std::array<std::pair<AllInOneAction, std::string_view>, 4> all{{
        {AllInOneAction::screenshot, "screenshot"},
        {AllInOneAction::record, "record"},
        {AllInOneAction::text, "text"},
        {AllInOneAction::timer, "timer"},
    }};
    static constexpr AllInOneAction defaultCase = AllInOneAction::screenshot;
};

inline size_t qHash(AllInOneAction action, size_t seed = 0)
{
    return qHash(rawValue(action), seed);
}

namespace AllInOne {

// The chip's title and symbol id.
QString chipTitle(AllInOneAction action);
QString chipSymbol(AllInOneAction action);

// How the overlays' hint names the action: "Screenshot", "Copy text from",
// "Screenshot after 5 s of"... `timerDelay` is the countdown in seconds.
QString hintPhrase(AllInOneAction action, int timerDelay);

// The hint every overlay shows for this action and constraint: the
// click-to-place form for a fixed size, else the drag form.
QString hint(AllInOneAction action, const SelectionConstraint& constraint, int timerDelay);

} // namespace AllInOne

} // namespace stillwick
