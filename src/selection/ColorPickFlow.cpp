// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/ColorPickFlow.h"

#include "selection/ColorInspectorController.h"

namespace stillwick {

// Runs a one-pixel pick on the frozen screens as a coroutine and hands the colour to whoever
// awaits it. The copying variant awaits that same pick, copies the formatted text, and gives the
// inspector a callback leading back into the pick before it shows the colour.
ColorPickFlow::ColorPickFlow(OnScreenToolServices& services, UserDefaults& defaults,
                             ColorInspectorController& inspector, QObject* parent)
    : QObject(parent), m_services(services), m_defaults(defaults), m_inspector(inspector)
{
}

QCoro::Task<std::optional<SRGBColor>> ColorPickFlow::pickColor()
{
    const std::optional<std::optional<CaptureSelection>> opened =
        co_await selectOnFrozenScreens(m_services, SelectionMode::color);
    // Without an opened selection there is no capture of ours to end, so endCapture is reached
    // only past this check; a cancelled selection still passes through it.
    if (!opened)
        co_return std::nullopt;
    m_services.endCapture();
    const std::optional<CaptureSelection>& selection = *opened;
    if (selection && selection->color())
        co_return *selection->color();
    co_return std::nullopt;
}

QCoro::Task<std::optional<SRGBColor>> ColorPickFlow::pickAgain(QPointer<ColorPickFlow> flow)
{
    if (!flow)
        co_return std::nullopt;
    co_return co_await flow->pickColor();
}

QCoro::Task<void> ColorPickFlow::pickAndCopyColor()
{
    const std::optional<SRGBColor> color = co_await pickColor();
    if (!color)
        co_return;
    m_services.copyText(format(colorCopyFormat(m_defaults), *color));

    // Holds this flow weakly: once it is gone, a compare picks nothing.
    m_inspector.setPick([flow = QPointer<ColorPickFlow>(this)] { return pickAgain(flow); });
    m_inspector.show(*color);
}

} // namespace stillwick
