// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PrintedTerminal.h"

#include "support/Desktop.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace stillwick::test {

namespace {

// xterm's text starts this many pixels inside its window; the border
// around it is painted in the background colour.
constexpr int kTerminalBorder = 2;

} // namespace

PrintedTerminal::PrintedTerminal(Look look, QStringList lines) : m_look(std::move(look)), m_lines(std::move(lines))
{
    QString printed = m_lines.join(QStringLiteral("\\n"));
    printed.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const QString command = m_look.hideCursor ? QStringLiteral("printf '\\033[?25l%1'; exec sleep 600").arg(printed)
                                              : QStringLiteral("printf '%1\\n'; exec cat").arg(printed);
    QStringList arguments = {QStringLiteral("-T"), m_look.title, QStringLiteral("-fa"), m_look.font};
    if (m_look.points > 0)
        arguments << QStringLiteral("-fs") << QString::number(m_look.points);
    arguments << QStringLiteral("-bg") << m_look.background << QStringLiteral("-fg") << m_look.foreground;
    if (!m_look.cursor.isEmpty())
        arguments << QStringLiteral("-cr") << m_look.cursor;
    arguments
        << QStringLiteral("-geometry")
        << QStringLiteral("%1x%2+%3+%4").arg(m_look.columns).arg(m_look.lines).arg(m_look.at.x()).arg(m_look.at.y())
        << QStringLiteral("-e") << QStringLiteral("sh") << QStringLiteral("-c") << command;
    m_process.start(QStringLiteral("xterm"), arguments);
}

PrintedTerminal::~PrintedTerminal()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool PrintedTerminal::locate(const X11Windows& windows)
{
    const std::optional<QRect> place = windows.rootGeometry(m_window);
    if (!place)
        return false;
    m_place = *place;
    m_cell = (m_place.width() - 2 * kTerminalBorder) / m_look.columns;
    m_line = (m_place.height() - 2 * kTerminalBorder) / m_look.lines;
    m_text = m_place.topLeft() + QPoint(kTerminalBorder, kTerminalBorder);
    return true;
}

bool PrintedTerminal::waitUntilShown(const X11Windows& windows)
{
    // Searched again until found: a search walking the window tree while
    // another terminal goes away can fail. The window carries its title from
    // the start, before the window manager has framed it: until then it
    // stands where the frame's title bar will be. So it counts once it is
    // viewable inside a frame, and it is told from any other window of the
    // same name by its class.
    const bool found = waitUntil([&] {
        const QByteArray ids = programOutput(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(m_look.title)});
        const std::vector<std::uint32_t> terminals = windows.withClass(QByteArrayLiteral("xterm"));
        for (const QByteArray& id : ids.split('\n')) {
            const std::uint32_t window = id.trimmed().toUInt();
            if (window != 0 && std::ranges::find(terminals, window) != terminals.end() && windows.isViewable(window)
                && !windows.ancestors(window).empty()) {
                m_window = window;
                return true;
            }
        }
        return false;
    });
    if (!found || !waitUntil([&] { return locate(windows) && m_place.width() > 100; }))
        return false;
    // The window is where it is looked up once its border shows the
    // background; a character is drawn once its cell holds a pixel far from
    // the background's grey.
    const QColor background(m_look.background);
    if (!background.isValid())
        return false;
    const int ground = qGray(background.rgb());
    return waitUntil([&] {
        if (!locate(windows))
            return false;
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect inside = m_place.adjusted(0, 0, -1, -1);
        for (const QPoint corner : {inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight()}) {
            if (!screen.rect().contains(corner) || screen.pixel(corner) != background.rgb())
                return false;
        }
        const auto inked = [&](int row, int column) {
            const QRect box(m_text + QPoint(column * m_cell, row * m_line), QSize(m_cell, m_line));
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    if (screen.rect().contains(x, y) && std::abs(qGray(screen.pixel(x, y)) - ground) > 127)
                        return true;
                }
            }
            return false;
        };
        for (int row = 0; row < m_lines.size(); ++row) {
            const QString& line = m_lines[row];
            if (line.trimmed().isEmpty())
                continue;
            qsizetype first = 0;
            while (line[first].isSpace())
                ++first;
            qsizetype last = line.size() - 1;
            while (line[last].isSpace())
                --last;
            if (!inked(row, int(first)) || !inked(row, int(last)))
                return false;
        }
        return true;
    });
}

} // namespace stillwick::test
