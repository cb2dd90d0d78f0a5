// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WorkingModel.h"

#include <utility>

namespace stillwick {

// Keeps the texts and the stop callback of a running job, storing each new value before signalling
// so that a slot reads the current one.
void WorkingModel::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void WorkingModel::setDetail(const std::optional<QString>& detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    Q_EMIT detailChanged();
}

void WorkingModel::setCancel(std::function<void()> cancel)
{
    const bool could = canCancel();
    m_cancel = std::move(cancel);
    if (canCancel() != could)
        Q_EMIT canCancelChanged();
}

void WorkingModel::cancel()
{
    // Taken out before the signal and the call, so a nested cancel() cannot run the same callback
    // twice.
    const std::function<void()> stop = std::exchange(m_cancel, {});
    if (!stop)
        return;
    Q_EMIT canCancelChanged();
    stop();
}

} // namespace stillwick
