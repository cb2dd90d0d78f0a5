// SPDX-License-Identifier: GPL-3.0-or-later
// Readings of one glyph drawn several times: the few that say another
// character than most are taken for the one most say, and only those.
#include "platform/vision/GlyphAgreement.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace stillwick::vision {
namespace {

// One line of text drawn as a terminal draws it, a character a cell, and
// words read off it as the recogniser gives them: `read` holds one reading
// per drawn word (of any length), boxes where the word's cells are. In a
// reading with brackets, each character outside them is read off one cell
// and the characters inside a pair of them all off the one cell ("[Q@]x7f"
// for "0x7f"), each boxed on that whole cell; inside braces, they share out
// the one cell side by side.
// Letters drawn `touching` are bold in cells a pixel narrower than their
// advance.
struct DrawnLine {
    QImage grey;
    QRect box;
    std::vector<LineWord> words;
};

DrawnLine drawnLine(const QString& drawn, const QString& read, bool touching = false,
                    const QString& family = QStringLiteral("DejaVu Sans Mono"), int pixelSize = 16)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(touching);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M')) - (touching ? 1 : 0);
    const int height = metrics.ascent() + metrics.descent();
    DrawnLine line;
    line.grey = QImage(int(drawn.size() + 4) * cell, height + 8, QImage::Format_Grayscale8);
    line.grey.fill(255);
    QPainter painter(&line.grey);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype k = 0; k < drawn.size(); ++k)
        painter.drawText(QPoint(int(k + 2) * cell, 4 + metrics.ascent()), QString(drawn[k]));
    painter.end();
    line.box = QRect(2 * cell, 4, int(drawn.size()) * cell, height);

    const QStringList readings = read.split(QLatin1Char(' '));
    qsizetype first = 0;
    for (const QString& reading : readings) {
        const qsizetype end = drawn.indexOf(QLatin1Char(' '), first);
        const qsizetype cells = (end < 0 ? drawn.size() : end) - first;
        LineWord word;
        word.text = reading;
        word.box = QRect(int(first + 2) * cell, 4, int(cells) * cell, height);
        first += cells + 1;
        if (reading.contains(QLatin1Char('[')) || reading.contains(QLatin1Char('{'))) {
            word.text.clear();
            int cellLeft = word.box.left();
            for (qsizetype k = 0; k < reading.size(); ++k, cellLeft += cell) {
                QString onCell(reading[k]);
                const bool sideBySide = reading[k] == QLatin1Char('{');
                if (sideBySide || reading[k] == QLatin1Char('[')) {
                    const qsizetype closing = reading.indexOf(sideBySide ? QLatin1Char('}') : QLatin1Char(']'), k);
                    onCell = reading.mid(k + 1, closing - k - 1);
                    k = closing;
                }
                const int width = sideBySide ? cell / int(onCell.size()) : cell;
                for (qsizetype n = 0; n < onCell.size(); ++n) {
                    word.text += onCell[n];
                    word.characterBoxes.emplace_back(cellLeft + (sideBySide ? int(n) * width : 0), 4, width, height);
                }
            }
            line.words.push_back(std::move(word));
            continue;
        }
        // Characters share out the word's cells the way a reading that
        // does not match what is drawn spreads them.
        for (qsizetype k = 0; k < reading.size(); ++k) {
            const int left = word.box.left() + int(k * word.box.width() / reading.size());
            const int right = word.box.left() + int((k + 1) * word.box.width() / reading.size());
            word.characterBoxes.emplace_back(left, 4, right - left, height);
        }
        line.words.push_back(std::move(word));
    }
    return line;
}

// One line drawn in a proportional font, each character read right and
// boxed where it is drawn.
DrawnLine proportionalLine(const QString& drawn)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    DrawnLine line;
    line.grey = QImage(metrics.horizontalAdvance(drawn) + 20, metrics.height() + 8, QImage::Format_Grayscale8);
    line.grey.fill(255);
    QPainter painter(&line.grey);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(10, 4 + metrics.ascent()), drawn);
    painter.end();
    line.box = QRect(10, 4, metrics.horizontalAdvance(drawn), metrics.height());
    int x = 10;
    LineWord word;
    for (qsizetype k = 0; k <= drawn.size(); ++k) {
        if (k == drawn.size() || drawn[k] == QLatin1Char(' ')) {
            line.words.push_back(std::move(word));
            word = {};
        } else {
            const QRect box(x, 4, metrics.horizontalAdvance(drawn[k]), metrics.height());
            word.text += drawn[k];
            word.characterBoxes.push_back(box);
            word.box |= box;
        }
        if (k < drawn.size())
            x += metrics.horizontalAdvance(drawn[k]);
    }
    return line;
}

using PixelGlyphs = std::map<QChar, std::vector<const char*>>;

// `drawn` in `glyphs` ("#" ink, "+" faint ink, "." ground, rows from the top
// of the line's cells), a character a cell one pixel wider than its glyph
// (a space a blank cell), its words read as `read` (one reading per word, a
// character per cell).
DrawnLine patternLine(const PixelGlyphs& glyphs, const QString& drawn, const QString& read)
{
    const std::vector<const char*>& first = glyphs.begin()->second;
    const int width = int(std::strlen(first.front()));
    const int height = int(first.size());
    const int cell = width + 1;
    DrawnLine line;
    line.grey = QImage(int(drawn.size() + 4) * cell, height + 8, QImage::Format_Grayscale8);
    line.grey.fill(255);
    for (qsizetype k = 0; k < drawn.size(); ++k) {
        const auto glyph = glyphs.find(drawn[k]);
        for (int y = 0; glyph != glyphs.end() && y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const char pixel = glyph->second[std::size_t(y)][x];
                if (pixel != '.')
                    line.grey.scanLine(4 + y)[int(k + 2) * cell + x] = pixel == '#' ? 0 : 200;
            }
        }
    }
    line.box = QRect(2 * cell, 4, int(drawn.size()) * cell, height);
    qsizetype at = 0;
    for (const QString& reading : read.split(u' ')) {
        LineWord word;
        word.text = reading;
        word.box = QRect(int(at + 2) * cell, 4, int(reading.size()) * cell, height);
        for (qsizetype k = 0; k < reading.size(); ++k)
            word.characterBoxes.emplace_back(word.box.left() + int(k) * cell, 4, cell, height);
        at += reading.size() + 1;
        line.words.push_back(std::move(word));
    }
    return line;
}

QString textOf(const std::vector<LineWord>& words)
{
    QStringList texts;
    for (const LineWord& word : words) {
        EXPECT_EQ(word.characterBoxes.size(), std::size_t(word.text.size())) << word.text.toStdString();
        if (!word.characterChoices.empty()) {
            EXPECT_EQ(word.characterChoices.size(), std::size_t(word.text.size())) << word.text.toStdString();
        }
        texts << word.text;
    }
    return texts.join(QLatin1Char(' '));
}

// Gives the words of a line what a recogniser saw at their characters:
// `seen` holds entries apart by ";", each "WORD.POSITION" (from 0) and the
// characters seen there with their probabilities, likeliest first
// ("0.1 4=0.9 1=0.2"). Every other character was seen as itself alone.
void giveChoices(std::vector<LineWord>& words, const QString& seen)
{
    for (LineWord& word : words) {
        word.characterChoices.assign(std::size_t(word.text.size()), {});
        for (qsizetype k = 0; k < word.text.size(); ++k)
            word.characterChoices[std::size_t(k)].offer(word.text[k], 1.0f);
    }
    for (const QString& entry : seen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.trimmed().split(QLatin1Char(' '));
        const QStringList place = parts.front().split(QLatin1Char('.'));
        CharacterChoices& choices =
            words[std::size_t(place[0].toInt())].characterChoices[std::size_t(place[1].toInt())];
        choices = {};
        for (qsizetype n = 1; n < parts.size(); ++n)
            choices.offer(parts[n][0], parts[n].mid(2).toFloat());
    }
}

// A line drawn as `drawn` (its letters `touching` or not) and read as
// `read` comes out of the agreement as `expected`.
struct AgreementCase {
    const char* what;
    const char* drawn;
    const char* read;
    const char* expected;
};

