// SPDX-License-Identifier: GPL-3.0-or-later
// Text read off a real terminal window on the session's X server, as text
// capture and the history's index read a screenshot of it.
#include "text/TextRecognizer.h"

#include "support/Desktop.h"
#include "support/PrintedTerminal.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace stillwick;

namespace {

QStringList wordsOf(const QString& text)
{
    return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// A table printed by a shell command in xterm, the command then waiting for
// input: the cursor, a solid block in the text's colour, stands at the start
// of the line under the last row. The page layout took it into that row's
// line, and the row came back as one of its cells or as nothing. Read down
// to the cursor, and the last row alone with the cursor's line, every cell
// of the last row must come out, by text capture and by the index alike.
TEST(TerminalTextX11, TheRowAboveTheCursorIsReadWhole)
{
    const QStringList rows = {
        QStringLiteral("Name   N  Qt   Cost  N"), QStringLiteral("kilo   3  93  15.33  7"),
        QStringLiteral("lima   6  44  49.62  1"), QStringLiteral("tango  5  12   4.57  9"),
        QStringLiteral("rigel  2  99  18.86  1"),
    };
    test::X11Windows windows;
    ASSERT_TRUE(windows.isConnected());
    for (const int pixels : {13, 14}) {
        for (const bool lightOnDark : {false, true}) {
            const QString ink = lightOnDark ? QStringLiteral("white") : QStringLiteral("black");
            const QString ground = lightOnDark ? QStringLiteral("black") : QStringLiteral("white");
            test::PrintedTerminal terminal(
                {.title = QStringLiteral("stillwick-cursor-table-%1-%2").arg(pixels).arg(lightOnDark),
                 .font = QStringLiteral("DejaVu Sans Mono:pixelsize=%1").arg(pixels),
                 .foreground = ink,
                 .background = ground,
                 .cursor = ink,
                 .columns = 40,
                 .lines = 8,
                 .at = QPoint(200, 150),
                 .hideCursor = false},
                rows);
            ASSERT_TRUE(terminal.waitUntilShown(windows)) << "the shell never printed the table";
            test::programOutput(
                QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(terminal.window())});
            // Once the cursor stands under the table as a solid block, with
            // the ground beside it, the table is printed and the window has
            // the keyboard. The window is looked up on every try: the window
            // manager may still move it.
            const QColor inkColour(ink);
            const QColor groundColour(ground);
            QImage screen;
            QRect cursor;
            const auto filled = [&](const QRect& box, const QColor& colour) {
                for (int y = box.top() + 1; y < box.bottom(); ++y) {
                    for (int x = box.left() + 1; x < box.right(); ++x) {
                        if (!screen.rect().contains(x, y) || screen.pixelColor(x, y) != colour)
                            return false;
                    }
                }
                return true;
            };
            ASSERT_TRUE(test::waitUntil([&] {
                if (!terminal.locate(windows))
                    return false;
                cursor = QRect(terminal.text() + QPoint(0, int(rows.size()) * terminal.line()),
                               QSize(terminal.cell(), terminal.line()));
                screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return filled(cursor, inkColour) && filled(cursor.translated(terminal.cell(), 0), groundColour);
            })) << "no solid cursor under the table";
            const QRect place = terminal.place();
            const int cell = terminal.cell();
            const int line = terminal.line();
            const QPoint text = terminal.text();
            test::saveArtifact(screen.copy(place.adjusted(-20, -30, 20, 20)),
                               QStringLiteral("xterm-cursor-table-%1px-%2").arg(pixels).arg(lightOnDark));

            const QRect table(text, QSize(int(rows.front().size()) * cell, int(rows.size()) * line));
            const QRect lastRow(text + QPoint(0, (int(rows.size()) - 1) * line), QSize(table.width() + cell, 2 * line));
            const std::pair<const char*, QRect> areas[] = {
                {"down to the cursor", table.united(cursor).adjusted(-cell, -cell, cell, cell)},
                {"last row", lastRow},
            };
            for (const auto& [name, rect] : areas) {
                const QImage area = screen.copy(rect);
                for (const bool tiled : {false, true}) {
                    SCOPED_TRACE(std::to_string(pixels) + " px, "
                                 + (lightOnDark ? "light on dark, " : "dark on light, ") + name
                                 + (tiled ? ", index" : ", capture"));
                    const QString read = tiled ? QCoro::waitFor(TextRecognizer::recognizeTiled(area))
                                               : TextRecognizer::recognizeNow(area, true).text;
                    const QStringList words = wordsOf(read);
                    for (const QString& word : wordsOf(rows.back()))
                        EXPECT_TRUE(words.contains(word)) << word.toStdString() << " not in:\n" << read.toStdString();
                }
            }
        }
    }
}
