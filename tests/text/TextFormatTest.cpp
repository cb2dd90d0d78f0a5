// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/TextFormat.h"
#include "text/TextRecognizer.h"

#include "support/BuildPaths.h"
#include "support/DrawnScreens.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stillwick;
using TextRecognizer::TextLine;

namespace {

// Binary fractions throughout, so that a distance of exactly half a character
// width is exactly half and the rounding rule decides.
constexpr double kCharWidth = 1.0 / 64; // one character of the 8-character pieces below
constexpr double kLine = 0.125; // the usual line pitch
constexpr double kLineHeight = 0.0625;

// A piece whose box starts at x with one character width per character.
TextLine pieceAt(const char* text, double x, double midY)
{
    const QString string = QString::fromUtf8(text);
    return {string, QRectF(x, midY - kLineHeight / 2, string.size() * kCharWidth, kLineHeight)};
}

// A piece as a reader boxes it: from its first character's ink to its last
// one's, which ends half a character short of the next cell.
TextLine inkedPieceAt(const char* text, int column, double midY)
{
    const QString string = QString::fromUtf8(text);
    return {
        string,
        QRectF(0.25 + column * kCharWidth, midY - kLineHeight / 2, (string.size() - 0.5) * kCharWidth, kLineHeight)};
}

// Lines of code at the columns they start at, a line pitch apart.
std::vector<TextLine> codeLines(const std::vector<std::pair<int, const char*>>& lines)
{
    std::vector<TextLine> pieces;
    double midY = 0.875;
    for (const auto& [column, text] : lines) {
        pieces.push_back(inkedPieceAt(text, column, midY));
        midY -= 0.0625;
    }
    return pieces;
}

} // namespace

TEST(TextFormatChoice, RawValuesAreTheCaseNamesAndNothingElse)
{
    EXPECT_EQ(rawValue(TextFormat::markdownTable), QStringLiteral("markdownTable"));
    for (const TextFormat format : allCases<TextFormat>())
        EXPECT_EQ(enumFromRaw<TextFormat>(rawValue(format)), format);
    EXPECT_EQ(enumFromRaw<TextFormat>(QStringLiteral("Plain")), std::nullopt);
    EXPECT_EQ(enumFromRaw<TextFormat>(QStringLiteral("markdown")), std::nullopt);
}

struct CodeCase {
    const char* name;
    std::vector<TextLine> pieces;
    bool looksLikeCode;
    QString codeText;
};

class CodeLayout : public testing::TestWithParam<CodeCase> {};

