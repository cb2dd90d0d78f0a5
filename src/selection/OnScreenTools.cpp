// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/OnScreenTools.h"

#include "selection/ColorInspectorController.h"

#include <QPointer>

namespace stillwick {

OnScreenTools::OnScreenTools(OnScreenToolServices& services, UserDefaults& defaults, InspectorProvider inspector,
                             QObject* parent)
    : QObject(parent), m_services(services), m_defaults(defaults), m_inspector(std::move(inspector))
{
}

namespace {

// The frozen displays, or nothing once the failure to freeze them has been
// recorded.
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

} // namespace

QCoro::Task<std::optional<std::optional<CaptureSelection>>> OnScreenTools::selectOnFrozenScreens(SelectionMode mode)
{
    if (!m_services.beginCapture())
        co_return std::nullopt;
    // Before any panel shows: afterwards the panels would be in front.
    const std::function<void()> giveKeyboardBack = m_services.noteFrontmostApplication();

    std::optional<OnScreenToolServices::FrozenScreens> screens = co_await freezeScreens(m_services);
    if (!screens) {
        m_services.endCapture();
        co_return std::nullopt;
    }
    // Pixels and measurements are taken on the displays alone: no windows.
    screens->windows.clear();
    std::optional<CaptureSelection> selection = co_await m_services.select(std::move(*screens), mode);
    if (giveKeyboardBack)
        giveKeyboardBack();
    co_return std::optional<std::optional<CaptureSelection>>(std::move(selection));
}

QCoro::Task<std::optional<SRGBColor>> OnScreenTools::pickColor()
{
    const std::optional<std::optional<CaptureSelection>> opened = co_await selectOnFrozenScreens(SelectionMode::color);
    if (!opened)
        co_return std::nullopt;
    m_services.endCapture();
    const std::optional<CaptureSelection>& selection = *opened;
    if (selection && selection->color())
        co_return *selection->color();
    co_return std::nullopt;
}

QCoro::Task<std::optional<SRGBColor>> OnScreenTools::pickAgain(QPointer<OnScreenTools> tools)
{
    if (!tools)
        co_return std::nullopt;
    co_return co_await tools->pickColor();
}

QCoro::Task<void> OnScreenTools::pickAndCopyColor()
{
    const std::optional<SRGBColor> color = co_await pickColor();
    if (!color)
        co_return;
    m_services.copyText(format(colorCopyFormat(m_defaults), *color));

    ColorInspectorController& inspector = m_inspector();
    // Holds this object weakly: once it is gone, a compare picks nothing.
    inspector.setPick([tools = QPointer<OnScreenTools>(this)] { return pickAgain(tools); });
    inspector.show(*color);
}

QCoro::Task<void> OnScreenTools::measure()
{
    const std::optional<std::optional<CaptureSelection>> opened = co_await selectOnFrozenScreens(SelectionMode::measure);
    if (!opened)
        co_return;
    const std::optional<CaptureSelection>& selection = *opened;
    if (selection && selection->measurement()) {
        const QString text = *selection->measurement();
        m_services.copyText(text);
        m_services.showToast(QStringLiteral("Copied ") + text, QStringLiteral("ruler"));
    }
    m_services.endCapture();
}

QCoro::Task<void> OnScreenTools::allInOne()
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
