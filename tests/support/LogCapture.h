// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
<<<<<<< HEAD

namespace stillwick::test {

// Collects every log message (debug level of our categories included) while
// it exists, from any thread. Messages still reach the previous handler.
=======
#include <QtGlobal>

namespace stillwick::test {

// Collects the messages logged while it exists, as "category: text" lines;
// they still reach the usual output too.
>>>>>>> main
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

<<<<<<< HEAD
    // "category: message" lines, in the order they were logged.
    QStringList messages() const;
    bool contains(const QString& text) const { return count(text) > 0; }
    int count(const QString& text) const;
=======
    QStringList lines() const;
    // The lines of one category, and of one kind when given.
    QStringList lines(const QString& category) const;
    QStringList lines(const QString& category, QtMsgType type) const;

private:
    QtMessageHandler m_previous;
>>>>>>> main
};

} // namespace stillwick::test
