// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingStatus.h"

namespace stillwick {

void RecordingStatus::setStartedAt(std::optional<QDateTime> startedAt)
{
    // Two empty values are equal too, so clearing an already empty start is silent.
    if (startedAt == m_startedAt)
        return;
    m_startedAt = std::move(startedAt);
    Q_EMIT startedAtChanged();
}

// A start 1999 ms ago gives 1; one 1500 ms ahead gives -1 after the division, which the lower
// bound turns into 0.
qint64 RecordingStatus::wholeSeconds(const QDateTime& start, const QDateTime& now)
{
    // Division truncates towards zero, as whole seconds are counted.
    return std::max<qint64>(0, start.msecsTo(now) / 1000);
}

QString RecordingStatus::elapsedText(const std::optional<QDateTime>& start, const QDateTime& now)
{
    if (!start)
        return QStringLiteral("0:00");
    const qint64 s = wholeSeconds(*start, now);
    // From an hour on the minutes are padded as well: 3725 s gives 1, 62 % 60 = 2 and 5, so
    // "1:02:05", while 3599 s still reads "59:59".
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace stillwick
