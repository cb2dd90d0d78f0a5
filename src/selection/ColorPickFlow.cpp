// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/ColorPickFlow.h"

#include "foundation/Log.h"

namespace stillwick {

QCoro::Task<std::optional<SRGBColor>> ColorPickFlow::pickColor()
{
    log::notAvailable("Colour picking");
    co_return std::nullopt;
}

QCoro::Task<void> ColorPickFlow::pickAndCopyColor()
{
    log::notAvailable("Colour picking");
    co_return;
}

} // namespace stillwick
