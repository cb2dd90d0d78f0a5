// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/NumberLookAlikes.h"

#include <algorithm>
#include <vector>

namespace stillwick::vision {
namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool separatesDigits(QChar c)
{
    return QStringLiteral(".,:-/+").contains(c);
}

// The digit a character read in place of one resembles, or none.
QChar digitResembled(QChar c)
{
    if (QStringLiteral("@\u00AE\u00A9\u00B0OoQD").contains(c))
        return u'0';
    if (QStringLiteral("lI|").contains(c))
        return u'1';
    if (c == u'S')
        return u'5';
    return {};
}

// Round glyphs a zero is read as that start no name before an "x" and a
// percent sign follows alone in no text.
bool roundAlone(QChar c)
{
    return QStringLiteral("OQ\u00AE\u00A9\u00B0").contains(c);
}

// Round glyphs a zero is read as that stand alone between numbers in no
// text: a capital O may be a word or a letter of a list, a copyright sign
// stands beside a year, an at sign between a count and a price ("2 @ 1.99").
bool zeroBetweenNumbersSign(QChar c)
{
    return QStringLiteral("Q\u00AE\u00B0").contains(c);
}

// Round glyphs a zero is read as that stand alone on a line of a column in
// no text.
bool loneZeroSign(QChar c)
{
    return c == u'@' || zeroBetweenNumbersSign(c);
}

bool isHexadecimal(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString withNumberDigits(const QString& word)
{
    QString text = word;
    const qsizetype size = text.size();
    // 0x followed by hex digits, one at least a digit.
    if (size >= 4 && (text[0] == u'0' || digitResembled(text[0]) == u'0') && (text[1] == u'x' || text[1] == u'X')) {
        bool hex = true;
        bool digit = false;
        QString digits;
        for (qsizetype i = 2; i < size && hex; ++i) {
            const QChar c = isHexadecimal(text[i]) ? text[i] : digitResembled(text[i]);
            hex = !c.isNull() && isHexadecimal(c);
            digit = digit || (hex && isAsciiDigit(c));
            digits += c;
        }
        // With no decimal digit after its "x", the word is a hex number
        // only behind a round glyph that no name starts with: "@xcafe" is a
        // handle.
        if (hex && (digit || (size >= 4 && roundAlone(text[0]))))
            return QStringLiteral("0") + text[1] + digits;
    }
    // A zero alone before a percent sign ("Q%").
    if (size == 2 && text[1] == u'%' && (text[0] == u'@' || roundAlone(text[0])))
        return QStringLiteral("0%");
    // A number ends in no at sign: after its digits it is a zero ("15:1@").
    // After letters it may end the name of an address the recogniser cut
    // there ("anna@ example.com").
    if (size >= 2 && text[size - 1] == u'@' && isAsciiDigit(text[size - 2])
        && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
        text[size - 1] = u'0';
    const auto lookAlike = [&](qsizetype i) {
        const QChar c = text[i];
        if (digitResembled(c).isNull())
            return false;
        if (!c.isLetter())
            return true;
        // A letter beside it makes it a letter of a word, unless that
        // letter could be a digit too ("1OO").
        const auto letter = [&](qsizetype j) { return text[j].isLetter() && digitResembled(text[j]).isNull(); };
        return (i == 0 || !letter(i - 1)) && (i + 1 == size || !letter(i + 1));
    };
    for (qsizetype from = 0; from < size;) {
        const auto inRun = [&](qsizetype i) {
            return isAsciiDigit(text[i]) || separatesDigits(text[i]) || lookAlike(i);
        };
        if (!inRun(from)) {
            ++from;
            continue;
        }
        qsizetype to = from;
        int digits = 0;
        bool marked = false;
        std::vector<qsizetype> taken;
        for (; to < size && inRun(to); ++to) {
            if (isAsciiDigit(text[to]))
                ++digits;
            else if (separatesDigits(text[to]))
                marked = marked || to > from;
            else
                taken.push_back(to);
        }
        // A mark counts between the run's ends only.
        if (marked && separatesDigits(text[to - 1])) {
            marked = false;
            for (qsizetype i = from + 1; i + 1 < to; ++i)
                marked = marked || separatesDigits(text[i]);
        }
        // A run right after a letter is part of a word ("root@8.8.8.8",
        // "anna12@34.example").
        const bool afterLetter = from > 0 && text[from - 1].isLetter();
        const int count = int(taken.size());
        // A word of nothing but digits and look-alikes that are no letters
        // ("@51@", a card's group) is a number with half its digits read so.
        const bool symbolsAlone = from == 0 && (to == size || (to + 1 == size && text[to] == u'%'))
            && std::none_of(taken.begin(), taken.end(), [&](qsizetype i) { return text[i].isLetter(); });
        if (!afterLetter && count > 0 && digits >= 1
            && (2 * count <= digits || (marked && count <= digits + 1) || (symbolsAlone && count <= digits))) {
            for (const qsizetype i : taken)
                text[i] = digitResembled(text[i]);
        }
        from = to;
    }
    return text;
}

bool isLoneZero(const std::vector<LineWord>& words, std::size_t index)
{
    const QString& text = words[index].text;
    qsizetype first = 0;
    while (first < text.size() && QStringLiteral("([{").contains(text[first]))
        ++first;
    qsizetype last = text.size() - 1;
    while (last > first && QStringLiteral(")]};:,").contains(text[last]))
        --last;
    return first == last && text[first] == u'@' && (last + 1 < text.size() || index + 1 == words.size());
}

namespace {

// Whether a word is a number: digits, at least one, and the marks between
// them, a percent sign after them.
bool isPlainNumber(const QString& word)
{
    bool digit = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (isAsciiDigit(word[i]))
            digit = true;
        else if (!separatesDigits(word[i]) && !(word[i] == u'%' && i + 1 == word.size()))
            return false;
    }
    return digit;
}

} // namespace

bool isZeroBetweenNumbers(const std::vector<LineWord>& words, std::size_t index)
{
    const QString& text = words[index].text;
    return text.size() == 1 && zeroBetweenNumbersSign(text[0]) && index > 0 && index + 1 < words.size()
        && isPlainNumber(withNumberDigits(words[index - 1].text))
        && isPlainNumber(withNumberDigits(words[index + 1].text));
}

void readZerosInColumns(const std::vector<std::vector<LineWord>*>& lines)
{
    const auto loneWord = [](std::vector<LineWord>* words) -> LineWord* {
        return words && words->size() == 1 ? &words->front() : nullptr;
    };
    std::vector<LineWord*> zeros;
    for (std::vector<LineWord>* line : lines) {
        LineWord* word = loneWord(line);
        if (!word || word->text.size() != 1 || !loneZeroSign(word->text[0]))
            continue;
        // The nearest lone words above and below it whose boxes share columns
        // with its box.
        const LineWord* above = nullptr;
        const LineWord* below = nullptr;
        for (std::vector<LineWord>* other : lines) {
            const LineWord* neighbour = loneWord(other);
            if (!neighbour || neighbour == word || neighbour->box.right() < word->box.left()
                || neighbour->box.left() > word->box.right())
                continue;
            if (neighbour->box.bottom() < word->box.top()) {
                if (!above || neighbour->box.bottom() > above->box.bottom())
                    above = neighbour;
            } else if (neighbour->box.top() > word->box.bottom()) {
                if (!below || neighbour->box.top() < below->box.top())
                    below = neighbour;
            }
        }
        const auto number = [](const LineWord* neighbour) {
            return neighbour && isPlainNumber(withNumberDigits(neighbour->text));
        };
        if (number(above) || number(below))
            zeros.push_back(word);
    }
    for (LineWord* word : zeros)
        word->text = QStringLiteral("0");
}

void readNumbersAsDigits(std::vector<LineWord>& words)
{
    std::vector<bool> zeros(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        zeros[i] = isZeroBetweenNumbers(words, i);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (zeros[i])
            words[i].text = QStringLiteral("0");
        else if (isLoneZero(words, i))
            words[i].text.replace(QLatin1Char('@'), QLatin1Char('0'));
        else
            words[i].text = withNumberDigits(words[i].text);
    }
}

} // namespace stillwick::vision
