// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>

namespace stillwick::test {

// The session's accessibility bus, as a desktop with assistive technologies
// turned on runs it (at-spi-bus-launcher, which starts the bus and its
// registry): applications report their focus there. Ended when the object
// goes. Construction throws std::runtime_error when it does not come up.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

private:
    QProcess m_launcher;
};

// The stillwick-typing-fixture program: a window of another process with a
// text field and a password field, reporting its focus on the accessibility
// bus. Construction returns once the window shows, and throws
// std::runtime_error when it does not.
class TypingFixture {
public:
    explicit TypingFixture(const QRect& geometry);
    ~TypingFixture();
    TypingFixture(const TypingFixture&) = delete;
    TypingFixture& operator=(const TypingFixture&) = delete;

    qint64 processID() const { return m_pid; }
    // The fields' centres on the screen.
    QPoint textField() const { return m_text; }
    QPoint passwordField() const { return m_password; }
    // What each field holds, as the program last said.
    QString text();
    QString password();

private:
    void readLines();

    QProcess m_process;
    qint64 m_pid = 0;
    QPoint m_text;
    QPoint m_password;
    QString m_lastText;
    QString m_lastPassword;
};

} // namespace stillwick::test