void expectAgreement(const AgreementCase& c, bool touching)
{
    SCOPED_TRACE(c.what);
    DrawnLine line = drawnLine(QString::fromUtf8(c.drawn), QString::fromUtf8(c.read), touching);
    agreeOnGlyphs(line.grey, {{line.box, &line.words}});
    EXPECT_EQ(textOf(line.words).toStdString(), c.expected);
}

TEST(GlyphAgreement, TheFewReadingsOfAGlyphThatMostReadOtherwiseFollowTheMost)
{
    const AgreementCase cases[] = {
        {"a digit read as a letter beside letters", "a1 11 21 31 /tmp/a1 sda1", "al 11 21 31 /tmp/al sda1",
         "a1 11 21 31 /tmp/a1 sda1"},
        {"a dotted zero read as other digits", "10 20 30 07 00", "10 20 30 67 00", "10 20 30 07 00"},
        {"a slash read as f", "/etc /srv /opt /bin", "fetc /srv /opt /bin", "/etc /srv /opt /bin"},
        {"three against two is no majority", "a1 b1 c1 x1 y1", "al bl c1 x1 y1", "al bl c1 x1 y1"},
        {"two sightings are too few", "a1 x1", "al x1", "al x1"},
        {"a mark stays as read", "1.5 2.5 3.5 4.5 5.5", "1.5 2.5 3.5 4,5 5.5", "1.5 2.5 3.5 4,5 5.5"},
        {"a glyph read as two characters takes what it reads as elsewhere", "1 1 1 1 1", "11 1 1 1 l", "1 1 1 1 1"},
        {"a word read as fewer characters than it shows is left out", "a1 11 21 31 x1", "a 11 21 31 xl",
         "a 11 21 31 x1"},
        {"one glyph read as several characters takes what it reads as elsewhere", "0 10 20 30", "10) 10 20 30",
         "0 10 20 30"},
        {"and stays when elsewhere it reads as nothing agreed", "0 10 0", "10) 10 O", "10) 10 0"},
        // Alone, a "C" is as much a "c" drawn larger: its height against
        // the capitals and small letters read beside it tells which.
        {"a lone letter alike in both cases read twice", "C R T I", "Cc R T I", "C R T I"},
        {"any lone letter read in both cases, beside digits", "N 2 3 7", "Nn 2 3 7", "N 2 3 7"},
        {"and beside small letters", "n a m e", "Nn a m e", "n a m e"},
        {"a lone capital read small beside capitals", "C Z R T", "c Z R T", "C Z R T"},
        {"a lone small letter read as a capital beside capitals", "c Z R T", "C Z R T", "c Z R T"},
        {"a lone capital read small beside small letters", "S a m e", "s a m e", "S a m e"},
        {"beside nothing of known height, the first reading", "C", "Cc", "C"},
        // A letter read in both cases: read right after a small letter of
        // its word, it is small.
        {"a small letter read as a capital at words' starts", "delta lima lima", "delta Lima Lima", "delta lima lima"},
        {"and as a capital once, no majority", "/boot/efi /etc/fstab", "/boot/eFi /etc/fstab", "/boot/efi /etc/fstab"},
        {"capitals at a word's start stay", "Lima File Kilo", "Lima File Kilo", "Lima File Kilo"},
        {"and so do capitals inside words", "fooBar fooBar LIMA", "fooBar fooBar LIMA", "fooBar fooBar LIMA"},
        {"capitals read around it tell nothing", "vega /srv", "vega /STV", "vega /STV"},
        // Unless it is the very glyph read elsewhere as one character.
        {"a lone zero read as a letter, beside zeros read right", "0 10 20", "O 10 20", "0 10 20"},
        {"a lone capital O beside zeros", "O 10 20", "O 10 20", "O 10 20"},
    };
    for (const AgreementCase& c : cases)
        expectAgreement(c, false);
}

// A zero's dot or slash makes it look like a digit of two loops, of one
// loop at one end, or of a stroke: where its readings say so, even all of
// them, its shape tells it is a zero; the digits it looks like are left as
// read.
TEST(GlyphAgreement, ADigitReadOffAZerosShapeIsThatZero)
{
    struct Case {
        const char* family;
        int pixelSize;
        const char* read; // what is drawn is "100 200 300 8 6 9"
    };
    const Case cases[] = {
        {"Hermit", 12, "188 288 388 8 6 9"},
        {"Hermit", 16, "166 266 300 8 6 9"},
        {"Anonymous Pro", 13, "199 200 388 8 6 9"},
        {"DejaVu Sans Mono", 12, "188 288 388 8 6 9"},
        {"DejaVu Sans Mono", 16, "186 208 300 8 6 9"},
        {"JetBrains Mono", 16, "188 288 388 8 6 9"},
        {"FreeMono", 12, "188 288 388 8 6 9"},
        // Its slash taken for the stroke of a digit with no loop.
        {"Hermit", 16, "122 222 322 8 6 9"},
        {"DejaVu Sans Mono", 16, "177 277 377 8 6 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 px").arg(QString::fromLatin1(c.family)).arg(c.pixelSize).toStdString());
        DrawnLine line = drawnLine(QStringLiteral("100 200 300 8 6 9"), QString::fromUtf8(c.read), false,
                                   QString::fromLatin1(c.family), c.pixelSize);
        agreeOnGlyphs(line.grey, {{line.box, &line.words}});
        EXPECT_EQ(textOf(line.words).toStdString(), "100 200 300 8 6 9");
    }
}

// A family at a size, and a line drawn in it, what was read off it and
// what the agreement makes of that.
struct FamilySize {
    const char* family;
    int pixelSize;
};
struct ReadLineCase {
    const char* drawn;
    const char* read;
    const char* expected;
};

void expectEachLineAgreed(const std::vector<FamilySize>& sizes, const std::vector<ReadLineCase>& lines)
{
    for (const FamilySize& c : sizes) {
        for (const ReadLineCase& l : lines) {
            SCOPED_TRACE(QStringLiteral("%1 %2 px \"%3\"")
                             .arg(QString::fromLatin1(c.family))
                             .arg(c.pixelSize)
                             .arg(QString::fromLatin1(l.drawn))
                             .toStdString());
            DrawnLine line = drawnLine(QString::fromLatin1(l.drawn), QString::fromLatin1(l.read), false,
                                       QString::fromLatin1(c.family), c.pixelSize);
            agreeOnGlyphs(line.grey, {{line.box, &line.words}});
            EXPECT_EQ(textOf(line.words).toStdString(), l.expected);
        }
    }
}

// At the smallest sizes a zero's slash or dot meets its sides, and every
// reading of it can say "8" with no "8" in the picture to tell it from: its
// shape alone says it is a zero. The eights of the same sizes stay.
TEST(GlyphAgreement, ASmallZeroReadOnlyAsAnEightIsToldByItsShape)
{
    expectEachLineAgreed({{"Hermit", 9},
                          {"Hermit", 10},
                          {"mononoki", 10},
                          {"mononoki", 12},
                          {"Fantasque Sans Mono", 12},
                          {"DejaVu Sans Mono", 10},
                          {"Anonymous Pro", 9}},
                         {
                             {"20 00 100 7", "28 88 188 7", "20 00 100 7"},
                             {"28 88 188 7", "28 88 188 7", "28 88 188 7"},
                         });
}

// A zero alone in its cell is read as a small letter with one hole at
// times ("e", "a"): no such letter has a zero's shape, and a glyph of the
// digits' height with that shape is the zero. The letters stay.
TEST(GlyphAgreement, AZeroReadAsASmallLetterIsToldByItsShape)
{
    expectEachLineAgreed({{"mononoki", 11}, {"Hermit", 12}, {"DejaVu Sans Mono", 16}, {"Anonymous Pro", 13}},
                         {
                             {"bash 6 0 219 ok", "bash 6 e 219 ok", "bash 6 0 219 ok"},
                             {"Qty 115 0 66 0", "Qty 115 a 66 a", "Qty 115 0 66 0"},
                             {"bash 6 e 219 a", "bash 6 e 219 a", "bash 6 e 219 a"},
                         });
}

