// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/NumberMarks.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace stillwick::vision {
namespace {

// A mark that stands next to a digit no further than neighbouring
// characters usually stand, with room for boxes a pixel or two off: a
// space between them makes it twice as far.
constexpr int kNearTenths = 13;
// A mark set in a cell of its own stands about as far from the digit
// beside it as neighbouring characters usually do; in proportional type a
// point or a colon is half as wide as a digit.
constexpr int kWholeCellTenths = 9;

bool isDigitAt(const QString& text, qsizetype i)
{
    return i >= 0 && i < text.size() && text[i].unicode() < 128 && text[i].isDigit();
}

bool isNumberMarkAt(const QString& text, qsizetype i)
{
    return i >= 0 && i < text.size() && (text[i] == u'.' || text[i] == u':');
}

// Whether `first` and `second`, next to each other, read as one number
// broken at its mark.
bool brokenAtMark(const QString& first, const QString& second)
{
    const qsizetype last = first.size() - 1;
    return (isDigitAt(first, last) && isNumberMarkAt(second, 0) && isDigitAt(second, 1))
        || (isNumberMarkAt(first, last) && isDigitAt(first, last - 1) && isDigitAt(second, 0));
}

bool hasCharacterBoxes(const LineWord& word)
{
    return !word.text.isEmpty() && word.characterBoxes.size() == std::size_t(word.text.size());
}

// Twice the middle of a box, in whole pixels.
int twiceMiddle(const QRect& box)
{
    return 2 * box.left() + box.width() - 1;
}

// Twice the usual distance between the middles of two neighbouring
// characters of a word, over every word of the image; 0 where none has two.
int usualTwicePitch(const std::vector<std::vector<LineWord>*>& lines)
{
    std::vector<int> distances;
    for (const std::vector<LineWord>* words : lines) {
        for (const LineWord& word : *words) {
            if (!hasCharacterBoxes(word))
                continue;
            for (qsizetype k = 1; k < word.text.size(); ++k) {
                const QRect& left = word.characterBoxes[std::size_t(k - 1)];
                const QRect& right = word.characterBoxes[std::size_t(k)];
                if (!left.isEmpty() && !right.isEmpty() && left != right)
                    distances.push_back(twiceMiddle(right) - twiceMiddle(left));
            }
        }
    }
    if (distances.empty())
        return 0;
    const auto middle = distances.begin() + std::ptrdiff_t(distances.size() / 2);
    std::nth_element(distances.begin(), middle, distances.end());
    return *middle;
}

} // namespace

void joinNumbersBrokenAtTheirMarks(const std::vector<std::vector<LineWord>*>& lines)
{
    const int pitch = usualTwicePitch(lines);
    if (pitch <= 0)
        return;
    for (std::vector<LineWord>* line : lines) {
        std::vector<LineWord>& words = *line;
        for (std::size_t i = 0; i + 1 < words.size();) {
            LineWord& first = words[i];
            const LineWord& second = words[i + 1];
            bool joined =
                hasCharacterBoxes(first) && hasCharacterBoxes(second) && brokenAtMark(first.text, second.text);
            if (joined) {
                // The mark takes a whole cell, as far from the digit on its
                // other side as a digit from the next (in proportional type
                // it is narrower), and the break between the words is no
                // wider than that.
                const bool markFirst = isNumberMarkAt(second.text, 0);
                const int inside = markFirst
                    ? twiceMiddle(second.characterBoxes[1]) - twiceMiddle(second.characterBoxes[0])
                    : twiceMiddle(first.characterBoxes.back())
                        - twiceMiddle(first.characterBoxes[first.characterBoxes.size() - 2]);
                const int across =
                    twiceMiddle(second.characterBoxes.front()) - twiceMiddle(first.characterBoxes.back());
                joined = 10 * inside >= kWholeCellTenths * pitch && 10 * across <= kNearTenths * pitch;
            }
            if (!joined) {
                ++i;
                continue;
            }
            appendWord(first, second);
            words.erase(words.begin() + std::ptrdiff_t(i + 1));
        }
    }
}

} // namespace stillwick::vision
