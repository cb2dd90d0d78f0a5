// SPDX-License-Identifier: GPL-3.0-or-later
// Words of a line set in whole-pixel cells are read with as many characters
// as they fill cells, where what the cells show tells which character was
// dropped or read twice; everywhere else readings stay as read.
#include "platform/vision/CellCount.h"
#include "platform/vision/TesseractText.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace stillwick::vision {
namespace {

// Lines of text drawn a character a cell (or as the font sets them where it
// is not `monospaced`), and words read off them as a recogniser gives them:
// `read` holds the lines' readings apart by "|", one reading per drawn
// word. Each character of a reading is boxed on the next cell of its word;
// characters inside brackets all on the one cell ("[0@]x7f" for "0x7f" read
// twice at its zero), and a "_" is a cell read as nothing ("_9:46"). A
// character inside braces is boxed across the boundary before the next
// cell, its middle just short of it ("sda{'}1"), and one inside angle
// brackets across it too, its middle on the boundary ("<O>97"); neither
// takes a cell.
struct CellLines {
    QImage grey;
    std::vector<QRect> boxes;
    std::vector<std::vector<LineWord>> words;
};

CellLines cellLines(const QString& family, int pixelSize, const QString& drawn, const QString& read,
                    bool monospaced = true)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int height = metrics.ascent() + metrics.descent();
    const QStringList drawnLines = drawn.split(QLatin1Char('|'));
    const QStringList readLines = read.split(QLatin1Char('|'));
    qsizetype longest = 0;
    for (const QString& line : drawnLines)
        longest = std::max(longest, line.size());
    const int lineHeight = height + 4;
    CellLines lines;
    lines.grey =
        QImage(int(longest + 4) * cell * 2, int(drawnLines.size()) * lineHeight + 8, QImage::Format_Grayscale8);
    lines.grey.fill(255);
    QPainter painter(&lines.grey);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype n = 0; n < drawnLines.size(); ++n) {
        const QString& line = drawnLines[n];
        const int top = 4 + int(n) * lineHeight;
        // Where each character of the line starts.
        std::vector<int> lefts;
        int x = 2 * cell;
        for (qsizetype k = 0; k <= line.size(); ++k) {
            lefts.push_back(x);
            if (k == line.size())
                break;
            if (monospaced) {
                painter.drawText(QPoint(x, top + metrics.ascent()), QString(line[k]));
                x += cell;
            } else {
                x += metrics.horizontalAdvance(line.left(k + 1)) - metrics.horizontalAdvance(line.left(k));
            }
        }
        if (!monospaced)
            painter.drawText(QPoint(2 * cell, top + metrics.ascent()), line);
        lines.boxes.emplace_back(QPoint(lefts.front(), top), QPoint(lefts.back() - 1, top + height - 1));

        std::vector<LineWord> words;
        qsizetype first = 0;
        for (const QString& reading : readLines[n].split(QLatin1Char(' '))) {
            const qsizetype space = line.indexOf(QLatin1Char(' '), first);
            const qsizetype end = space < 0 ? line.size() : space;
            LineWord word;
            word.box =
                QRect(QPoint(lefts[std::size_t(first)], top), QPoint(lefts[std::size_t(end)] - 1, top + height - 1));
            qsizetype at = first;
            for (qsizetype k = 0; k < reading.size(); ++k, ++at) {
                QString onCell(reading[k]);
                if (reading[k] == QLatin1Char('[')) {
                    const qsizetype closing = reading.indexOf(QLatin1Char(']'), k);
                    onCell = reading.mid(k + 1, closing - k - 1);
                    k = closing;
                } else if (reading[k] == QLatin1Char('_')) {
                    continue;
                } else if (reading[k] == QLatin1Char('{') || reading[k] == QLatin1Char('<')) {
                    const int boundary = lefts[std::size_t(at)];
                    const int reach = std::max(2, cell / 4);
                    const int right = boundary + reach - (reading[k] == QLatin1Char('{') ? 2 : 1);
                    const QRect box(QPoint(boundary - reach, top), QPoint(right, top + height - 1));
                    word.text += reading[k + 1];
                    word.characterBoxes.push_back(box);
                    k += 2;
                    --at;
                    continue;
                }
                const QRect box(QPoint(lefts[std::size_t(at)], top),
                                QPoint(lefts[std::size_t(at) + 1] - 1, top + height - 1));
                for (const QChar character : onCell) {
                    word.text += character;
                    word.characterBoxes.push_back(box);
                }
            }
            words.push_back(std::move(word));
            first = end + 1;
        }
        lines.words.push_back(std::move(words));
    }
    painter.end();
    return lines;
}

