// SPDX-License-Identifier: GPL-3.0-or-later
// Text read off a real terminal window on the session's X server, as text
// capture and the history's index read a screenshot of it.
#include "text/TextRecognizer.h"

#include "support/Desktop.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
    constexpr int kColumns = 40;
    constexpr int kLines = 8;
    constexpr int kBorder = 2; // xterm's text starts this many pixels inside its window
    test::X11Windows windows;
    ASSERT_TRUE(windows.isConnected());
    for (const int pixels : {13, 14}) {
        for (const bool lightOnDark : {false, true}) {
            const QString title = QStringLiteral("stillwick-cursor-table-%1-%2").arg(pixels).arg(lightOnDark);
            const QString ink = lightOnDark ? QStringLiteral("white") : QStringLiteral("black");
            const QString ground = lightOnDark ? QStringLiteral("black") : QStringLiteral("white");
            QProcess terminal;
            terminal.start(QStringLiteral("xterm"),
                           {QStringLiteral("-T"), title, QStringLiteral("-fa"),
                            QStringLiteral("DejaVu Sans Mono:pixelsize=%1").arg(pixels), QStringLiteral("-bg"), ground,
                            QStringLiteral("-fg"), ink, QStringLiteral("-cr"), ink, QStringLiteral("-geometry"),
                            QStringLiteral("%1x%2+200+150").arg(kColumns).arg(kLines), QStringLiteral("-e"),
                            QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("printf '%1\\n'; exec cat").arg(rows.join(QStringLiteral("\\n")))});
            // Searched again until found: a search walking the window tree
            // while the last case's terminal goes away can fail.
            std::uint32_t id = 0;
            ASSERT_TRUE(test::waitUntil([&] {
                const QByteArray found = test::programOutput(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
                id = found.split('\n').first().trimmed().toUInt();
                return id != 0;
            }));
            ASSERT_NE(id, 0u);
            std::optional<QRect> place;
            ASSERT_TRUE(test::waitUntil([&] { return (place = windows.rootGeometry(id)) && place->width() > 100; }));
            test::programOutput(QStringLiteral("xdotool"),
                                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(id)});
            // Once the cursor stands under the table as a solid block, with
            // the ground beside it, the table is printed and the window has
            // the keyboard. The window is looked up on every try: the window
            // manager may still move it.
            const QColor inkColour(ink);
            const QColor groundColour(ground);
            QImage screen;
            int cell = 0;
            int line = 0;
            QPoint text;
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
                place = windows.rootGeometry(id);
                if (!place)
                    return false;
                cell = (place->width() - 2 * kBorder) / kColumns;
                line = (place->height() - 2 * kBorder) / kLines;
                text = place->topLeft() + QPoint(kBorder, kBorder);
                cursor = QRect(text + QPoint(0, int(rows.size()) * line), QSize(cell, line));
                screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return filled(cursor, inkColour) && filled(cursor.translated(cell, 0), groundColour);
            })) << "no solid cursor under the table";
            test::saveArtifact(screen.copy(place->adjusted(-20, -30, 20, 20)),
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
            terminal.kill();
            terminal.waitForFinished();
        }
    }
}