// At the smallest sizes a small letter is a pixel shorter than the digits,
// and the bowl of an "a" can fill it from its top to its bottom: it stays
// the letter.
TEST(GlyphAgreement, ASmallLetterAPixelShorterThanTheDigitsStaysALetter)
{
    const PixelGlyphs glyphs = {
        {u'1', {"..#..", ".##..", "..#..", "..#..", "..#..", ".###."}},
        {u'2', {".###.", "#...#", "...#.", "..#..", ".#...", "#####"}},
        {u'l', {".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {u'i', {"..#..", ".....", ".##..", "..#..", "..#..", ".###."}},
        {u'm', {".....", "####.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
        {u'a', {".....", ".###.", "#...#", "#.###", "##..#", "#.###"}},
    };
    DrawnLine line = patternLine(glyphs, QStringLiteral("12 lima 21 mail"), QStringLiteral("12 lima 21 mail"));
    agreeOnGlyphs(line.grey, {{line.box, &line.words}});
    EXPECT_EQ(textOf(line.words).toStdString(), "12 lima 21 mail");
}

// Text in a grid of cells whose letters touch, as a terminal draws small
// and bold fonts: no blank column parts one glyph from the next, and each
// character is the ink of its cell.
TEST(GlyphAgreement, GlyphsThatTouchAreComparedByTheirCells)
{
    const AgreementCase cases[] = {
        {"a letter read as a capital", "olo olo olo olo . .", "oLo olo olo olo . .", "olo olo olo olo . ."},
        {"a bracket read as a letter", "o(o o(o o(o o(o . .", "oCo o(o o(o o(o . .", "o(o o(o o(o o(o . ."},
        {"a digit read as a letter beside letters", "o1o o1o o1o o1o . .", "olo o1o o1o o1o . .",
         "o1o o1o o1o o1o . ."},
        {"three against two is still no majority", "o1o o1o o1o o1o o1o . .", "olo olo o1o o1o o1o . .",
         "olo olo o1o o1o o1o . ."},
        // Wide letters fill their cells, and their ink runs over the cells'
        // boundaries.
        {"a letter between wide letters", "mom mom mom mom . .", "mam mom mom mom . .", "mom mom mom mom . ."},
    };
    for (const AgreementCase& c : cases)
        expectAgreement(c, true);

    // A character the recogniser boxed over several cells ("3" of "o3" over
    // the space and the "2" after it) is the glyph of none of them.
    DrawnLine line = drawnLine(QStringLiteral("o3 2o 2o 2o . ."), QStringLiteral("o3 2o 2o 2o . ."), true);
    QRect& spread = line.words.front().characterBoxes[1];
    spread.setRight(spread.right() + 4 * spread.width());
    agreeOnGlyphs(line.grey, {{line.box, &line.words}});
    EXPECT_EQ(textOf(line.words).toStdString(), "o3 2o 2o 2o . .");
}

// The recogniser boxes a character after a mark over three cells at times,
// or two characters in one cell. Where a word's ink fills one cell for each
// of its characters, each character is its cell's glyph all the same.
TEST(GlyphAgreement, AWordFillingOneCellForEachCharacterIsReadCellByCell)
{
    const auto spreadOverThreeCells = [](LineWord& word) {
        QRect& box = word.characterBoxes[1];
        box.adjust(-box.width(), 0, box.width(), 0);
    };
    const auto twoInOneCell = [](LineWord& word) { word.characterBoxes[1] = word.characterBoxes[0]; };
    for (const auto& stray :
         {std::function<void(LineWord&)>(spreadOverThreeCells), std::function<void(LineWord&)>(twoInOneCell)}) {
        DrawnLine line = drawnLine(QStringLiteral("o1o o1o o1o o1o . ."), QStringLiteral("olo o1o o1o o1o . ."), true);
        stray(line.words.front());
        agreeOnGlyphs(line.grey, {{line.box, &line.words}});
        EXPECT_EQ(textOf(line.words).toStdString(), "o1o o1o o1o o1o . .");
    }
}

// `word`'s character at `position` read twice, each reading boxed on half
// of its cell; returns the cell.
QRect readTwiceInItsCell(LineWord& word, qsizetype position)
{
    QRect& right = word.characterBoxes[std::size_t(position)];
    const QRect cell = right;
    const QRect left(cell.left(), cell.top(), cell.width() / 2, cell.height());
    right.setLeft(left.right() + 1);
    word.text.insert(position, word.text[position]);
    word.characterBoxes.insert(word.characterBoxes.begin() + position, left);
    return cell;
}

// One glyph read twice as the same character ("11881" for "1881"), the two
// readings sharing its cell, is that character once; the same character in
// two neighbouring cells stays twice.
TEST(GlyphAgreement, AGlyphReadTwiceInItsCellIsOneCharacter)
{
    DrawnLine line = drawnLine(QStringLiteral("o1o o11o o1o o1o . ."), QStringLiteral("o1o o11o o1o o1o . ."), true);
    // The first word's "1" read twice, each reading on half of its cell.
    const QRect cell = readTwiceInItsCell(line.words.front(), 1);
    ASSERT_EQ(textOf(line.words).toStdString(), "o11o o11o o1o o1o . .");

    agreeOnGlyphs(line.grey, {{line.box, &line.words}});
    EXPECT_EQ(textOf(line.words).toStdString(), "o1o o11o o1o o1o . .");
    EXPECT_EQ(line.words.front().characterBoxes[1], cell);
}

// Where one glyph's readings disagree and no majority settles it, or one
// glyph is read as several characters and nothing elsewhere settles it, the
// glyph is read alone, and what it reads as there decides, if it is one of
// its readings. Only such glyphs are read alone, each once.
TEST(GlyphAgreement, AGlyphThatNothingElsewhereSettlesIsReadAlone)
{
    struct Case {
        const char* what;
        const char* drawn;
        const char* read;
        const char* alone; // what the glyph reads as alone
        const char* expected;
        std::size_t asked; // glyphs read alone
    };
    const Case cases[] = {
        {"one against one", "a1 x1", "al x1", "1", "a1 x1", 1},
        {"two against three", "a1 b1 c1 x1 y1", "al bl c1 x1 y1", "1", "a1 b1 c1 x1 y1", 1},
        {"the other way", "a1 x1", "al x1", "l", "al xl", 1},
        {"alone it reads as neither", "a1 x1", "al x1", "7", "al x1", 1},
        {"alone it reads as more than one character", "a1 x1", "al x1", "1l", "al x1", 1},
        {"a majority needs no reading alone", "a1 11 21 31", "al 11 21 31", "l", "a1 11 21 31", 0},
        {"readings that agree need none", "a1 x1", "a1 x1", "l", "a1 x1", 0},
        {"nor marks, told apart by place", "1.5 2.5", "1.5 2,5", ",", "1.5 2,5", 0},
        {"one glyph read as several, not settled elsewhere", "0 ab", "10) ab", "0", "0 ab", 1},
        {"and left when alone it reads as none of them", "0 ab", "10) ab", "7", "10) ab", 1},
        {"the same glyph read as more twice is read alone once", "0 0 ab", "10) 10) ab", "0", "0 0 ab", 1},
        {"ink wider than tall is more likely glyphs that touch", "__ ab", "___ ab", "_", "___ ab", 0},
        // The recogniser's decoder sometimes reads one glyph inside a word
        // twice, two characters boxed on the same ink. Read alone as one
        // character, it is one glyph: it becomes what it reads as
        // elsewhere, or else what it reads as alone.
        {"a glyph inside a word read as two takes what it reads as elsewhere", "0x971 0x7e3 0.30",
         "[Q@]x971 0x7e3 [Q@].30", "@", "0x971 0x7e3 0.30", 1},
        {"the last of a word, and two in one word", "1111 2022 22 77% 5% 9%", "111[14] [2@]0[2@]2 22 77[x%] 5% 9%", "x",
         "1111 2022 22 77% 5% 9%", 3},
        {"characters boxed side by side on one glyph are no glyph read twice", "0x971 0x7e3 0.30",
         "{Q@}x971 0x7e3 0.30", "0", "Q@x971 0x7e3 0.30", 0},
        {"a glyph inside a word read as two, settled alone", "0x7f ab", "[Q@]x7f ab", "0", "0x7f ab", 1},
        {"and left when alone it reads as more than one character", "0x7f ab", "[Q@]x7f ab", "0O", "Q@x7f ab", 1},
        {"or as a mark", "0x7f ab", "[Q@]x7f ab", ".", "Q@x7f ab", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnLine line = drawnLine(QString::fromUtf8(c.drawn), QString::fromUtf8(c.read));
        std::size_t asked = 0;
        agreeOnGlyphs(line.grey, {{line.box, &line.words}}, [&](const std::vector<GlyphAlone>& glyphs) {
            asked += glyphs.size();
            for (const GlyphAlone& glyph : glyphs) {
                // The glyph's ink inside the line's rows, ground around it.
                EXPECT_TRUE(glyph.image.rect().contains(glyph.line.adjusted(-2, -2, 2, 2)));
                int ink = 0;
                for (int y = 0; y < glyph.image.height(); ++y) {
                    for (int x = 0; x < glyph.image.width(); ++x) {
                        if (glyph.image.pixelColor(x, y).value() < 128) {
                            ++ink;
                            EXPECT_TRUE(glyph.line.contains(x, y)) << x << "," << y;
                        }
                    }
                }
                EXPECT_GT(ink, 0);
            }
            return std::vector<QString>(glyphs.size(), QString::fromUtf8(c.alone));
        });
        EXPECT_EQ(textOf(line.words).toStdString(), c.expected);
        EXPECT_EQ(asked, c.asked);
    }

    // Told to leave disagreements as read, only a glyph read as several
    // characters is read alone.
    const std::tuple<const char*, const char*, const char*, std::size_t> leftAsRead[] = {
        {"a1 x1", "al x1", "al x1", 0},
        {"0 ab", "10) ab", "0 ab", 1},
    };
    for (const auto& [drawn, read, expected, expectedAsked] : leftAsRead) {
        DrawnLine line = drawnLine(QString::fromUtf8(drawn), QString::fromUtf8(read));
        std::size_t asked = 0;
        const GlyphReader reader = [&](const std::vector<GlyphAlone>& glyphs) {
            asked += glyphs.size();
            return std::vector<QString>(glyphs.size(), QStringLiteral("0"));
        };
        agreeOnGlyphs(line.grey, {{line.box, &line.words}}, reader, DisagreeingGlyphs::likeliest);
        EXPECT_EQ(textOf(line.words).toStdString(), expected);
        EXPECT_EQ(asked, expectedAsked) << drawn;
    }
}

// Told to take the likeliest, a glyph whose readings disagree with no
// majority becomes one of the characters it was read as: the one no other
// glyph is read as, if that leaves one, or else the one whose probabilities
// over all its readings add up to the most. Nothing is read alone for it.
TEST(GlyphAgreement, AGlyphWithoutMajorityTakesItsLikeliestReading)
{
    struct Case {
        const char* what;
        const char* drawn;
        const char* read;
        const char* seen; // see giveChoices
        const char* expected;
    };
    const Case cases[] = {
        {"one against one, the surer reading", "a1 x1", "a4 x1", "0.1 4=0.9 1=0.2; 1.1 1=0.6 4=0.5", "a4 x4"},
        {"one against one, the other way", "a1 x1", "a4 x1", "0.1 4=0.6 1=0.5; 1.1 1=0.9 4=0.2", "a1 x1"},
        {"two against two, by what all readings saw", "a1 b1 x1 y1", "al bl x1 y1",
         "0.1 l=0.6 1=0.5; 1.1 l=0.6 1=0.5; 2.1 1=0.9 l=0.3; 3.1 1=0.9 l=0.3", "a1 b1 x1 y1"},
        {"three against two, the fewer but surer", "a1 b1 c1 x1 y1", "al bl cl x1 y1",
         "0.1 l=0.5 1=0.5; 1.1 l=0.5 1=0.5; 2.1 l=0.5 1=0.5; 3.1 1=1 l=0.01; 4.1 1=1 l=0.01", "a1 b1 c1 x1 y1"},
        {"a character a reading did not keep counts as its least kept", "a1 x1", "a4 x1",
         "0.1 4=0.5 7=0.45; 1.1 1=0.55 4=0.1", "a1 x1"},
        // A screen draws each character as one glyph: a reading that
        // another glyph is read as is not this glyph's.
        {"another glyph is read as the likelier", "a1 x1 4", "a4 x1 4", "0.1 4=0.9 1=0.2; 1.1 1=0.6 4=0.5", "a1 x1 4"},
        {"however sure its readings", "a1 b1 x1 y1 4", "a4 b4 x1 y1 4",
         "0.1 4=1 1=0.01; 1.1 4=1 1=0.01; 2.1 1=0.6 4=0.5; 3.1 1=0.6 4=0.5", "a1 b1 x1 y1 4"},
        {"other glyphs read as both, the likelier", "a1 x1 4 l", "a4 x1 4 1", "0.1 4=0.9 1=0.2; 1.1 1=0.6 4=0.5",
         "a4 x4 4 1"},
        {"other glyphs read as neither, the likelier", "a1 x1 7", "a4 x1 7", "0.1 4=0.9 1=0.2; 1.1 1=0.6 4=0.5",
         "a4 x4 7"},
        {"a majority settles it without probabilities", "a1 11 21 31", "a4 11 21 31", "0.1 4=1 1=0.01", "a1 11 21 31"},
        {"a mark stays as read", "1.5 2.5", "1.5 2,5", "1.1 ,=0.9 .=0.1", "1.5 2,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnLine line = drawnLine(QString::fromUtf8(c.drawn), QString::fromUtf8(c.read));
        giveChoices(line.words, QString::fromUtf8(c.seen));
        std::size_t asked = 0;
        agreeOnGlyphs(
            line.grey, {{line.box, &line.words}},
            [&](const std::vector<GlyphAlone>& glyphs) {
                asked += glyphs.size();
                return std::vector<QString>(glyphs.size(), QStringLiteral("7"));
            },
            DisagreeingGlyphs::likeliest);
        EXPECT_EQ(textOf(line.words).toStdString(), c.expected);
        EXPECT_EQ(asked, 0u);
    }
}

// `line`'s words split where `read` (its words as drawn) has a "|": the
// reader put a space there inside a word, each part boxed on its cells.
void splitWhereRead(DrawnLine& line, const QString& read)
{
    std::vector<LineWord> split;
    const QStringList readings = read.split(QLatin1Char(' '));
    for (std::size_t w = 0; w < line.words.size(); ++w) {
        const LineWord& word = line.words[w];
        qsizetype from = 0;
        for (const QString& part : readings[qsizetype(w)].split(QLatin1Char('|'))) {
            LineWord piece;
            piece.text = part;
            piece.characterBoxes.assign(word.characterBoxes.begin() + from,
                                        word.characterBoxes.begin() + from + part.size());
            for (const QRect& box : piece.characterBoxes)
                piece.box |= box;
            split.push_back(std::move(piece));
            from += part.size();
        }
    }
    line.words = std::move(split);
}

// A space is a cell without ink: two words of a monospaced line whose
// characters stand in neighbouring cells, with less than a cell of blank
// between their ink, are one word that the reader split. A blank cell
// between them is a real space, however narrow the glyphs beside it.
TEST(GlyphAgreement, AWordSplitWhereNoCellIsBlankIsOneWord)
{
    const std::tuple<const char*, const char*> cases[] = {
        {"/etc/fstab /srv/www ls", "/etc/|fstab /srv/|www ls"},
        {"./build ~/src /boot/efi", ".|/build ~|/src /boot|/efi"},
        {"anna.berg@example.com ops-team@stillwick.org", "anna.|berg@example.com ops-team@sti|llwick.org"},
        {"i . j : l 1 , 1", "i . j : l 1 , 1"},
        {"Card: 4111 1111 LIMA lima", "Card: 4111 1111 LIMA lima"},
    };
    for (const auto& [drawn, read] : cases) {
        SCOPED_TRACE(read);
        DrawnLine line = drawnLine(QString::fromUtf8(drawn), QString::fromUtf8(drawn).remove(QLatin1Char('|')));
        splitWhereRead(line, QString::fromUtf8(read));
        agreeOnGlyphs(line.grey, {{line.box, &line.words}});
        EXPECT_EQ(textOf(line.words).toStdString(), drawn);
    }

    // The blank cell tells, not the reader's boxes: a word boxed from the
    // space before it on stays apart.
    DrawnLine boxedOver = drawnLine(QStringLiteral("ab cd ef gh"), QStringLiteral("ab cd ef gh"));
    LineWord& second = boxedOver.words[1];
    for (QRect& box : second.characterBoxes)
        box.translate(-box.width(), 0);
    second.box.translate(-second.characterBoxes.front().width(), 0);
    agreeOnGlyphs(boxedOver.grey, {{boxedOver.box, &boxedOver.words}});
    EXPECT_EQ(textOf(boxedOver.words).toStdString(), "ab cd ef gh");

    // On a line of a proportional font no cell tells a space: its words
    // stay as read, even where a space is narrower than a wide letter.
    const QString drawn = QStringLiteral("fill it in if ill will");
    DrawnLine line = proportionalLine(drawn);
    agreeOnGlyphs(line.grey, {{line.box, &line.words}});
    EXPECT_EQ(textOf(line.words), drawn);
}

// A period drawn small is read as a hyphen, an underscore or a tilde: its
// ink on the line's baseline, narrower than half a cell, tells it is a
// period. Hyphens, tildes and underscores drawn as such stay.
TEST(GlyphAgreement, AMarkReadAsADashOnTheBaselineIsAPeriod)
{
    const AgreementCase cases[] = {
        {"a period read as each dash", "./bin ./build ./src ./app", "-/bin _/build ~/src ./app",
         "./bin ./build ./src ./app"},
        {"dashes drawn as such", "a-b x_y ~/src 2024-01-27", "a-b x_y ~/src 2024-01-27", "a-b x_y ~/src 2024-01-27"},
    };
    for (const AgreementCase& c : cases) {
        for (const int pixelSize : {10, 16}) {
            SCOPED_TRACE(pixelSize);
            SCOPED_TRACE(c.what);
            DrawnLine line = drawnLine(QString::fromUtf8(c.drawn), QString::fromUtf8(c.read), false,
                                       QStringLiteral("DejaVu Sans Mono"), pixelSize);
            agreeOnGlyphs(line.grey, {{line.box, &line.words}});
            EXPECT_EQ(textOf(line.words).toStdString(), c.expected);
        }
    }
}

// The probabilities stay with their characters where characters read off
// one glyph become one: that one was seen as whatever either was.
TEST(GlyphAgreement, ProbabilitiesFollowCharactersJoinedIntoOne)
{
    // "o11o" read off "o1o", the "1" read twice on its one cell.
    DrawnLine line = drawnLine(QStringLiteral("o1o o11o olo o1o . ."), QStringLiteral("o1o o11o olo olo . ."), true);
    readTwiceInItsCell(line.words.front(), 1);
    giveChoices(line.words, QStringLiteral("0.1 1=0.5 l=0.1; 0.2 1=0.5 l=0.45; 3.1 l=0.9 1=0.05"));

    agreeOnGlyphs(line.grey, {{line.box, &line.words}}, {}, DisagreeingGlyphs::likeliest);
    EXPECT_EQ(textOf(line.words).toStdString(), "o1o o11o olo o1o . .");
    ASSERT_EQ(line.words.front().characterChoices.size(), 3u);
    EXPECT_EQ(line.words.front().characterChoices[1].probabilityOf(u'1'), 0.5f);
    EXPECT_EQ(line.words.front().characterChoices[1].probabilityOf(u'l'), 0.45f);
}

// Glyphs are compared across lines, and only the very same pixels count:
// the same character drawn in another shade is another glyph.
TEST(GlyphAgreement, GlyphsAreComparedAcrossLinesAndOnlyPixelForPixel)
{
    DrawnLine first = drawnLine(QStringLiteral("11 21"), QStringLiteral("11 21"));
    DrawnLine second = drawnLine(QStringLiteral("a1 31"), QStringLiteral("al 31"));
    QImage both(first.grey.width(), first.grey.height() * 2, QImage::Format_Grayscale8);
    QPainter painter(&both);
    painter.drawImage(0, 0, first.grey);
    painter.drawImage(0, first.grey.height(), second.grey);
    painter.end();
    second.box.translate(0, first.grey.height());
    for (LineWord& word : second.words) {
        word.box.translate(0, first.grey.height());
        for (QRect& box : word.characterBoxes)
            box.translate(0, first.grey.height());
    }

    std::vector<LineWord> secondWords = second.words;
    agreeOnGlyphs(both, {{first.box, &first.words}, {second.box, &secondWords}});
    EXPECT_EQ(textOf(secondWords).toStdString(), "a1 31");

    // The second line a shade lighter: its "1" is not the first line's.
    QImage lighter = both;
    for (int y = first.grey.height(); y < lighter.height(); ++y) {
        uchar* row = lighter.scanLine(y);
        for (int x = 0; x < lighter.width(); ++x)
            row[x] = uchar(std::min(255, row[x] + 8));
    }
    secondWords = second.words;
    agreeOnGlyphs(lighter, {{first.box, &first.words}, {second.box, &secondWords}});
    EXPECT_EQ(textOf(secondWords).toStdString(), "al 31");
}

// Digits as a terminal draws them at its smallest sizes, pixel by pixel
// ("#" ink, "+" faint ink), each in a cell one column wider than its glyph.
struct PixelFont {
    const char* what;
    // Whether its zero is parted by no narrower waist than its eight.
    bool zeroKeepsItsSides;
    const char* zero[9];
    const char* eight[9];
    const char* six[9];
    const char* two[9];
};

// `drawn` in `font`, a character a cell, its words read as `read` (one
// reading per word, a character per cell).
DrawnLine pixelLine(const PixelFont& font, const QString& drawn, const QString& read)
{
    const auto rowsOf = [&](QChar c) -> const char* const* {
        switch (c.unicode()) {
        case u'0':
            return font.zero;
        case u'8':
            return font.eight;
        case u'6':
            return font.six;
        default:
            return font.two;
        }
    };
    const int width = int(std::strlen(font.zero[0]));
    int height = 0;
    while (height < 9 && font.zero[height])
        ++height;
    const int cell = width + 1;
    DrawnLine line;
    line.grey = QImage(int(drawn.size() + 4) * cell, height + 8, QImage::Format_Grayscale8);
    line.grey.fill(255);
    for (qsizetype k = 0; k < drawn.size(); ++k) {
        if (drawn[k] == u' ')
            continue;
        const char* const* rows = rowsOf(drawn[k]);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (rows[y][x] != '.')
                    line.grey.scanLine(4 + y)[int(k + 2) * cell + x] = rows[y][x] == '#' ? 0 : 160;
            }
        }
    }
    line.box = QRect(2 * cell, 4, int(drawn.size()) * cell, height);
    qsizetype first = 0;
    for (const QString& reading : read.split(u' ')) {
        LineWord word;
        word.text = reading;
        word.box = QRect(int(first + 2) * cell, 4, int(reading.size()) * cell, height);
        for (qsizetype k = 0; k < reading.size(); ++k)
            word.characterBoxes.emplace_back(word.box.left() + int(k) * cell, 4, cell, height);
        first += reading.size() + 1;
        line.words.push_back(std::move(word));
    }
    return line;
}

const PixelFont kPixelFonts[] = {
    {"a dot grown into the sides",
     true,
     {".####.", ".#..#.", ".#.##.", "######", "######", ".##.#.", ".#..#.", ".####.", nullptr},
     {".####.", ".#..#.", ".#..#.", ".####.", ".#.##.", "##..##", ".#..#.", ".####.", nullptr},
     {".####.", ".#..#.", ".#....", "#####.", "#####.", "##..##", ".#..#.", ".####.", nullptr},
     {".####.", ".#..#.", "##..##", "....#.", "...##.", "..##..", ".##...", "######", nullptr}},
    {"a slash across",
     true,
     {"#####.", "##.##.", "#..###", "#.####", "#.####", "###.##", "##..##", "##.##.", "#####."},
     {".####.", "##.##.", "##..#.", "##.##.", "#####.", "##.##.", "#...##", "##.##.", ".####."},
     {".####.", "##.##.", "##....", "##....", "#####.", "##.##.", "#...##", "##.##.", ".####."},
     {"#####.", "##.##.", "#...##", "....##", "...##.", "..##..", ".###..", "###...", "######"}},
    {"a slash through a bar",
     true,
     {".###.", ".#.##", "##.##", "#####", "###.#", ".#.##", ".###.", nullptr, nullptr},
     {".###.", ".#..#", ".#.##", ".###.", ".#.##", "##..#", ".####", nullptr, nullptr},
     {".###.", ".#...", "##...", "####.", "##.##", ".#.##", ".###.", nullptr, nullptr},
     {".###.", "##.##", "...##", "...#.", "..##.", ".##..", "#####", nullptr, nullptr}},
    // The zero an "8" with a faint slash in its holes, which neither
    // waist tells.
    {"a faint slash in the holes of an eight",
     false,
     {"####", "#.+#", "####", "#+.#", "####", nullptr, nullptr, nullptr, nullptr},
     {"####", "#..#", "####", "#..#", "####", nullptr, nullptr, nullptr, nullptr},
     {"###.", "####", "#..#", "#..#", "####", nullptr, nullptr, nullptr, nullptr},
     {"####", "#..#", "..#.", ".#.#", "####", nullptr, nullptr, nullptr, nullptr}},
};

// At small sizes the dot or slash of a zero meets its sides, and a zero
// has two holes one above the other as an "8" has: alone the two can be
// the same pixels. Beside the other digits of the picture they are told
// apart: a glyph read as "0" here and "8" there is the zero where another
// glyph, plainly another shape, is the "8"; of two glyphs both read "8",
// the one whose loops are parted by no waist is the zero. Digits read
// right stay as read.
TEST(GlyphAgreement, ZerosReadAsOtherDigitsAreToldByTheOtherDigitsOfThePicture)
{
    const AgreementCase onlyAsEight{"a zero read only as an eight beside eights", "20 88 22 22", "28 88 22 22",
                                    "20 88 22 22"};
    const AgreementCase cases[] = {
        {"a zero read mostly as an eight beside eights", "20 08 80 88", "28 88 80 88", "20 08 80 88"},
        onlyAsEight,
        {"a six read as a zero beside zeros", "6 60 00 22 22", "0 60 00 22 22", "6 60 00 22 22"},
        {"an eight read as a zero beside zeros", "8 80 00 00 22", "0 80 00 00 22", "8 80 00 00 22"},
        {"digits read right", "80 08 00 88 6", "80 08 00 88 6", "80 08 00 88 6"},
        {"a zero read right beside no eight", "20 02 22", "20 02 22", "20 02 22"},
    };
    for (const PixelFont& font : kPixelFonts) {
        for (const AgreementCase& c : cases) {
            if (c.what == onlyAsEight.what && !font.zeroKeepsItsSides)
                continue;
            SCOPED_TRACE(std::string(font.what) + ": " + c.what);
            DrawnLine line = pixelLine(font, QString::fromUtf8(c.drawn), QString::fromUtf8(c.read));
            agreeOnGlyphs(line.grey, {{line.box, &line.words}});
            EXPECT_EQ(textOf(line.words).toStdString(), c.expected);
        }
    }
}

// A terminal's cells are one grid across its window: a line too short to
// show its grid (one word, its recogniser's boxes astray) stands in the
// grid the other lines show, and takes part cell by cell.
TEST(GlyphAgreement, ALineTooShortForItsGridStandsInThePictures)
{
    const PixelFont& font = kPixelFonts[0];
    std::vector<DrawnLine> drawn;
    drawn.push_back(pixelLine(font, QStringLiteral("20 02 00 22"), QStringLiteral("20 02 00 22")));
    drawn.push_back(pixelLine(font, QStringLiteral("02 20 00 22"), QStringLiteral("02 20 00 22")));
    drawn.push_back(pixelLine(font, QStringLiteral("200"), QStringLiteral("280")));
    // The last two characters boxed on one cell.
    LineWord& astray = drawn.back().words.front();
    astray.characterBoxes[2] = astray.characterBoxes[1];

    QImage picture(drawn.front().grey.width(), int(drawn.size()) * drawn.front().grey.height(),
                   QImage::Format_Grayscale8);
    picture.fill(255);
    QPainter painter(&picture);
    std::vector<ReadLine> lines;
    for (std::size_t n = 0; n < drawn.size(); ++n) {
        const int top = int(n) * drawn.front().grey.height();
        painter.drawImage(0, top, drawn[n].grey);
        drawn[n].box.translate(0, top);
        for (LineWord& word : drawn[n].words) {
            word.box.translate(0, top);
            for (QRect& box : word.characterBoxes)
                box.translate(0, top);
        }
        lines.push_back({drawn[n].box, &drawn[n].words});
    }
    painter.end();
    agreeOnGlyphs(picture, lines);
    EXPECT_EQ(textOf(drawn.back().words).toStdString(), "200");
}

// `drawn` lines stacked into one picture, each line's words moved with it.
QImage stacked(std::vector<DrawnLine>& drawn, std::vector<ReadLine>& lines)
{
    int width = 0;
    int height = 0;
    for (const DrawnLine& line : drawn) {
        width = std::max(width, line.grey.width());
        height += line.grey.height();
    }
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(255);
    QPainter painter(&picture);
    int top = 0;
    for (DrawnLine& line : drawn) {
        painter.drawImage(0, top, line.grey);
        line.box.translate(0, top);
        for (LineWord& word : line.words) {
            word.box.translate(0, top);
            for (QRect& box : word.characterBoxes)
                box.translate(0, top);
        }
        lines.push_back({line.box, &line.words});
        top += line.grey.height();
    }
    painter.end();
    return picture;
}

// On a screen each character is drawn as one glyph: where two plainly
// different glyphs of one picture are both read as one character, one of
// them is misread. The one the recogniser doubted (its other choice was
// the likelier at one reading) takes that other choice, if no other glyph
// is read as it; where the recogniser tells no choices, a small letter
// whose glyph is as tall as the digits is what its glyph reads as alone.
// Glyphs of one character in another weight or inverted stay as read, as
// do two shapes that nothing tells apart.
TEST(GlyphAgreement, OfTwoShapesReadAsOneCharacterTheMisreadOneTakesItsOtherChoice)
{
    struct Row {
        const char* drawn;
        const char* read;
        const char* seen; // see giveChoices
        bool bold = false;
        bool inverted = false;
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
        // Each row as it comes out, apart by "|".
        const char* expected;
    };
    const Case cases[] = {
        {"a nine read as the three beside it",
         {{"39 93 99 33", "33 33 39 33", "0.1 3=0.9 9=0.1; 1.0 3=0.9 9=0.1; 2.0 3=0.9 9=0.1; 2.1 9=0.6 3=0.4"}},
         "39 93 99 33"},
        {"an m read as the n beside it",
         {{"mn nm mm nn", "nn nn mn nn", "0.0 n=0.8 m=0.2; 1.1 n=0.8 m=0.2; 2.0 m=0.6 n=0.4; 2.1 n=0.8 m=0.2"}},
         "mn nm mm nn"},
        {"a c read as the e beside it",
         {{"ce ec cc ee", "ee ee ce ee", "0.0 e=0.8 c=0.2; 1.1 e=0.8 c=0.2; 2.0 c=0.6 e=0.4; 2.1 e=0.8 c=0.2"}},
         "ce ec cc ee"},
        {"its other choice read elsewhere",
         {{"mn nm mm nn a", "nn nn mn nn m", "0.0 n=0.8 m=0.2; 1.1 n=0.8 m=0.2; 2.0 m=0.6 n=0.4; 2.1 n=0.8 m=0.2"}},
         "nn nn nn nn m"},
        {"neither doubted", {{"39 93 99 33", "33 33 33 33", "0.1 3=0.9 9=0.1; 2.1 3=0.9 9=0.1"}}, "33 33 33 33"},
        {"the same letter bold and regular",
         {{"nn an", "nn an", "0.0 m=0.6 n=0.4", true}, {"nn an", "nn an", ""}},
         "nn an|nn an"},
        {"the same letter inverted",
         {{"nn an", "nn an", "0.0 m=0.6 n=0.4", false, true}, {"nn an", "nn an", ""}},
         "nn an|nn an"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DrawnLine> drawn;
        for (const Row& row : c.rows) {
            drawn.push_back(drawnLine(QString::fromUtf8(row.drawn), QString::fromUtf8(row.read), row.bold));
            if (row.inverted)
                drawn.back().grey.invertPixels();
            giveChoices(drawn.back().words, QString::fromUtf8(row.seen));
        }
        std::vector<ReadLine> lines;
        const QImage picture = stacked(drawn, lines);
        agreeOnGlyphs(
            picture, lines,
            [](const std::vector<GlyphAlone>& glyphs) {
                return std::vector<QString>(glyphs.size(), QStringLiteral("7"));
            },
            DisagreeingGlyphs::likeliest);
        QStringList rows;
        for (const DrawnLine& line : drawn)
            rows << textOf(line.words);
        EXPECT_EQ(rows.join(QLatin1Char('|')).toStdString(), c.expected);
    }

    // Read without choices: a zero read as the small letter beside it.
    DrawnLine line = drawnLine(QStringLiteral("12 0e e0 ee 21"), QStringLiteral("12 ee ee ee 21"));
    std::size_t asked = 0;
    agreeOnGlyphs(line.grey, {{line.box, &line.words}}, [&](const std::vector<GlyphAlone>& glyphs) {
        asked += glyphs.size();
        return std::vector<QString>(glyphs.size(), QStringLiteral("0"));
    });
    EXPECT_EQ(textOf(line.words).toStdString(), "12 0e e0 ee 21");
    EXPECT_EQ(asked, 1u);

    // Without choices, two shapes of one height are read alone: the one that
    // reads as another character, where the other reads as the character
    // read, is that other character. Alone, this reader takes the inkier of
    // the glyphs it is given for an "e" and the others for `other`.
    const auto readByInk = [](const QString& other) {
        return [other](const std::vector<GlyphAlone>& glyphs) {
            std::vector<int> inks;
            for (const GlyphAlone& glyph : glyphs) {
                int ink = 0;
                for (int y = 0; y < glyph.image.height(); ++y) {
                    for (int x = 0; x < glyph.image.width(); ++x)
                        ink += glyph.image.constScanLine(y)[x] < 128 ? 1 : 0;
                }
                inks.push_back(ink);
            }
            std::vector<QString> texts;
            for (const int ink : inks)
                texts.push_back(ink == *std::max_element(inks.begin(), inks.end()) ? QStringLiteral("e") : other);
            return texts;
        };
    };
    const std::tuple<const char*, const char*, const char*> alone[] = {
        {"c", "ce ec cc ee", "a c read alone as a c"},
        {"e", "ee ee ee ee", "both read alone as an e"},
        {"a", "ee ee ee ee", "what it reads as alone read elsewhere"},
    };
    for (const auto& [other, expected, what] : alone) {
        SCOPED_TRACE(what);
        DrawnLine both = drawnLine(QStringLiteral("ce ec cc ee a"), QStringLiteral("ee ee ee ee a"));
        agreeOnGlyphs(both.grey, {{both.box, &both.words}}, readByInk(QString::fromUtf8(other)));
        EXPECT_EQ(textOf(both.words).toStdString(), std::string(expected) + " a");
    }
}

// Glyphs drawn pixel by pixel ("#" ink, "+" faint ink), each in a cell a
// column wider than its glyph, as a terminal draws a small font.

// A glyph whose ink lies pixel for pixel inside another's is another
// character where the other has a stroke beyond its strokes ("1" of a font
// whose "1" has a long flag inside its "4", a "c" inside an "e") or closes
// its counters (a cramped "m" over an "n"): where the
// recogniser read both as one character, sure of it at one and seeing
// another choice as a real chance at the other, the other is that choice.
// A "1" beside a neighbour's faint pixel read right is no other character
// holding the choice. The same character in a bolder weight, or cut by the
// picture's edge, stays as read; so do shapes the recogniser doubted alike.
TEST(GlyphAgreement, AGlyphInsideAnotherWithAStrokeMoreIsAnotherCharacter)
{
    const PixelGlyphs glyphs = {
        {u'1', {"..#.", ".##.", "#.#.", "..#.", "..#.", "..#."}},
        {u'4', {"..#.", ".##.", "#.#.", "####", "..#.", "..#."}},
        // The "1" with a neighbour's faint pixel in its cell.
        {u'i', {"..#.", ".##.", "#.#.", "..#.", "..#+", "..#."}},
        // A glyph on the ink of the "1" whose stem is faint in a row: as a
        // dotted zero on an "8", no stroke of its own, yet another shape.
        {u'k', {"..#.", ".##.", "#.#.", "..+.", "..#.", "..#."}},
        // The "1" in a bolder weight.
        {u'b', {"..##", ".###", "#.##", "..##", "..##", "..##"}},
    };
    struct Case {
        const char* what;
        const char* drawn;
        const char* read;
        std::string seen; // see giveChoices
        const char* expected;
    };
    // The "4"s seen as such, a "1" hardly likely.
    const std::string fours = "0.1 4=0.99 1=0.01; 1.0 4=0.99 1=0.01; 2.0 4=0.99 1=0.01; 2.1 4=0.99 1=0.01; ";
    const std::string ones = "0.0 4=0.7 1=0.3; 1.1 4=0.6 1=0.4; 3.0 4=0.7 1=0.3; 3.1 4=0.7 1=0.3";
    const Case cases[] = {
        {"a one read as the four it lies inside", "14 41 44 11", "44 44 44 44", fours + ones, "14 41 44 11"},
        {"the one read right beside a neighbour's pixel", "14 41 44 ii", "44 44 44 11",
         fours + "0.0 4=0.7 1=0.3; 1.1 4=0.6 1=0.4", "14 41 44 11"},
        {"its other choice read off another shape on its ink", "14 41 44 kk", "44 44 44 11",
         fours + "0.0 4=0.7 1=0.3; 1.1 4=0.6 1=0.4", "44 44 44 11"},
        {"doubted alike at both", "14 41 44 11", "44 44 44 44",
         "0.0 4=0.7 1=0.3; 0.1 4=0.7 1=0.3; 1.0 4=0.7 1=0.3; 3.0 4=0.7 1=0.3", "44 44 44 44"},
        {"a doubt too small", "14 41 44 11", "44 44 44 44",
         fours + "0.0 4=0.9 1=0.1; 1.1 4=0.9 1=0.1; 3.0 4=0.9 1=0.1; 3.1 4=0.9 1=0.1", "44 44 44 44"},
        {"the one in a bolder weight", "1b b1 bb 11", "11 11 11 11",
         "0.0 1=0.99 7=0.01; 0.1 1=0.6 7=0.4; 1.0 1=0.6 7=0.4; 2.0 1=0.6 7=0.4; 2.1 1=0.6 7=0.4; 3.0 1=0.99 7=0.01; "
         "3.1 1=0.99 7=0.01",
         "11 11 11 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnLine line = patternLine(glyphs, QString::fromUtf8(c.drawn), QString::fromUtf8(c.read));
        giveChoices(line.words, QString::fromStdString(c.seen));
        agreeOnGlyphs(line.grey, {{line.box, &line.words}}, {}, DisagreeingGlyphs::likeliest);
        EXPECT_EQ(textOf(line.words).toStdString(), c.expected);
    }

    // A cramped "m" whose middle stem closes the counter of the "n": read as
    // that "n", with an "m" a real chance where the "n" was sure.
    const PixelGlyphs cramped = {
        {u'n', {"####.", "##.##", "##.##", "##.##", "##.##"}},
        {u'm', {"####.", "#####", "#####", "#####", "#####"}},
    };
    DrawnLine stems = patternLine(cramped, QStringLiteral("mn nm mm nn"), QStringLiteral("nn nn nn nn"));
    giveChoices(stems.words,
                QStringLiteral("0.0 n=0.7 m=0.3; 0.1 n=0.99 m=0.01; 1.0 n=0.99 m=0.01; 1.1 n=0.6 m=0.4; "
                               "2.0 n=0.7 m=0.3; 2.1 n=0.7 m=0.3; 3.0 n=0.99 m=0.01; 3.1 n=0.99 m=0.01"));
    agreeOnGlyphs(stems.grey, {{stems.box, &stems.words}}, {}, DisagreeingGlyphs::likeliest);
    EXPECT_EQ(textOf(stems.words).toStdString(), "mn nm mm nn");

    // Cut by the picture's edge, a "4" is held by its whole self.
    DrawnLine cut = patternLine(glyphs, QStringLiteral("44 44 44 44"), QStringLiteral("44 44 44 44"));
    giveChoices(cut.words, QString::fromStdString(fours + "3.1 4=0.7 1=0.3"));
    const QRect last = cut.words.back().characterBoxes.back();
    cut.grey = cut.grey.copy(0, 0, last.left() + 2, cut.grey.height());
    cut.box.setRight(cut.grey.width() - 1);
    cut.words.back().box.setRight(cut.grey.width() - 1);
    cut.words.back().characterBoxes.back().setRight(cut.grey.width() - 1);
    agreeOnGlyphs(cut.grey, {{cut.box, &cut.words}}, {}, DisagreeingGlyphs::likeliest);
    EXPECT_EQ(textOf(cut.words).toStdString(), "44 44 44 44");
}

// The columns of a glyph's ink when drawn alone at `left` in `font`, as a
// terminal draws it in its cell.
std::pair<int, int> inkColumnsOf(const QFont& font, QChar character, int left, int height)
{
    const QFontMetrics metrics(font);
    QImage grey(left + 3 * metrics.horizontalAdvance(QLatin1Char('M')), height, QImage::Format_Grayscale8);
    grey.fill(255);
    QPainter painter(&grey);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(left, 4 + metrics.ascent()), QString(character));
    painter.end();
    const std::vector<std::pair<int, int>> runs = inkColumnRunsOf(grey, grey.rect(), 255);
    return runs.empty() ? std::pair{0, -1} : std::pair{runs.front().first, runs.back().second};
}

// The cells found on a line of a monospaced font each hold their glyph's
// ink whole, also where letters such as "w" and "m" fill their cells and
// touch their neighbours, and the glyphs apart from them leave room a pixel
// either way. A line of narrow glyphs finds its cells as well; a line of a
// proportional font finds none.
TEST(GlyphAgreement, TheCellsOfALineHoldEachGlyphWhole)
{
    const std::vector<std::tuple<QString, int, QString>> cases = {
        {QStringLiteral("DejaVu Sans Mono"), 16, QStringLiteral("18:45 cron 260.69 /srv/www 3")},
        {QStringLiteral("DejaVu Sans Mono"), 10, QStringLiteral("ls -la /home/ann")},
        {QStringLiteral("JetBrains Mono"), 15, QStringLiteral("18:45 cron 260.69 /srv/www 3")},
        {QStringLiteral("Fantasque Sans Mono"), 17, QStringLiteral("Time 10:15 00:27 15:29 14:45 18:45")},
        {QStringLiteral("Go Mono"), 18, QStringLiteral("mmm www MMM WWW 000 mwm")},
        // Must stay: glyphs that fill no cell.
        {QStringLiteral("DejaVu Sans Mono"), 16, QStringLiteral("fill it in if ill 1.1 till")},
    };
    for (const auto& [family, pixelSize, drawn] : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 px: %3").arg(family).arg(pixelSize).arg(drawn).toStdString());
        const DrawnLine line = drawnLine(drawn, drawn, false, family, pixelSize);
        QFont font(family);
        font.setPixelSize(pixelSize);
        const int pitch = QFontMetrics(font).horizontalAdvance(QLatin1Char('M'));
        const std::optional<LineCells> cells = lineCellsOf(line.grey, line.box, line.words);
        ASSERT_TRUE(cells.has_value());
        ASSERT_EQ(cells->pitch, pitch);
        for (qsizetype k = 0; k < drawn.size(); ++k) {
            const int left = line.box.left() + int(k) * pitch;
            const auto [first, last] = inkColumnsOf(font, drawn[k], left, line.grey.height());
            if (last < first)
                continue;
            const int middle = (first + last) / 2;
            const int cellLeft = cells->phase + int(std::floor(double(middle - cells->phase) / pitch)) * pitch;
            EXPECT_TRUE(first >= cellLeft && last < cellLeft + pitch)
                << "character " << k << " '" << QString(drawn[k]).toStdString() << "' ink " << first << ".." << last
                << " cell " << cellLeft << ".." << cellLeft + pitch - 1;
        }
    }

    const DrawnLine proportional = proportionalLine(QStringLiteral("Time 10:15 cron /srv/www mmm"));
    EXPECT_FALSE(lineCellsOf(proportional.grey, proportional.box, proportional.words).has_value());
}

// A "$" shows its stroke (past the capitals' height and the baseline, or
// through its bowls) and a "§" reaches below the baseline: a glyph read as
// either that keeps within the capitals' height with neither is an "S".
// Real ones stay, in prices, names and text.
TEST(GlyphAgreement, AnSReadAsADollarOrSectionSignIsTheLetter)
{
    const std::pair<const char*, int> drawnIn[] = {{"Anonymous Pro", 13},    {"Hermit", 12},
                                                   {"DejaVu Sans Mono", 16}, {"Fantasque Sans Mono", 13},
                                                   {"mononoki", 15},         {"FreeMono", 16}};
    for (const auto& [family, size] : drawnIn) {
        for (const char* read : {"Date $tarted Qty $ 2460 $", "Date Started Qty \u00A7 2460 \u00A7"}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(size) + ": " + read);
            DrawnLine line = drawnLine(QStringLiteral("Date Started Qty S 2460 S"), QString::fromUtf8(read), false,
                                       QString::fromUtf8(family), size);
            agreeOnGlyphs(line.grey, {{line.box, &line.words}});
            EXPECT_EQ(textOf(line.words).toStdString(), "Date Started Qty S 2460 S");
        }
    }
    // The engines rank their alternatives by the line around a glyph as much
    // as by its shape: among digits a "5" above the "S" it is.
    DrawnLine ranked =
        drawnLine(QStringLiteral("Date Started Qty S 2460 S"), QStringLiteral("Date $tarted Qty $ 2460 $"));
    giveChoices(ranked.words, QStringLiteral("1.0 $=0.9 5=0.5 S=0.3; 3.0 $=0.9 5=0.5 S=0.3; 5.0 $=0.9 5=0.5 S=0.3"));
    agreeOnGlyphs(ranked.grey, {{ranked.box, &ranked.words}});
    EXPECT_EQ(textOf(ranked.words).toStdString(), "Date Started Qty S 2460 S");
    const char* const families[] = {"Anonymous Pro", "Hermit",   "Courier Prime",       "DejaVu Sans Mono",
                                    "FreeMono",      "mononoki", "Fantasque Sans Mono", "Liberation Mono"};
    for (const char* family : families) {
        for (const int size : {11, 12, 13, 15, 16, 20}) {
            for (const char* drawn : {"Cost $58.57 $HOME 2460 T", "Art \u00A7 12 ABC 2460"}) {
                SCOPED_TRACE(std::string(family) + " " + std::to_string(size) + ": " + drawn);
                DrawnLine line = drawnLine(QString::fromUtf8(drawn), QString::fromUtf8(drawn), false,
                                           QString::fromUtf8(family), size);
                agreeOnGlyphs(line.grey, {{line.box, &line.words}});
                EXPECT_EQ(textOf(line.words).toStdString(), drawn);
            }
        }
    }
    // In colours of little contrast the thin ends of a "$"'s stroke are
    // fainter than its outline.
    for (const int size : {16, 18, 20}) {
        SCOPED_TRACE("muted " + std::to_string(size));
        const QString drawn = QStringLiteral("Cost $58.57 $HOME 2460 T");
        DrawnLine line = drawnLine(drawn, drawn, false, QStringLiteral("FreeMono"), size);
        for (int y = 0; y < line.grey.height(); ++y) {
            uchar* row = line.grey.scanLine(y);
            for (int x = 0; x < line.grey.width(); ++x)
                row[x] = uchar(217 - (255 - row[x]) / 3);
        }
        agreeOnGlyphs(line.grey, {{line.box, &line.words}});
        EXPECT_EQ(textOf(line.words).toStdString(), drawn.toStdString());
    }
}

} // namespace
} // namespace stillwick::vision
