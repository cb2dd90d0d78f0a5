// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers read without language correction, the way the history's index,
// the check for sensitive information and the code format read them: in
// monospaced fonts whose zero carries a slash or a dot and whose one a
// long flag, digits read as look-alikes ("@", "Q", "l") or one glyph as two
// ("1111" as "11171") leave amounts, times, dates, codes and card numbers
// unfindable.
#include "platform/vision/TesseractText.h"
#include "support/TerminalLines.h"

#include <QFont>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace stillwick::vision {

namespace {

struct NumberCase {
    const char* family;
    int pixels;
    bool lightOnDark;
    // Text capture's reader too (its own decoder reads some of these
    // glyphs as two characters).
    bool withLanguageCorrection = true;
};

class NumberReading : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberReading, DigitsAreReadAsDigits)
{
    const NumberCase& style = GetParam();
    QFont font(QString::fromLatin1(style.family));
    ASSERT_EQ(QFontInfo(font).family(), QString::fromLatin1(style.family)) << "the font is not installed";
    const QStringList lines = {
        QStringLiteral("result = 0"),
        QStringLiteral("if qty > 0:"),
        QStringLiteral("Banana 12 0.50"),
        QStringLiteral("addr 0x7f00 at 15:10"),
        QStringLiteral("date 2022-07-27 cost 0.50"),
        QStringLiteral("Card: 4111 1111 1111 1111"),
        QStringLiteral("Visa 4012 8888 8888 1881"),
    };
    const QImage image = test::terminalLines(QString::fromLatin1(style.family), style.pixels, style.lightOnDark, lines);
    // Without language correction, as the index, the sensitive-info check and
    // the code format read; with it, as text capture reads.
    for (const bool languageCorrection : {false, true}) {
        if (languageCorrection && !style.withLanguageCorrection)
            continue;
        QStringList pieces;
        for (const RecognizedTextObservation& observation :
             readText(image, languageCorrection, 1, LineFinding::inkRuns))
            pieces << observation.candidates.at(0).string;
        const QString read = pieces.join(u' ');
        for (const QString& line : lines)
            EXPECT_TRUE(read.contains(line)) << line.toStdString() << (languageCorrection ? " with" : " without")
                                             << " language correction, in: " << read.toStdString();
    }
    forgetReadings();
}

INSTANTIATE_TEST_SUITE_P(Fonts, NumberReading,
                         testing::Values(NumberCase{"Inconsolata", 13, true, false},
                                         NumberCase{"Inconsolata", 17, false, false}, NumberCase{"Fira Code", 13, true},
                                         NumberCase{"Fira Code", 15, false}, NumberCase{"Fira Code", 16, false},
                                         NumberCase{"Fira Code", 17, true}));

} // namespace

} // namespace stillwick::vision

namespace stillwick::vision {

// A "1" after letters ("/dev/sda1") is read as an "l" where nothing in the
// word says it is a digit; the same glyph read as "1" in the numbers around
// it settles it, though at this size a monospaced font's letters touch
// ("/d" one run of ink) and the word holds fewer glyphs than characters.
TEST(LookAlikeLetters, AGlyphReadAsADigitElsewhereIsThatDigitInAPath)
{
    const QStringList lines = {
        QStringLiteral("sshd    151.95  09-12  9  /dev/sda1"), QStringLiteral("bash    903.02  04-19  3  /home"),
        QStringLiteral("sierra  730.52  01-10  5  /dev/sda1"), QStringLiteral("echo    816.71  06-15  5  /home"),
        QStringLiteral("alpha   950.71  11-27  8  /boot")};
    const QImage image = test::terminalLines(QStringLiteral("DejaVu Sans Mono"), 12, false, lines);
    for (const bool languageCorrection : {false, true}) {
        QStringList pieces;
        for (const RecognizedTextObservation& observation :
             readText(image, languageCorrection, 1, LineFinding::inkRuns))
            pieces << observation.candidates.at(0).string;
        const QString read = pieces.join(u' ');
        EXPECT_EQ(read.count(QStringLiteral("/dev/sda1")), 2)
            << (languageCorrection ? "with" : "without") << " language correction: " << read.toStdString();
    }
    forgetReadings();
}

} // namespace stillwick::vision

namespace stillwick::vision {

// Spaces between the characters of code ("i = 0") that the network reads
// past are kept: each character stands a cell from the next, and a blank
// cell between two of them is a space.
TEST(CodeSpacing, BlankCellsBetweenCharactersAreSpaces)
{
    const QStringList lines = {QStringLiteral("for (int i = 0; i < n; i++) {"), QStringLiteral("odd += 1;"),
                               QStringLiteral("return 1;")};
    for (const int pixels : {11}) {
        for (const bool lightOnDark : {false, true}) {
            const QImage image = test::terminalLines(QStringLiteral("DejaVu Sans Mono"), pixels, lightOnDark, lines);
            QStringList read;
            for (const RecognizedTextObservation& observation : readText(image, false, 1, LineFinding::inkRuns))
                read << observation.candidates.at(0).string;
            for (const QString& line : lines)
                EXPECT_TRUE(read.contains(line)) << pixels << " px " << lightOnDark << ": " << line.toStdString()
                                                 << " in " << read.join(QStringLiteral(" | ")).toStdString();
        }
    }
    forgetReadings();
}

} // namespace stillwick::vision
