// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace stillwick::test {

// Collects the messages logged while it exists, as "category: text" lines;
// they still reach the usual output too.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // The lines of one category, and of one kind when given.
    QStringList lines(const QString& category) const;
    QStringList lines(const QString& category, QtMsgType type) const;

private:
    QtMessageHandler m_previous;
};

} // namespace stillwick::test
