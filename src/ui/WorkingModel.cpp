// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WorkingModel.h"

namespace stillwick {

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

} // namespace stillwick