TEST_P(CodeLayout, DecidesAndLaysOutCode)
{
    EXPECT_EQ(TextFormats::looksLikeCode(GetParam().pieces), GetParam().looksLikeCode);
    EXPECT_EQ(TextFormats::codeText(GetParam().pieces), GetParam().codeText);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CodeLayout,
    testing::Values(
        CodeCase{"Nothing", {}, false, QString()},
        // Symbols galore, but a single row is never code.
        CodeCase{"OneRow", {pieceAt("f(a[i]);", 0.25, 0.875)}, false, QStringLiteral("f(a[i]);")},
        // Same indentation: one symbol in 20 characters is exactly 5 %, not more.
        CodeCase{"FivePercentSymbolsIsNotCode",
                 {pieceAt("abcdefghij", 0.25, 0.875), pieceAt("abcdefghi(", 0.25, 0.75)},
                 false,
                 QStringLiteral("abcdefghij\nabcdefghi(")},
        CodeCase{"TenPercentSymbolsIsCode",
                 {pieceAt("abcdefghij", 0.25, 0.875), pieceAt("abcdefgh()", 0.25, 0.75)},
                 true,
                 QStringLiteral("abcdefghij\nabcdefgh()")},
        // Indented by 0 and 4 character widths: code without any symbol.
        CodeCase{"IndentedRows",
                 {pieceAt("define x", 0.25, 0.875), pieceAt("return x", 0.25 + 4 * kCharWidth, 0.75)},
                 true,
                 QStringLiteral("define x\n    return x")},
        // Half a character width rounds away from zero: one space of indent.
        CodeCase{"HalfAWidthRoundsUp",
                 {pieceAt("abcdefgh", 0.25, 0.875), pieceAt("ijklmnop", 0.25 + 0.5 * kCharWidth, 0.75)},
                 true,
                 QStringLiteral("abcdefgh\n ijklmnop")},
        CodeCase{"UnderHalfAWidthRoundsDown",
                 {pieceAt("abcdefgh", 0.25, 0.875), pieceAt("ijklmnop", 0.25 + 0.25 * kCharWidth, 0.75)},
                 false,
                 QStringLiteral("abcdefgh\nijklmnop")},
        // Gaps of one, one and two pitches: one blank line before the fourth.
        CodeCase{"DoubleGapGivesABlankLine",
                 {pieceAt("aaaaaaaa", 0.25, 0.875), pieceAt("bbbbbbbb", 0.25, 0.75), pieceAt("cccccccc", 0.25, 0.625),
                  pieceAt("dddddddd", 0.25, 0.375)},
                 false,
                 QStringLiteral("aaaaaaaa\nbbbbbbbb\ncccccccc\n\ndddddddd")},
        // Gaps of one and two units: the upper median is two units, so the
        // wider gap is the pitch and no blank line is added.
        CodeCase{"UpperMedianPitch",
                 {pieceAt("aaaaaaaa", 0.25, 0.875), pieceAt("bbbbbbbb", 0.25, 0.75), pieceAt("cccccccc", 0.25, 0.5)},
                 false,
                 QStringLiteral("aaaaaaaa\nbbbbbbbb\ncccccccc")},
        // Pieces of one row: a gap of 0.2 widths still gets one space, a gap
        // of three widths three spaces.
        CodeCase{"SpacesBetweenPieces",
                 {pieceAt("let", 0.25, 0.875), pieceAt("value", 0.25 + 3.2 * kCharWidth, 0.875),
                  pieceAt("= 1;", 0.25 + 11.2 * kCharWidth, 0.875), pieceAt("done", 0.25, 0.75)},
                 true,
                 QStringLiteral("let value   = 1;\ndone")},
        // Boxes that end at the ink: the indentation is counted in the
        // characters' pitch, not in their mean width (which comes short of
        // it, and made twelve spaces thirteen).
        CodeCase{
            "IndentationByPitch",
            codeLines({{0, "int count(int n)"},
                       {0, "{"},
                       {4, "int odd = 0;"},
                       {4, "for (int i = 0; i < n; i++) {"},
                       {8, "if (i % 2) {"},
                       {12, "odd += 1;"},
                       {8, "}"},
                       {4, "}"},
                       {4, "return 1;"},
                       {0, "}"}}),
            true,
            QStringLiteral("int count(int n)\n{\n    int odd = 0;\n    for (int i = 0; i < n; i++) {\n        if (i % "
                           "2) {\n            odd += 1;\n        }\n    }\n    return 1;\n}")},
        // Quotes in code are straight, however curled they were read.
        CodeCase{"QuotesReadCurledAreStraight",
                 {pieceAt("x = \u201Cname\u201D;", 0.25, 0.875), pieceAt("c = \u2018a\u2019;", 0.25, 0.75)},
                 true,
                 QStringLiteral("x = \"name\";\nc = 'a';")},
        // Empty pieces take no part in the layout.
        CodeCase{"EmptyPiecesLeftOut",
                 {pieceAt("", 0.0, 0.875), pieceAt("abcdefgh", 0.25, 0.875), pieceAt("ijklmnop", 0.25, 0.75)},
                 false,
                 QStringLiteral("abcdefgh\nijklmnop")}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of monospaced text as the recogniser gives it: the words of `line`
// joined by one space, whatever stands between them, each character boxed
// where its ink is in its cell of the grid (kCharWidth wide; a narrow glyph
// boxed narrower).
TextLine inCells(const char* line, double midY)
{
    const QString drawn = QString::fromUtf8(line);
    static const QString narrow = QStringLiteral("il.,:;!|'()[]");
    TextLine piece;
    for (qsizetype cell = 0; cell < drawn.size(); ++cell) {
        const QChar character = drawn[cell];
        if (character == QLatin1Char(' ')) {
            if (!piece.text.isEmpty() && !piece.text.endsWith(QLatin1Char(' '))) {
                piece.text += character;
                piece.characterBoxes.emplace_back();
            }
            continue;
        }
        const double inset = narrow.contains(character) ? 0.375 : 0.125;
        piece.text += character;
        piece.characterBoxes.emplace_back(0.25 + (double(cell) + inset) * kCharWidth, midY - kLineHeight / 2,
                                          (1 - 2 * inset) * kCharWidth, kLineHeight);
    }
    for (const QRectF& character : piece.characterBoxes)
        piece.box |= character;
    return piece;
}

// Lines of monospaced text laid out from the top down, one line apart, as
// inCells gives each, and the text the code format must give back.
struct LinesInCells {
    std::vector<TextLine> pieces;
    QString expected;
};

LinesInCells linesInCells(std::initializer_list<const char*> lines)
{
    LinesInCells laid;
    QStringList expected;
    double midY = 0.875;
    for (const char* line : lines) {
        laid.pieces.push_back(inCells(line, midY));
        expected << QString::fromUtf8(line);
        midY -= kLine;
    }
    laid.expected = expected.join(QLatin1Char('\n'));
    return laid;
}

// The code format places characters in the cells they stand in: the
// indentation and the spaces between words are counted in cells, not from
// the pieces' boxes or the spaces the recogniser put between words.
TEST(CodeLayout, CountsIndentationAndSpacesInCharacterCells)
{
    const LinesInCells laid = linesInCells({"for (i = 0; i < n; i++) {", "    if (i % 2) {",
                                            "        odd += v[i] != 0;", "            count = odd;  // so far", "}"});
    EXPECT_EQ(TextFormats::codeText(laid.pieces), laid.expected);
}

// A glyph the recogniser read twice ("" for one quote) gives two
// characters in one cell: the code format gives it once. Two glyphs alike
// in neighbouring cells stay two.
TEST(CodeLayout, GivesAGlyphReadTwiceInOneCellOnce)
{
    auto [pieces, expected] = linesInCells({"name = \"ledger\";", "    empty = \"\";", "    count = 100;"});
    // The quote before "ledger" and the first zero of "100", each read
    // twice in its cell, the two readings sharing its ink.
    for (const auto& [row, at] : {std::pair{0, 7}, std::pair{2, 9}}) {
        TextLine& piece = pieces[std::size_t(row)];
        QRectF& box = piece.characterBoxes[std::size_t(at)];
        const QRectF left(box.x(), box.y(), box.width() / 2, box.height());
        box.setLeft(left.right());
        piece.text.insert(at, piece.text[at]);
        piece.characterBoxes.insert(piece.characterBoxes.begin() + at, left);
    }
    EXPECT_EQ(TextFormats::codeText(pieces), expected);
}

// Code drawn as a terminal draws it, read the way the code format reads it:
// the line given back exactly, indentation, spaces and its last character.
struct DrawnCodeCase {
    const char* name;
    const char* family;
    int pixels;
    bool lightOnDark;
    int snippet; // of test::codeScreen
    const char* line;
};

class DrawnCode : public testing::TestWithParam<DrawnCodeCase> {};

TEST_P(DrawnCode, IsGivenBackLineForLine)
{
    const DrawnCodeCase& drawn = GetParam();
    const test::CodeScreen screen =
        test::codeScreen(QString::fromUtf8(drawn.family), drawn.pixels, drawn.lightOnDark, drawn.snippet);
    ASSERT_TRUE(screen.lines.contains(QString::fromUtf8(drawn.line)));
    const QString code =
        TextFormats::codeText(TextRecognizer::recognizeNow(screen.image.copy(screen.area), false).pieces);
    EXPECT_TRUE(code.split(QLatin1Char('\n')).contains(QString::fromUtf8(drawn.line))) << code.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DrawnCode,
    testing::Values(
        // Twelve spaces of indentation, not thirteen.
        DrawnCodeCase{"TwelveSpacesAt15Pixels", "DejaVu Sans Mono", 15, false, 0, "            result += qty * price"},
        DrawnCodeCase{"TwelveSpacesAt16Pixels", "DejaVu Sans Mono", 16, false, 0, "            result += qty * price"},
        // Single spaces between operators that the recogniser ran together.
        DrawnCodeCase{"SpacesAroundPercent", "DejaVu Sans Mono", 16, false, 2, "        if (i % 2) {"},
        DrawnCodeCase{"SpacesAroundLessThan", "DejaVu Sans Mono", 12, false, 2, "    for (int i = 0; i < n; i++) {"},
        DrawnCodeCase{"SpaceBeforeAQuote", "Liberation Mono", 14, false, 3, "    while (*s == ' ')"},
        // The mark ending a line, which the page layout took for a speck.
        DrawnCodeCase{"ColonAtTheEnd", "DejaVu Sans Mono", 12, true, 1, "class Cache:"},
        DrawnCodeCase{"ColonAfterAParenthesis", "Liberation Mono", 12, false, 0, "def total(items):"},
        DrawnCodeCase{"SemicolonAtTheEnd", "Liberation Mono", 12, true, 3, "        return 1;"},
        // A slashed zero alone, which the recogniser takes for an at sign.
        DrawnCodeCase{"ZeroAloneBeforeAColon", "Anonymous Pro", 18, false, 0, "        if qty > 0:"},
        DrawnCodeCase{"ZeroAloneBeforeASemicolon", "mononoki", 15, false, 2, "    int odd = 0;"},
        // Characters of code that the recogniser reads as typographic
        // marks: a dash for "-", a pound sign for "f", a registered sign for
        // "0".
        DrawnCodeCase{"DoubleHyphenOfAnOption", "Hermit", 15, false, 5, "  rsync -a --delete \"$src\" \"$dest\""},
        DrawnCodeCase{"LetterAfterADollar", "FreeMono", 11, false, 4, "    if [ -s \"$f\" ]; then"},
        DrawnCodeCase{"ZerosInBrackets", "Liberation Mono", 11, false, 3, "    return s[0] == '0' ? 0 : -1;"},
        // Marks the recogniser reads as the letters or digits they look
        // like, which the height of their ink tells apart: a bracket or a
        // "$" reaches below the baseline, a "*" or a "+" keeps clear of it.
        DrawnCodeCase{"ParenthesisNotC", "Hermit", 14, false, 3, "    if (s == NULL)"},
        DrawnCodeCase{"BracketNotL", "Hermit", 10, false, 1, "        return self.data[key]"},
        DrawnCodeCase{"BracketNotOne", "Hermit", 14, true, 0, "print(total([(\"Banana\", 12, 0.50)]))"},
        DrawnCodeCase{"BraceNotQ", "FreeMono", 14, true, 2, "        if (i % 2) {"},
        DrawnCodeCase{"DollarNotS", "FreeMono", 14, false, 4, "        rm -f \"$f\""},
        DrawnCodeCase{"StarNotX", "mononoki", 15, false, 3, "    while (*s == ' ')"},
        DrawnCodeCase{"StarNotHash", "Hermit", 10, true, 3, "    while (*s == ' ')"},
        DrawnCodeCase{"PlusNotT", "Courier Prime", 18, false, 2, "            odd += v[i] != 0;"},
        DrawnCodeCase{"BracketNotQuote", "FreeMono", 12, false, 7, "  ],"},
        DrawnCodeCase{"SemicolonNotJ", "FreeMono", 15, true, 2, "    for (int i = 0; i < n; i++) {"},
        // A brace alone on its line, whose height is told by the letters of
        // the lines around it.
        DrawnCodeCase{"OpeningBraceAlone", "Courier Prime", 14, false, 3, "{"},
        DrawnCodeCase{"ClosingBraceAlone", "FreeMono", 9, false, 2, "    }"},
        // A short line whose "+"s were read as letters, which outvoted its
        // one letter on where the baseline is: the lines around tell it.
        DrawnCodeCase{"IncrementOnAShortLine", "DejaVu Sans Mono", 12, false, 3, "        s++;"},
        DrawnCodeCase{"IncrementOnAShortLineLightOnDark", "Liberation Mono", 9, true, 3, "        s++;"},
        // A character twice over, its glyphs alike a cell apart, which the
        // recogniser read once.
        DrawnCodeCase{"EqualsSignTwice", "DejaVu Sans Mono", 14, false, 3, "    while (*s == ' ')"},
        DrawnCodeCase{"UnderscoresTwice", "FreeMono", 11, false, 1, "    def __init__(self, size=100):"},
        // Underscores side by side, one stroke across their cells.
        DrawnCodeCase{"UnderscoresInOneStroke", "DejaVu Sans Mono", 12, true, 1, "    def __init__(self, size=100):"},
        DrawnCodeCase{"UnderscoresInOneStrokeDarkOnLight", "Inconsolata", 10, false, 1,
                      "    def __init__(self, size=100):"},
        DrawnCodeCase{"UnderscoreAlone", "DejaVu Sans Mono", 12, false, 2, "int count_odd(const int *v, int n)"},
        // Characters the recogniser saw likelier as another that their ink
        // tells: a period keeps to the baseline where a comma's tail hangs
        // below it; an "i" holds nothing right of its stem at the small
        // letters' top, where a "t" crosses it; a quote's strokes run
        // straight down where a star's arms cross (read "*" or a sign).
        DrawnCodeCase{"PeriodNotComma", "Courier Prime", 14, false, 6, "    \"./build\","},
        DrawnCodeCase{"PeriodNotCommaLightOnDark", "Hack", 14, true, 6, "    \"./build\","},
        DrawnCodeCase{"INotT", "Fantasque Sans Mono", 8, true, 2, "    int odd = 0;"},
        DrawnCodeCase{"INotTDarkOnLight", "Anonymous Pro", 8, false, 4, "for f in ./build/*.o; do"},
        DrawnCodeCase{"QuoteNotStar", "Hack", 10, true, 4, "        echo \"ok $f\""},
        DrawnCodeCase{"QuoteNotTradeMark", "DejaVu Sans Mono", 10, false, 5, "  rsync -a --delete \"$src\" \"$dest\""},
        // A closing bracket alone on its line, read as the "j" it is as tall
        // as: a straight stem with square corners, where a "j" holds its
        // dot apart.
        DrawnCodeCase{"BracketNotJ", "Liberation Mono", 14, true, 6, "  ]"},
        DrawnCodeCase{"BracketNotJDarkOnLight", "Inconsolata", 16, false, 6, "  ]"},
        DrawnCodeCase{"BracketBeforeACommaNotJ", "JetBrains Mono", 14, false, 7, "  ],"},
        // A date and a time as one word: the letter between them and the
        // zone's after the time are letters, where the recogniser also saw
        // a "7" and a "2".
        DrawnCodeCase{"DateTimeLetters", "DejaVu Sans Mono", 14, false, 7, "  \"created\": \"2022-07-27T09:05:33Z\","},
        DrawnCodeCase{"DateTimeLettersLightOnDark", "Liberation Mono", 12, true, 7,
                      "  \"created\": \"2022-07-27T09:05:33Z\","},
        DrawnCodeCase{"DateTimeLettersAt16Pixels", "Hack", 16, true, 7, "  \"created\": \"2022-07-27T09:05:33Z\","},
        // A zero with a slash or a dot read as an at sign, at which the
        // recogniser saw an "8" or a "6" likelier than a "0": a round glyph
        // taken for a digit is the zero.
        DrawnCodeCase{"ZeroNotEightAfterAnOperator", "Anonymous Pro", 9, true, 0, "        if qty > 0:"},
        DrawnCodeCase{"ZeroNotEightAfterAnEqualsSign", "Inconsolata", 9, true, 0, "    result = 0"},
        DrawnCodeCase{"ZeroNotEightBeforeAColon", "JetBrains Mono", 8, true, 0, "        if qty > 0:"},
        // An "f" read as the "F" its shape nearly is: it arches from its
        // stem into its hook, where an "F" meets its bar square.
        DrawnCodeCase{"SmallFNotCapitalInALoop", "Hermit", 10, false, 4, "for f in ./build/*.o; do"},
        DrawnCodeCase{"SmallFNotCapitalInAnOption", "Hermit", 13, true, 4, "        rm -f \"$f\""},
        DrawnCodeCase{"SmallFNotCapitalAfterADollar", "Hermit", 13, true, 4, "        echo \"ok $f\""},
        // Must stay: a star at which the recogniser also saw a quote, a
        // comma, and the "t"s of a font whose crossbar reaches right only.
        DrawnCodeCase{"StarBesideAQuoteSeen", "Liberation Mono", 12, true, 3, "    while (*s == ' ')"},
        DrawnCodeCase{"CommaAndTsCrossedToTheRight", "Hermit", 14, true, 0, "    for name, qty, price in items:"}),
    [](const auto& info) { return std::string(info.param.name); });

// Letters that a bracket is read as, drawn as they are: a "j" and a "J"
// reach past the baseline or the capitals as a bracket does, and keep their
// reading beside brackets (every character in its cell, as a terminal draws
// it).
struct HookedLettersCase {
    const char* name;
    const char* family;
    int pixels;
    bool lightOnDark;
};

class HookedLetters : public testing::TestWithParam<HookedLettersCase> {};

TEST_P(HookedLetters, KeepTheirReadingBesideBrackets)
{
    const HookedLettersCase& drawn = GetParam();
    const QStringList lines = {
        QStringLiteral("for (j = 0; j < n; j++) {"),
        QStringLiteral("    Jobs[j] = jobs[j];"),
        QStringLiteral("}"),
    };
    QFont font(QString::fromUtf8(drawn.family));
    font.setPixelSize(drawn.pixels);
    font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int pitch = metrics.ascent() + metrics.descent();
    QImage image(cell * 32, pitch * 5, QImage::Format_RGB32);
    image.fill(drawn.lightOnDark ? QColor(30, 30, 30) : QColor(Qt::white));
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(drawn.lightOnDark ? QColor(208, 208, 208) : QColor(Qt::black));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (qsizetype k = 0; k < lines[i].size(); ++k)
                painter.drawText(QPoint(int(k + 2) * cell, int(i + 1) * pitch + metrics.ascent()),
                                 QString(lines[i][k]));
        }
    }
    const QString code = TextFormats::codeText(TextRecognizer::recognizeNow(image, false).pieces);
    EXPECT_EQ(code, lines.join(QLatin1Char('\n')));
}

