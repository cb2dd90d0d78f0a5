// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdint>

namespace stillwick::test {

// The stillwick-scroll-fixture program (support/ScrollFixturePage), started
// as another program's window whose content scrolls. Construction returns
// once its window shows; failures throw std::runtime_error.
class ScrollFixtureWindow {
public:
    explicit ScrollFixtureWindow(QPoint position);
    ~ScrollFixtureWindow();
    ScrollFixtureWindow(const ScrollFixtureWindow&) = delete;
    ScrollFixtureWindow& operator=(const ScrollFixtureWindow&) = delete;

    std::uint32_t id() const { return m_id; }
    qint64 processID() const { return m_process.processId(); }

    // Scrolls the page to `top` and waits until it has.
    void scrollTo(int top);
    // The page's scroll position as last reported.
    int scrollTop();
    // How often the program has reported the key (Qt's name: "Return",
    // "Esc").
    int keyPresses(const QString& name);
    // Every line it has printed so far.
    QStringList lines();

private:
    void read();

    QProcess m_process;
    std::uint32_t m_id = 0;
    QStringList m_lines;
    int m_scrollTop = 0;
};

} // namespace stillwick::test
