// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace stillwick {

// What the sensitive-info scan found on one card's capture; the card shows a
// badge while it is 1 or more. Main thread.
class QuickAccessStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(int sensitiveCount READ sensitiveCount WRITE setSensitiveCount NOTIFY sensitiveCountChanged)
public:
    using QObject::QObject;

    int sensitiveCount() const { return m_sensitiveCount; }
    // Observers hear of it only when the count changes.
    void setSensitiveCount(int count);

Q_SIGNALS:
    void sensitiveCountChanged(int count);

private:
    int m_sensitiveCount = 0;
};

} // namespace stillwick
