// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace stillwick {

// When the capture of a recording began, for the clocks that show how long
// it has run. Main thread.
class RecordingStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QDateTime> startedAt READ startedAt NOTIFY startedAtChanged)
public:
    using QObject::QObject;

    const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
    // Observers hear of it only when the value changes.
    void setStartedAt(std::optional<QDateTime> startedAt);

    // The menu clock and video durations: "0:00" without a start, else the
    // whole seconds since it as "m:ss", or "h:mm:ss" from an hour on; a
    // start in the future counts as now.
    static QString elapsedText(const std::optional<QDateTime>& start, const QDateTime& now);

    // Whole seconds from `start` to `now`, truncated, never negative.
    static qint64 wholeSeconds(const QDateTime& start, const QDateTime& now);

Q_SIGNALS:
    void startedAtChanged();

private:
    std::optional<QDateTime> m_startedAt;
};

} // namespace stillwick
