// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScrollFixtureWindow.h"

#include "support/BuildPaths.h"
#include "support/TestSupport.h"

#include <stdexcept>

namespace stillwick::test {

using namespace std::chrono_literals;

// Drives the fixture program over its standard input and output, one text line per message. The
// constructor waits for a `ready` line carrying the window's id. From then on, what comes back
// passes through read(), which stores each line and updates the id or scroll position; the queries
// for lines, position and key presses read first, so they reflect the output received by then. The
// destructor asks the program to quit before it resorts to killing it.
ScrollFixtureWindow::ScrollFixtureWindow(QPoint position)
{
    m_process.start(scrollFixtureProgram(),
                    {QStringLiteral("--x=%1").arg(position.x()), QStringLiteral("--y=%1").arg(position.y())});
    if (!m_process.waitForStarted(15000))
        throw std::runtime_error("stillwick-scroll-fixture did not start: " + m_process.errorString().toStdString());
    const bool ready = waitUntil(
        [&] {
            read();
            return m_id != 0;
        },
        30s);
    if (!ready)
        throw std::runtime_error("stillwick-scroll-fixture did not say ready: "
                                 + m_process.readAllStandardError().toStdString());
}

ScrollFixtureWindow::~ScrollFixtureWindow()
{
    if (m_process.state() == QProcess::Running) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        // Waits again so that a killed process has ended before m_process is destroyed.
        m_process.waitForFinished(5000);
    }
}

void ScrollFixtureWindow::read()
{
    // Takes whole lines only; a half-received one stays buffered for the next call.
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine().trimmed());
        m_lines.append(line);
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QLatin1String("ready"))
            m_id = words[1].toUInt();
        else if (words.size() == 2 && words[0] == QLatin1String("scroll"))
            m_scrollTop = words[1].toInt();
    }
}

QStringList ScrollFixtureWindow::lines()
{
    read();
    return m_lines;
}

int ScrollFixtureWindow::scrollTop()
{
    read();
    return m_scrollTop;
}

void ScrollFixtureWindow::scrollTo(int top)
{
    // Counted before the command is sent, so an `ok` from an earlier scroll isn't taken for this
    // one: with 5 lines already read, the search starts at index 5.
    const qsizetype before = lines().size();
    m_process.write(QStringLiteral("scroll %1\n").arg(top).toUtf8());
    const bool done = waitUntil(
        [&] {
            const QStringList all = lines();
            for (qsizetype i = before; i < all.size(); ++i) {
                if (all[i] == QLatin1String("ok"))
                    return true;
            }
            return false;
        },
        10s);
    if (!done)
        throw std::runtime_error("stillwick-scroll-fixture did not scroll");
}

int ScrollFixtureWindow::keyPresses(const QString& name)
{
    return int(lines().count(QStringLiteral("key ") + name));
}

} // namespace stillwick::test