QString settled(CellLines& lines, const GlyphReader& readCells = {})
{
    std::vector<ReadLine> read;
    for (std::size_t n = 0; n < lines.boxes.size(); ++n)
        read.push_back({lines.boxes[n], &lines.words[n]});
    settleCellCounts(lines.grey, read, readCells);
    QStringList texts;
    for (const std::vector<LineWord>& words : lines.words) {
        QStringList line;
        for (const LineWord& word : words) {
            EXPECT_EQ(word.characterBoxes.size(), std::size_t(word.text.size())) << word.text.toStdString();
            line << word.text;
        }
        texts << line.join(QLatin1Char(' '));
    }
    return texts.join(QLatin1Char('|'));
}

struct CountCase {
    const char* what;
    const char* drawn;
    const char* read;
    const char* expected;
};

// The families and sizes at which their glyphs run into their neighbours'
// cells or fill them.
struct Setting {
    const char* family;
    int pixelSize;
};
constexpr Setting kSettings[] = {{"Anonymous Pro", 13}, {"DejaVu Sans Mono", 12}, {"Hermit", 11}};

void expectSettled(const CountCase& c, bool monospaced = true)
{
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(QStringLiteral("%1: %2 %3 px")
                         .arg(QString::fromUtf8(c.what), QString::fromLatin1(setting.family))
                         .arg(setting.pixelSize)
                         .toStdString());
        CellLines lines = cellLines(QString::fromLatin1(setting.family), setting.pixelSize, QString::fromUtf8(c.drawn),
                                    QString::fromUtf8(c.read), monospaced);
        EXPECT_EQ(settled(lines).toStdString(), c.expected);
    }
}

TEST(CellCount, AWordDroppingOrDoublingACharacterIsReadWithOnePerCell)
{
    const CountCase cases[] = {
        {"a letter drawn thrice read twice", "sshd /srv/www 12:30", "sshd /srv/ww 12:30", "sshd /srv/www 12:30"},
        {"a digit drawn four times read five times", "Card: 4111 1111 1881", "Card: 4111 1[11]11 1881",
         "Card: 4111 1111 1881"},
        {"a zero read twice, its neighbour read elsewhere", "0.08 8.25 18.8", "0.[00]8 8.25 18.8", "0.08 8.25 18.8"},
        {"a zero read with its slash as more, the zero read elsewhere", "10 20 0x7f 30", "10 20 [0@]x7f 30",
         "10 20 0x7f 30"},
        {"a zero at a word's edge dropped, read elsewhere", "10 20 09:46 30", "10 20 _9:46 30", "10 20 09:46 30"},
        {"a mark at a word's end read over the next cell", "Cost Qty Name|Cost 371.77 ok",
         "Cost Qty Name|Cost. 371.77 ok", "Cost Qty Name|Cost 371.77 ok"},
        {"a zero read otherwise elsewhere, the letter read twice beside it", "0x7e3 0x971 0xa76",
         "0x[77]e3 @x971 @xa76", "0x7e3 @x971 @xa76"},
        {"on a line too short to show its cells, in those of the lines above", "Addr 1 7 2|0x971 done 12|172",
         "Addr 1 7 2|0x971 done 12|[41]72", "Addr 1 7 2|0x971 done 12|172"},
        {"on a line of its own, told by the glyph read on others", "Name data|Name Qty", "Name data|N_me Qty",
         "Name data|Name Qty"},
        {"a zero read as two other characters, the zero read elsewhere", "10 20 0x7f 30", "10 20 [O@]x7f 30",
         "10 20 0x7f 30"},
        {"a mark read over two glyphs' cells", "/dev/sda1 46% 11:42", "/dev/sda{‘}1 46% 11:42", "/dev/sda1 46% 11:42"},
        {"a mark read over two digits' cells", "309.92 06:26 78%", "309.92 06:26 7{1}8%", "309.92 06:26 78%"},
        {"a character read off the middle of a cell another is read on", "sierra 97 00:17", "sierra <O>97 00:17",
         "sierra 97 00:17"},
        {"a letter alone read with a mark beside it", "Qty S 12 ok", "Qty S<$> 12 ok", "Qty S 12 ok"},
        {"marks drawn at a word's edges stay beside a character read twice", "(602.59) 68% ok", "(602.5[99]) 6<8>8% ok",
         "(602.59) 68% ok"},
    };
    for (const CountCase& c : cases)
        expectSettled(c);
}

