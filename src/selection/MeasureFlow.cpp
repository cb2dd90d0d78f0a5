// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/MeasureFlow.h"

namespace stillwick {

// Delivers a confirmed measurement to the clipboard and a toast through borrowed services, which
// must outlive this object and any running measure().
MeasureFlow::MeasureFlow(OnScreenToolServices& services, QObject* parent) : QObject(parent), m_services(services) {}

QCoro::Task<void> MeasureFlow::measure()
{
    const std::optional<std::optional<CaptureSelection>> opened =
        co_await selectOnFrozenScreens(m_services, SelectionMode::measure);
    if (!opened)
        co_return;
    const std::optional<CaptureSelection>& selection = *opened;
    if (selection && selection->measurement()) {
        const QString text = *selection->measurement();
        m_services.copyText(text);
        m_services.showToast(QStringLiteral("Copied ") + text, QStringLiteral("ruler"));
    }
    // Also reached after a cancel; the early return above skips it because no capture is left
    // running then.
    m_services.endCapture();
}

} // namespace stillwick
