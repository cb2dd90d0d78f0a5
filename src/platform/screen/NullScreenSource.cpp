// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/NullScreenSource.h"

namespace stillwick::screen {

NullScreenSource::NullScreenSource(QString reason) : m_reason(std::move(reason)) {}

QCoro::Task<ShareableContent> NullScreenSource::shareableContent(bool, bool)
{
    throw ScreenSourceError(ScreenSourceError::Kind::unavailable, m_reason);
    co_return {};
}

QCoro::Task<QImage> NullScreenSource::captureImage(const ContentFilter&, const StreamConfiguration&)
{
    throw ScreenSourceError(ScreenSourceError::Kind::unavailable, m_reason);
    co_return {};
}

} // namespace stillwick::screen