// Two characters read off one cell where nothing else tells which it
// holds: the one the recogniser found likelier stays.
TEST(CellCount, OfTwoCharactersReadOffOneCellTheLikelierStays)
{
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 px").arg(QString::fromLatin1(setting.family)).arg(setting.pixelSize).toStdString());
        CellLines lines = cellLines(QString::fromLatin1(setting.family), setting.pixelSize,
                                    QStringLiteral("18:45 ok 23"), QStringLiteral("[41]8:45 ok 23"));
        for (LineWord& word : lines.words.front()) {
            word.characterChoices.assign(std::size_t(word.text.size()), {});
            for (qsizetype k = 0; k < word.text.size(); ++k)
                word.characterChoices[std::size_t(k)].offer(word.text[k], k == 0 ? 0.4f : 0.9f);
        }
        EXPECT_EQ(settled(lines).toStdString(), "18:45 ok 23");
    }
}

// A line whose characters the recogniser placed a pixel further apart
// than its cells tells a grid of that pitch, in which it would fill fewer
// cells than it does: it is weighed in the cells the other lines show, or
// not at all. (At cells four pixels wide, as some of the smallest
// terminal fonts draw them.)
TEST(CellCount, ALineIsWeighedInThePitchMostLinesShow)
{
    const Setting tiny[] = {{"FreeMono", 7}, {"Hermit", 7}};
    for (const Setting& setting : tiny) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 px").arg(QString::fromLatin1(setting.family)).arg(setting.pixelSize).toStdString());
        CellLines lines =
            cellLines(QString::fromLatin1(setting.family), setting.pixelSize,
                      QStringLiteral("State done|failed ok|stopped"), QStringLiteral("State done|failed ok|stopped"));
        const QRect line = lines.boxes.back();
        const int pitch = line.width() / 7;
        for (QRect& box : lines.words.back().front().characterBoxes)
            box.translate((box.left() - line.left()) / pitch, 0);
        EXPECT_EQ(settled(lines).toStdString(), "State done|failed ok|stopped");
    }
}

// Two characters read off one cell ("bash" read "baesh"), one of them
// boxed a little off the cell's middle: where the two ways of taking one out
// place the rest a pixel apart, which is the scatter of the recogniser's
// boxes, the places tell nothing and the one the recogniser doubted goes;
// where they are further apart, the one boxed off its cell goes.
TEST(CellCount, OnlyPlacesMoreThanAPixelApartTellWhichCharacterGoes)
{
    struct PlaceCase {
        Setting setting;
        int shift; // how far the box of one of the two is moved right
        bool shiftGhost; // whether that is the character read in excess
        float ghostLikelihood;
        float letterLikelihood;
    };
    const PlaceCase cases[] = {
        // In a cell four pixels wide, the letter boxed a pixel off.
        {{"FreeMono", 7}, 1, false, 0.3f, 0.95f},
        // In a cell seven pixels wide, the ghost boxed two pixels off,
        // though the recogniser was surer of it.
        {{"Anonymous Pro", 13}, 2, true, 0.95f, 0.3f},
        {{"DejaVu Sans Mono", 12}, 2, true, 0.95f, 0.3f},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 px")
                         .arg(QString::fromLatin1(c.setting.family))
                         .arg(c.setting.pixelSize)
                         .toStdString());
        CellLines lines =
            cellLines(QString::fromLatin1(c.setting.family), c.setting.pixelSize,
                      QStringLiteral("done ok 12|bash 34 cron"), QStringLiteral("done ok 12|ba[es]h 34 cron"));
        LineWord& word = lines.words.back().front();
        ASSERT_EQ(word.text, QStringLiteral("baesh"));
        word.characterBoxes[c.shiftGhost ? 2 : 3].translate(c.shift, 0);
        word.characterChoices.assign(std::size_t(word.text.size()), {});
        for (qsizetype k = 0; k < word.text.size(); ++k)
            word.characterChoices[std::size_t(k)].offer(word.text[k],
                                                        k == 2       ? c.ghostLikelihood
                                                            : k == 3 ? c.letterLikelihood
                                                                     : 0.9f);
        EXPECT_EQ(settled(lines).toStdString(), "done ok 12|bash 34 cron");
    }
}

