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
    // With `debug`, the debug messages of our own categories are collected
    // (and shown) too.
    explicit LogCapture(bool debug = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // The lines of one category, and of one kind when given.
    QStringList lines(const QString& category) const;
    QStringList lines(const QString& category, QtMsgType type) const;
    // The number of lines (of any category) that contain `text`.
    int count(const QString& text) const;
    bool contains(const QString& text) const { return count(text) > 0; }

private:
    QtMessageHandler m_previous;
    bool m_debug;
};

} // namespace stillwick::test
