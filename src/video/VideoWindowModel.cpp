// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoWindowModel.h"

namespace stillwick {

// Each setter leaves early when the value is equal, and otherwise stores it before it emits, so a
// slot that reads the model back sees the new state and one that sets the same value again ends
// there.
void VideoWindowModel::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void VideoWindowModel::setDurationText(const QString& text)
{
    if (m_durationText == text)
        return;
    m_durationText = text;
    Q_EMIT durationTextChanged();
}

void VideoWindowModel::setMessage(const std::optional<QString>& message)
{
    // No message and an empty message are unequal, so a change between them is announced.
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void VideoWindowModel::setIsTrimming(bool trimming)
{
    if (m_isTrimming == trimming)
        return;
    m_isTrimming = trimming;
    Q_EMIT isTrimmingChanged();
}

void VideoWindowModel::setIsBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged();
}

void VideoWindowModel::setIsPlayable(bool playable)
{
    if (m_isPlayable == playable)
        return;
    m_isPlayable = playable;
    Q_EMIT isPlayableChanged();
}

} // namespace stillwick