TEST(CellCount, ReadingsThatNothingSettlesStayAsRead)
{
    const CountCase cases[] = {
        {"real double letters read right", "need 1881 ssh good", "need 1881 ssh good", "need 1881 ssh good"},
        {"a letter dropped that no cell tells", "state 12 done 34", "stat_ 12 done 34", "stat 12 done 34"},
        {"a glyph read as two others that nothing tells", "15:10 ok 12 33", "15:1[@x] ok 12 33", "15:1@x ok 12 33"},
        {"two characters fewer than the cells", "/srv/www 12 ok", "/srv/w__ 12 ok", "/srv/w 12 ok"},
    };
    for (const CountCase& c : cases)
        expectSettled(c);
    // Set as the font sets it, text stands in no grid of cells.
    expectSettled(
        {"a proportional line", "sshd /srv/www 12:30 good", "sshd /srv/ww 12:30 good", "sshd /srv/ww 12:30 good"},
        false);
}

// The runs of columns holding ink in a cut-out read alone: its glyphs,
// where they stand apart.
int inkRunsOf(const GlyphAlone& glyph)
{
    const int ground = glyph.image.pixelColor(0, 0).value();
    int runs = 0;
    bool before = false;
    for (int x = 0; x < glyph.image.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < glyph.image.height() && !ink; ++y)
            ink = std::abs(glyph.image.pixelColor(x, y).value() - ground) > 48;
        runs += ink && !before ? 1 : 0;
        before = ink;
    }
    return runs;
}

// A word read with characters lost (at small sizes glyphs touch and are
// read as fewer characters than they are) is read again with its cells set
// apart, each glyph standing alone, and takes that reading where it gives a
// character a cell. Words read with a character a cell, lines set as their
// font sets them, and lines in a grid few of the picture's cells repeat in
// are not read again.
TEST(CellCount, AWordReadShortOfItsCellsIsReadAgainByItsCells)
{
    struct ByCellsCase {
        const char* what;
        const char* drawn;
        const char* read;
        const char* readAgain; // what the word's cells set apart read as
        const char* expected;
        const char* proportional = nullptr; // a family set as it sets text
        bool readsAgain = true; // whether the word read short is read again
    };
    // Two lines drawn again, as a terminal shows the same words on many
    // lines: most of the picture's cells repeat.
    const ByCellsCase cases[] = {
        {"a letter lost", "State done 12|failed ok bash|State done 12|ok bash 12",
         "State done 12|fai_ed ok bash|State done 12|ok bash 12", "failed",
         "State done 12|failed ok bash|State done 12|ok bash 12"},
        {"two letters lost", "State done 12|failed ok bash|State done 12|ok bash 12",
         "State done 12|f__led ok bash|State done 12|ok bash 12", "failed",
         "State done 12|failed ok bash|State done 12|ok bash 12"},
        {"a digit lost at a word's edge", "Cost 12 done|490.36 ok bash|Cost 12 done|ok bash 12",
         "Cost 12 done|_90.36 ok bash|Cost 12 done|ok bash 12", "490.36",
         "Cost 12 done|490.36 ok bash|Cost 12 done|ok bash 12"},
        {"read again with a character too few", "State done 12|failed ok bash|State done 12|ok bash 12",
         "State done 12|fai_ed ok bash|State done 12|ok bash 12", "faled",
         "State done 12|faied ok bash|State done 12|ok bash 12"},
        {"a proportional line", "State done 12|failed ok bash|State done 12|ok bash 12",
         "State done 12|fai_ed ok bash|State done 12|ok bash 12", "failed",
         "State done 12|faied ok bash|State done 12|ok bash 12", "DejaVu Sans", false},
        // Lines of a proportional font can show a grid (their digits are
        // set at one width) whose cells few of their glyphs repeat in: as
        // lines that show no glyph twice.
        {"a grid few cells repeat in", "Qty 12 xz|failed ok", "Qty 12 xz|fai_ed ok", "failed", "Qty 12 xz|faied ok",
         nullptr, false},
    };
    const Setting settings[] = {{"FreeMono", 7}, {"Anonymous Pro", 13}, {"DejaVu Sans Mono", 12}, {"Hermit", 11}};
    for (const ByCellsCase& c : cases) {
        for (const Setting& setting : settings) {
            const QString family = QString::fromLatin1(c.proportional ? c.proportional : setting.family);
            SCOPED_TRACE(QStringLiteral("%1: %2 %3 px")
                             .arg(QString::fromUtf8(c.what), family)
                             .arg(setting.pixelSize)
                             .toStdString());
            CellLines lines = cellLines(family, setting.pixelSize, QString::fromUtf8(c.drawn),
                                        QString::fromUtf8(c.read), !c.proportional);
            std::vector<int> glyphsApart;
            const auto readAgain = [&](const std::vector<GlyphAlone>& glyphs) {
                std::vector<QString> texts;
                for (const GlyphAlone& glyph : glyphs) {
                    glyphsApart.push_back(inkRunsOf(glyph));
                    texts.push_back(QString::fromUtf8(c.readAgain));
                }
                return texts;
            };
            EXPECT_EQ(settled(lines, readAgain).toStdString(), c.expected);
            // Only the word read short is read again, each of its glyphs
            // apart from the next.
            const qsizetype cells = QString::fromUtf8(c.drawn).split(u'|')[1].split(u' ').front().size();
            EXPECT_EQ(glyphsApart, c.readsAgain ? std::vector<int>{int(cells)} : std::vector<int>{});
        }
    }
}