INSTANTIATE_TEST_SUITE_P(Formats, HookedLetters,
                         testing::Values(HookedLettersCase{"DejaVuSansMono", "DejaVu Sans Mono", 16, false},
                                         HookedLettersCase{"LiberationMonoLightOnDark", "Liberation Mono", 16, true},
                                         HookedLettersCase{"Inconsolata", "Inconsolata", 18, false},
                                         HookedLettersCase{"HackLightOnDark", "Hack", 14, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code in a real terminal, selected with the window's edge at its left: the
// characters of the first column are placed by their own ink, not the
// edge's, so every line read keeps its indentation.
TEST(TerminalCode, KeepsEveryLinesIndentationBesideTheWindowsEdge)
{
    const QImage grab(test::sourcePath("tests/fixtures/terminal-code.png"));
    ASSERT_FALSE(grab.isNull());
    const QStringList drawn = {
        QStringLiteral("int count_even(const int *v, size_t n)"),
        QStringLiteral("{"),
        QStringLiteral("    int total = 0;"),
        QStringLiteral("    for (size_t i = 0; i < n; ++i) {"),
        QStringLiteral("        if (v[i] % 2 == 0) {"),
        QStringLiteral("            total += 1;"),
        QStringLiteral("        }"),
        QStringLiteral("    }"),
        QStringLiteral("    return total;"),
        QStringLiteral("}"),
    };
    const QString code = TextFormats::codeText(TextRecognizer::recognizeNow(grab, false).pieces);
    // Read lines against the drawn ones in order, each taken once.
    int matched = 0;
    qsizetype next = 0;
    for (const QString& read : code.split(QLatin1Char('\n'))) {
        for (qsizetype k = next; k < drawn.size() && !read.trimmed().isEmpty(); ++k) {
            if (read.trimmed() == drawn[k].trimmed()) {
                EXPECT_EQ(read, drawn[k]);
                ++matched;
                next = k + 1;
                break;
            }
        }
    }
    EXPECT_GE(matched, 6) << code.toStdString();
}

// Marks in a real terminal that the recogniser takes for what it saw
// likelier, told apart by their ink (its height, a glyph twice over): the
// line holding one is given back exactly.
struct GrabbedMarkCase {
    const char* name;
    const char* fixture;
    const char* line;
};

class GrabbedMark : public testing::TestWithParam<GrabbedMarkCase> {};

TEST_P(GrabbedMark, IsReadByItsInk)
{
    const GrabbedMarkCase& grabbed = GetParam();
    const QImage grab(test::sourcePath((QByteArray("tests/fixtures/") + grabbed.fixture).constData()));
    ASSERT_FALSE(grab.isNull());
    const QString code = TextFormats::codeText(TextRecognizer::recognizeNow(grab, false).pieces);
    EXPECT_TRUE(code.split(QLatin1Char('\n')).contains(QString::fromUtf8(grabbed.line))) << code.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    TerminalCode, GrabbedMark,
    testing::Values(
        // Courier Prime at 10.5 points, light on dark: a "%", whose ink
        // reaches from the digits' top to the baseline, where a "*" floats
        // above it.
        GrabbedMarkCase{"PercentAsTallAsTheDigits", "terminal-code-percent.png", "        if (v[i] % 2 == 0) {"},
        // Courier Prime at 7 points, light on dark: a "$" that keeps to the
        // baseline, taken for an "s" but rising above the small letters.
        GrabbedMarkCase{"DollarAboveTheSmallLetters", "terminal-code-dollar.png", "        echo \"failed: $f\""},
        // Anonymous Pro at 7 points, light on dark: the two "+" of "++i",
        // whose glyphs touch, read as one.
        GrabbedMarkCase{"PlusTwiceTouching", "terminal-code-plus-twice.png", "    for (size_t i = 0; i < n; ++i) {"}),
    [](const auto& info) { return std::string(info.param.name); });

// Code in real terminals at small sizes, as the code format copies it: every
// line comes back in its place, with its indentation, and the line that was
// lost or run together with another has its words apart.
struct GrabbedCodeCase {
    const char* name;
    const char* fixture;
    std::vector<const char*> drawn;
    std::size_t line; // the line that was lost or misread
};

class GrabbedCode : public testing::TestWithParam<GrabbedCodeCase> {};

TEST_P(GrabbedCode, GivesBackEveryLineInItsPlace)
{
    const GrabbedCodeCase& grabbed = GetParam();
    const QImage grab(test::sourcePath((QByteArray("tests/fixtures/") + grabbed.fixture).constData()));
    ASSERT_FALSE(grab.isNull());
    const QString code = TextFormats::codeText(TextRecognizer::recognizeNow(grab, false).pieces);
    const QStringList read = code.split(QLatin1Char('\n'));
    ASSERT_EQ(std::size_t(read.size()), grabbed.drawn.size()) << code.toStdString();
    const auto indentation = [](const QString& line) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == QLatin1Char(' '))
            ++spaces;
        return spaces;
    };
    for (std::size_t i = 0; i < grabbed.drawn.size(); ++i)
        EXPECT_EQ(indentation(read[qsizetype(i)]), indentation(QString::fromUtf8(grabbed.drawn[i])))
            << "line " << i << " of\n"
            << code.toStdString();
    const auto words = [](const QString& line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(); };
    EXPECT_EQ(words(read[qsizetype(grabbed.line)]), words(QString::fromUtf8(grabbed.drawn[grabbed.line])))
        << code.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, GrabbedCode,
    testing::Values(
        // FreeMono at 6 points, light on dark, the window's edge at the
        // left: the layout boxed the edge with every row as one line.
        GrabbedCodeCase{"RowsBesideTheWindowsEdge",
                        "terminal-code-beside-edge.png",
                        {"def total(items, rate=0.20):", "    result = 0", "    for name, qty, price in items:",
                         "        if qty > 0:", "            result += qty * price",
                         "    return round(result * (1 + rate), 2)"},
                        0},
        // FreeMono at 6 points, the window's edge at the left: the edge
        // ran through the blank between two rows, which were read as one.
        GrabbedCodeCase{"RowsBesideTheEdgeLightOnDark",
                        "terminal-shell-beside-edge-dark.png",
                        {"for f in ./build/*.log; do", "    if grep -q \"error\" \"$f\"; then",
                         "        echo \"failed: $f\"", "        exit 1", "    fi", "done"},
                        3},
        GrabbedCodeCase{"RowsBesideTheEdgeDarkOnLight",
                        "terminal-shell-beside-edge-light.png",
                        {"for f in ./build/*.log; do", "    if grep -q \"error\" \"$f\"; then",
                         "        echo \"failed: $f\"", "        exit 1", "    fi", "done"},
                        3},
        // Fantasque Sans Mono at 6 points, dark on light: rows set close
        // together, two of them in each box of the layout.
        GrabbedCodeCase{"RowsSetCloseTogether",
                        "terminal-code-close-rows.png",
                        {"for f in ./build/*.log; do", "    if grep -q \"error\" \"$f\"; then",
                         "        echo \"failed: $f\"", "        exit 1", "    fi", "done"},
                        0},
        // Fantasque Sans Mono at 7 points, dark on light: a brace alone on
        // its row, two pixels wide.
        GrabbedCodeCase{"ABraceAloneOnItsRow",
                        "terminal-code-lone-brace.png",
                        {"{", "  \"name\": \"stillwick\",", "  \"version\": \"1.0.3\",", "  \"ports\": [8080, 9000],",
                         "  \"limits\": {", "    \"cpu\": 0.5,", "    \"memory\": \"512M\"", "  }", "}"},
                        0},
        // Fantasque Sans Mono at 8.5 points, dark on light: the layout's box
        // of a row began in the feet of the row above.
        GrabbedCodeCase{"ARowUnderTheFeetOfTheRowAbove",
                        "terminal-code-feet-above.png",
                        {"def total(items, rate=0.20):", "    result = 0", "    for name, qty, price in items:",
                         "        if qty > 0:", "            result += qty * price",
                         "    return round(result * (1 + rate), 2)"},
                        4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownFormat, WritesAHeaderSeparatorAndRowsEscapingBars)
{
    EXPECT_EQ(TextFormats::markdownText({}), QString());
    EXPECT_EQ(TextFormats::markdownText({{QStringLiteral("Name"), QStringLiteral("Size")}}),
              QStringLiteral("| Name | Size |\n| --- | --- |"));
    // Rows keep their own cell counts; only "|" is escaped.
    EXPECT_EQ(TextFormats::markdownText({{QStringLiteral("Name"), QStringLiteral("Note")},
                                         {QStringLiteral("a|b"), QStringLiteral("*x*, \"y\"")},
                                         {QStringLiteral("only")}}),
              QStringLiteral("| Name | Note |\n| --- | --- |\n| a\\|b | *x*, \"y\" |\n| only |"));
    EXPECT_EQ(TextFormats::markdownRow({}), QStringLiteral("|  |"));
    EXPECT_EQ(TextFormats::markdownRow({QString(), QStringLiteral("x")}), QStringLiteral("|  | x |"));
}

struct CsvCase {
    const char* name;
    QString cell;
    QString written;
};

class CsvCells : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvCells, QuotesOnlyCellsThatNeedIt)
{
    EXPECT_EQ(TextFormats::csvText({{GetParam().cell}}), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CsvCells,
    testing::Values(CsvCase{"Plain", QStringLiteral("Oslo"), QStringLiteral("Oslo")},
                    CsvCase{"Bar", QStringLiteral("a|b"), QStringLiteral("a|b")},
                    CsvCase{"OnlySpaces", QStringLiteral("   "), QStringLiteral("   ")},
                    CsvCase{"Tab", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
                    CsvCase{"Comma", QStringLiteral("1,5"), QStringLiteral("\"1,5\"")},
                    CsvCase{"Quote", QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
                    CsvCase{"LineFeed", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
                    CsvCase{"VerticalTab", QStringLiteral("a\vb"), QStringLiteral("\"a\vb\"")},
                    CsvCase{"FormFeed", QStringLiteral("a\fb"), QStringLiteral("\"a\fb\"")},
                    CsvCase{"CarriageReturn", QStringLiteral("a\rb"), QStringLiteral("\"a\rb\"")},
                    CsvCase{"CrLf", QStringLiteral("a\r\nb"), QStringLiteral("\"a\r\nb\"")},
                    CsvCase{"NextLine", QStringLiteral("a\u0085b"), QStringLiteral("\"a\u0085b\"")},
                    CsvCase{"LineSeparator", QStringLiteral("a\u2028b"), QStringLiteral("\"a\u2028b\"")},
                    CsvCase{"ParagraphSeparator", QStringLiteral("a\u2029b"), QStringLiteral("\"a\u2029b\"")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvFormat, JoinsCellsWithCommasAndRowsWithLineFeeds)
{
    EXPECT_EQ(TextFormats::csvText({}), QString());
    EXPECT_EQ(TextFormats::csvText({{QStringLiteral("a"), QString(), QStringLiteral("c")}, {}, {QStringLiteral("d")}}),
              QStringLiteral("a,,c\n\nd"));
}
