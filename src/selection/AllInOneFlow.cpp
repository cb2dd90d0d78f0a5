// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/AllInOneFlow.h"

namespace stillwick {

AllInOneFlow::AllInOneFlow(OnScreenToolServices& services, QObject* parent) : QObject(parent), m_services(services) {}

QCoro::Task<void> AllInOneFlow::allInOne()
{
    // The command that runs afterwards holds the busy flag itself.
    if (m_services.isBusy() || !m_services.checkScreenAccess())
        co_return;

    std::optional<OnScreenToolServices::FrozenScreens> screens = co_await freezeScreens(m_services);
    if (!screens)
        co_return;

    AreaSelector::AllInOneResult result = co_await m_services.selectAllInOne(*screens);
    if (!result.selection)
        co_return;
    m_services.setPreselection(std::make_pair(std::move(*screens), std::move(*result.selection)));
    co_await m_services.runAllInOneAction(result.action);
    // A recording may not take the area; it must not linger for the next
    // command either way.
    if (result.action == AllInOneAction::record)
        m_services.setPreselection(std::nullopt);
}

} // namespace stillwick