// A terminal's lines drawn a character a cell, read by every reader: text
// capture, the reading without language correction, and the index (lines
// found by their ink). At these sizes the readers, their words not weighed
// against their cells, read "1111" of the card number as "11111", "0.08"
// as "00.08", "/srv/www" as "/srv/ww" and "00:17" as "=00:17".
TEST(CellCount, EveryReaderReadsATerminalsWordsWithOneCharacterACell)
{
    const QStringList drawn = {QStringLiteral("Path      Cost    Time   Card"),
                               QStringLiteral("/srv/www  371.77  09:46  4111 1111 1111 1111"),
                               QStringLiteral("/tmp/x0   0.08    00:17  0x7f 0xa95 0x8a0"),
                               QStringLiteral("~/src     1881.0  11:11  need all good 1000")};
    struct Screen {
        Setting setting;
        bool dark;
    };
    const Screen screens[] = {{{"Anonymous Pro", 15}, false},
                              {{"Anonymous Pro", 15}, true},
                              {{"DejaVu Sans Mono", 11}, false},
                              {{"DejaVu Sans Mono", 14}, true}};
    const char* const words[] = {"/srv/www", "371.77", "09:46", "4111 1111 1111 1111",
                                 "0.08",     "00:17",  "0x7f",  "1881.0"};
    for (const Screen& screen : screens) {
        QFont font(QString::fromLatin1(screen.setting.family));
        font.setPixelSize(screen.setting.pixelSize);
        const QFontMetrics metrics(font);
        const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
        const int height = metrics.height();
        QImage image(cell * 50, height * 6, QImage::Format_RGB32);
        image.fill(screen.dark ? QColor(20, 20, 20) : QColor(Qt::white));
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(screen.dark ? QColor(220, 220, 220) : QColor(Qt::black));
        for (qsizetype n = 0; n < drawn.size(); ++n) {
            for (qsizetype k = 0; k < drawn[n].size(); ++k)
                painter.drawText(QPoint(cell * int(2 + k), height * int(1 + n) + metrics.ascent()),
                                 QString(drawn[n][k]));
        }
        painter.end();
        const std::pair<const char*, std::vector<RecognizedTextObservation>> readings[] = {
            {"text capture", readText(image, true, 4)},
            {"without language correction", readText(image, false, 4)},
            {"the index", readText(image, false, 4, LineFinding::inkRuns)},
        };
        for (const auto& [reader, observations] : readings) {
            QStringList pieces;
            for (const RecognizedTextObservation& observation : observations)
                pieces << observation.candidates.at(0).string;
            const QString text = QLatin1Char(' ') + pieces.join(QLatin1Char(' ')).simplified() + QLatin1Char(' ');
            for (const char* word : words) {
                EXPECT_TRUE(text.contains(QStringLiteral(" %1 ").arg(QString::fromLatin1(word))))
                    << screen.setting.family << " " << screen.setting.pixelSize << " px" << (screen.dark ? " dark" : "")
                    << ", " << reader << ": " << word << " in " << text.toStdString();
            }
        }
    }
}

} // namespace
} // namespace stillwick::vision
