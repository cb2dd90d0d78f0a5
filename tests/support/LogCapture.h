// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace stillwick::test {

// Collects every log message (debug level of our categories included) while
// it exists, from any thread. Messages still reach the previous handler.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "category: message" lines, in the order they were logged.
    QStringList messages() const;
    bool contains(const QString& text) const { return count(text) > 0; }
    int count(const QString& text) const;
};

} // namespace stillwick::test
