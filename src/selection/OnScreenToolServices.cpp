// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/OnScreenToolServices.h"

namespace stillwick {

QCoro::Task<std::optional<OnScreenToolServices::FrozenScreens>> freezeScreens(OnScreenToolServices& services)
{
    std::exception_ptr failure;
    try {
        co_return co_await services.frozenScreens();
    } catch (...) {
        failure = std::current_exception();
    }
    services.reportFailure(failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::optional<CaptureSelection>>> selectOnFrozenScreens(OnScreenToolServices& services,
                                                                                  SelectionMode mode)
{
    if (!services.beginCapture())
        co_return std::nullopt;
    // Before any panel shows: afterwards the panels would be in front.
    const std::function<void()> giveKeyboardBack = services.noteFrontmostApplication();

    std::optional<OnScreenToolServices::FrozenScreens> screens = co_await freezeScreens(services);
    if (!screens) {
        services.endCapture();
        co_return std::nullopt;
    }
    // Pixels and measurements are taken on the displays alone: no windows.
    screens->windows.clear();
    std::optional<CaptureSelection> selection = co_await services.select(std::move(*screens), mode);
    if (giveKeyboardBack)
        giveKeyboardBack();
    co_return std::optional<std::optional<CaptureSelection>>(std::move(selection));
}

} // namespace stillwick
