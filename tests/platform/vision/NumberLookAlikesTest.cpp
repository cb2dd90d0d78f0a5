// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/NumberLookAlikes.h"

#include <QRect>
#include <QStringList>

#include <vector>

#include <gtest/gtest.h>

namespace stillwick::vision {

namespace {

struct LookAlikeCase {
    const char* read;
    const char* meant;
};

class NumberLookAlikes : public testing::TestWithParam<LookAlikeCase> {};

TEST_P(NumberLookAlikes, AreDigitsInsideNumbersOnly)
{
    EXPECT_EQ(withNumberDigits(QString::fromUtf8(GetParam().read)), QString::fromUtf8(GetParam().meant));
}

INSTANTIATE_TEST_SUITE_P(
    Words, NumberLookAlikes,
    testing::Values(
        // Numbers with a slashed or dotted zero, a flagged one.
        LookAlikeCase{"15:1@", "15:10"}, LookAlikeCase{"2@22-@7-27", "2022-07-27"}, LookAlikeCase{"@.5@", "0.50"},
        LookAlikeCase{"1.2@", "1.20"}, LookAlikeCase{"2O24", "2024"}, LookAlikeCase{"1O5", "105"},
        LookAlikeCase{"4l11", "4111"}, LookAlikeCase{"@.5@)]))", "0.50)]))"}, LookAlikeCase{"(12@,", "(120,"},
        // A card's groups read with half their zeros as at signs.
        LookAlikeCase{"@51@", "0510"}, LookAlikeCase{"51@@", "5100"},
        // Hex numbers behind a round glyph and an x.
        LookAlikeCase{"Ox7f", "0x7f"}, LookAlikeCase{"@x7f@@", "0x7f00"}, LookAlikeCase{"0x7f0@", "0x7f00"},
        LookAlikeCase{"Qxc857", "0xc857"}, LookAlikeCase{"Qxab", "0xab"}, LookAlikeCase{"Oxafa", "0xafa"},
        LookAlikeCase{"\u00AExfb", "0xfb"},
        // A percentage.
        LookAlikeCase{"7@%", "70%"}, LookAlikeCase{"Q%", "0%"}, LookAlikeCase{"@%", "0%"},
        // An at sign that ends a word.
        LookAlikeCase{"15:1@", "15:10"}, LookAlikeCase{"1@", "10"}, LookAlikeCase{"5@%", "50%"},
        // A five read as the letter it looks like, in numbers and hex.
        LookAlikeCase{"00:S3:14", "00:53:14"}, LookAlikeCase{"S7S.36", "575.36"}, LookAlikeCase{"0xcS3", "0xc53"},
        LookAlikeCase{"Oxac5S", "0xac55"}, LookAlikeCase{"0xlf", "0x1f"},
        // Words stay words.
        LookAlikeCase{"/dev/sdal", "/dev/sdal"}, LookAlikeCase{"I/O", "I/O"}, LookAlikeCase{"Oxford", "Oxford"},
        LookAlikeCase{"64MB", "64MB"}, LookAlikeCase{"3.5GB", "3.5GB"}, LookAlikeCase{"ID3", "ID3"},
        LookAlikeCase{"v1.0", "v1.0"}, LookAlikeCase{"anna@example.com", "anna@example.com"},
        LookAlikeCase{"root@8.8.8.8", "root@8.8.8.8"}, LookAlikeCase{"kim12@34.example", "kim12@34.example"},
        LookAlikeCase{"@", "@"}, LookAlikeCase{"l1", "l1"}, LookAlikeCase{"O1", "O1"}, LookAlikeCase{"I", "I"},
        LookAlikeCase{"Q1", "Q1"}, LookAlikeCase{"-l", "-l"}, LookAlikeCase{"S3", "S3"},
        LookAlikeCase{"RS232", "RS232"}, LookAlikeCase{"S", "S"}, LookAlikeCase{"SSH", "SSH"},
        LookAlikeCase{"$58.57", "$58.57"}, LookAlikeCase{"0xStart", "0xStart"}, LookAlikeCase{"@xcafe", "@xcafe"},
        LookAlikeCase{"Oxa", "Oxa"}, LookAlikeCase{"$@", "$@"}, LookAlikeCase{"a@%", "a@%"},
        LookAlikeCase{"anna@", "anna@"}, LookAlikeCase{"bob1@", "bob1@"}));

struct LoneZeroCase {
    const char* read;
    const char* meant;
};

class LoneZeros : public testing::TestWithParam<LoneZeroCase> {};

// A line's words, as a reader gives them.
std::vector<LineWord> lineWordsOf(const char* line)
{
    std::vector<LineWord> words;
    for (const QString& text : QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts))
        words.push_back({QRect(), text, 1.0f, {}});
    return words;
}

TEST_P(LoneZeros, AreZerosWhereNoAtSignCanStand)
{
    std::vector<LineWord> words = lineWordsOf(GetParam().read);
    readNumbersAsDigits(words);
    QStringList texts;
    for (const LineWord& word : words)
        texts << word.text;
    EXPECT_EQ(texts.join(u' '), QString::fromUtf8(GetParam().meant));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoneZeros,
    testing::Values(
        // A zero alone at the end of an expression.
        LoneZeroCase{"result = @", "result = 0"}, LoneZeroCase{"if qty > @:", "if qty > 0:"},
        LoneZeroCase{"int total = @;", "int total = 0;"}, LoneZeroCase{"if (v[i] % 2 == @) {", "if (v[i] % 2 == 0) {"},
        LoneZeroCase{"x = [@, 1]", "x = [0, 1]"}, LoneZeroCase{"@", "0"},
        // At signs where they stand.
        LoneZeroCase{"c = a @ b", "c = a @ b"}, LoneZeroCase{"meet @ noon", "meet @ noon"},
        LoneZeroCase{"mail anna@example.com", "mail anna@example.com"}, LoneZeroCase{"echo \"$@\"", "echo \"$@\""},
        LoneZeroCase{"@property", "@property"}, LoneZeroCase{"@ 5", "@ 5"}, LoneZeroCase{"x = 2 @ y", "x = 2 @ y"},
        LoneZeroCase{"ord 5 O 7", "ord 5 O 7"}, LoneZeroCase{"1999 \u00A9 2024", "1999 \u00A9 2024"},
        LoneZeroCase{"\u00A9 2024 Stillwick", "\u00A9 2024 Stillwick"},
        // A zero alone between numbers, read as a round sign.
        LoneZeroCase{"bash 6 \u00AE 219.85 ok", "bash 6 0 219.85 ok"},
        LoneZeroCase{"/var/log 96% \u00AE 23:24 rigel", "/var/log 96% 0 23:24 rigel"},
        LoneZeroCase{"~/src 7@% Q 06:59 bash", "~/src 70% 0 06:59 bash"}, LoneZeroCase{"1 Q 2 \u00B0 3", "1 0 2 0 3"},
        // An at sign between a count and a price.
        LoneZeroCase{"Paper 2 @ 1.99", "Paper 2 @ 1.99"}, LoneZeroCase{"3 @ 4.50 each", "3 @ 4.50 each"},
        // Numbers in the line are still read as numbers.
        LoneZeroCase{"total = @.5@;", "total = 0.50;"}));

// A column of words, one a line, each drawn `pitch` pixels below the one
// before, all in one column but those starting with ">", set far right.
TEST(ZerosInColumns, AreRoundSignsAloneBesideNumbers)
{
    struct Case {
        const char* column; // lines apart by "|"
        const char* meant;
    };
    const Case cases[] = {
        {"Qty|256|Q|163", "Qty|256|0|163"},
        {"N|\u00B0|7|2", "N|0|7|2"},
        {"Qty|12|\u00AE", "Qty|12|0"},
        {"@|42", "0|42"},
        // Signs and letters that stand alone.
        {"\u00A9|2024", "\u00A9|2024"},
        {"O|12", "O|12"},
        {"Name|Q|alpha", "Name|Q|alpha"},
        {"12|>Q|34", "12|Q|34"},
        {"12|@ home|34", "12|@ home|34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        std::vector<std::vector<LineWord>> lines;
        int top = 0;
        for (QString line : QString::fromUtf8(c.column).split(u'|')) {
            const int left = line.startsWith(u'>') ? 500 : 0;
            line.remove(u'>');
            std::vector<LineWord> words = lineWordsOf(line.toUtf8().constData());
            for (LineWord& word : words)
                word.box = QRect(left, top, 30, 10);
            lines.push_back(std::move(words));
            top += 14;
        }
        std::vector<std::vector<LineWord>*> pointers;
        for (std::vector<LineWord>& line : lines)
            pointers.push_back(&line);
        readZerosInColumns(pointers);
        QStringList texts;
        for (const std::vector<LineWord>& line : lines) {
            QStringList words;
            for (const LineWord& word : line)
                words << word.text;
            texts << words.join(u' ');
        }
        EXPECT_EQ(texts.join(u'|').toStdString(), QString::fromUtf8(c.meant).toStdString());
    }
}

} // namespace

} // namespace stillwick::vision
