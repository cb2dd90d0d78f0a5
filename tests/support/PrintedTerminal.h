// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace stillwick::test {

class X11Windows;

// A real xterm on the session's X server that has printed some lines, for
// tests that read text off a terminal window: where its window is and the
// grid its characters stand on.
class PrintedTerminal {
public:
    struct Look {
        QString title; // unique within the session: the window is found by it
        QString font; // xterm's -fa, e.g. "DejaVu Sans Mono" or "DejaVu Sans Mono:pixelsize=13"
        int points = 0; // xterm's -fs; 0 leaves the size to `font`
        QString foreground;
        QString background; // a colour name QColor knows: drawn text is told from it
        QString cursor = {}; // xterm's -cr; empty leaves it to xterm
        int columns = 80;
        int lines = 24;
        QPoint at;
        // Hidden: the shell then sleeps. Shown: it stands as a block at the
        // start of the line under the text, waiting for input.
        bool hideCursor = true;
    };

    // Starts the terminal printing `lines`.
    PrintedTerminal(Look look, QStringList lines);
    ~PrintedTerminal(); // ends the terminal
    PrintedTerminal(const PrintedTerminal&) = delete;
    PrintedTerminal& operator=(const PrintedTerminal&) = delete;

    // Finds the terminal's own window once the window manager has framed and
    // shown it, and waits until the first and last characters of every line
    // are drawn on the screen inside it; false if that never happens.
    bool waitUntilShown(const X11Windows& windows);
    // Looks up the window's place again (the window manager may still move
    // it) and the character grid in it; false once the window is gone.
    bool locate(const X11Windows& windows);

    std::uint32_t window() const { return m_window; }
    QRect place() const { return m_place; }
    int cell() const { return m_cell; } // pixels per character
    int line() const { return m_line; } // pixels per line
    QPoint text() const { return m_text; } // top left of the first character

private:
    Look m_look;
    QStringList m_lines;
    QProcess m_process;
    std::uint32_t m_window = 0;
    QRect m_place;
    int m_cell = 0;
    int m_line = 0;
    QPoint m_text;
};

} // namespace stillwick::test
