// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/StackedLines.h"

#include "platform/vision/InkLines.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace stillwick::vision {

// Builds one grey picture for each stack, its lines side by side, has the network read all
// pictures in one call, and hands the words back to the lines they came from. `Placed` ties the
// two halves together: it records where each line starts in the picture and which part of `grey`
// it stands for, so columns lead back to lines and boxes back to `grey`. Results are indexed like
// `lineBoxes`, and lines in no stack stay without a value.
std::vector<std::optional<std::vector<LineWord>>> readStackedLines(const LineNetwork& network, const QImage& grey,
                                                                   const std::vector<QRect>& lineBoxes)
{
    std::vector<std::optional<std::vector<LineWord>>> read(lineBoxes.size());
    std::vector<QRect> boxes;
    boxes.reserve(lineBoxes.size());
    // Clipping keeps the copying of rows below inside `grey`. A box wholly outside becomes empty
    // but keeps its index.
    for (const QRect& box : lineBoxes)
        boxes.push_back(box & grey.rect());
    const std::vector<LineStack> stacks = stacksOfShortLines(boxes);
    if (stacks.empty())
        return read;
    // Where each line of a stack stands in the picture read and in `grey`.
    struct Placed {
        std::size_t line;
        int x; // where its part starts in the picture
        QRect part; // of `grey` (its rows at its place, with the margins)
    };
    std::vector<std::vector<Placed>> placedLines;
    std::vector<QImage> pictures;
    std::vector<QRect> texts; // the lines' rows in each picture, without the margins
    std::vector<LineToRead> requests;
    placedLines.reserve(stacks.size());
    pictures.reserve(stacks.size());
    for (const LineStack& stack : stacks) {
        int height = 0;
        for (const std::size_t i : stack.lines)
            height = std::max(height, boxes[i].height());
        const int across = std::max(1, height / 4);
        // With a height of 20 both margins are 5: rows 12 wide starting at x = 100 give a part 22
        // wide from x = 95, and the next line starts at column 22. With a height of 8 the margins
        // are 2 across and 3 down.
        const int down = std::max(3, height / 4);
        std::vector<Placed> placed;
        int width = 0;
        for (std::size_t k = 0; k < stack.lines.size(); ++k) {
            const QRect& rows = stack.rows[k];
            const QRect part = rows.adjusted(-across, -down, across, down);
            placed.push_back({stack.lines[k], width, part});
            width += part.width();
        }
        // The first rows' height serves the whole picture, so the rows of a stack have to be
        // equally high.
        const int rowsHigh = stack.rows.front().height() + 2 * down;
        QImage picture(width, rowsHigh, QImage::Format_Grayscale8);
        for (const Placed& each : placed) {
            const QRect& box = boxes[each.line];
            // The ground of the line's rows with their margins: a small bold
            // glyph (a "Z" or an "E") fills its own box with more ink than
            // ground.
            const uchar ground = uchar(groundOf(grey, each.part & grey.rect()));
            for (int y = 0; y < rowsHigh; ++y)
                std::fill_n(picture.scanLine(y) + each.x, each.part.width(), ground);
            for (int y = box.top(); y <= box.bottom(); ++y)
                std::copy_n(grey.constScanLine(y) + box.left(), box.width(),
                            picture.scanLine(y - each.part.top()) + each.x + (box.left() - each.part.left()));
        }
        texts.push_back(QRect(across, down, width - 2 * across, stack.rows.front().height()));
        pictures.push_back(std::move(picture));
        placedLines.push_back(std::move(placed));
    }
    // The requests point into `pictures`, so they are made once it is complete, and it must stay
    // unchanged until the network has read them.
    for (std::size_t s = 0; s < pictures.size(); ++s)
        requests.push_back({&pictures[s], pictures[s].rect(), texts[s]});
    const std::vector<std::vector<LineWord>> words = network.read(requests);
    for (std::size_t s = 0; s < placedLines.size(); ++s) {
        const std::vector<Placed>& placed = placedLines[s];
        // The line a column of the picture belongs to.
        const auto at = [&](int x) {
            std::size_t k = 0;
            while (k + 1 < placed.size() && x >= placed[k + 1].x)
                ++k;
            return k;
        };
        const auto inGrey = [&](const QRect& box, std::size_t k) {
            // For a part from x = 95 placed at column 22, a box at column 27 goes back to x = 100.
            return box.translated(placed[k].part.left() - placed[k].x, placed[k].part.top());
        };
        // A line that was read but gave no words holds an empty list, unlike a line in no stack.
        for (const Placed& each : placed)
            read[each.line].emplace();
        for (const LineWord& word : words[s]) {
            if (word.characterBoxes.size() != std::size_t(word.text.size())) {
                // Without a box for each character the word cannot be divided, so it goes whole to
                // the line under its centre.
                const std::size_t k = at(word.box.center().x());
                LineWord whole = word;
                whole.box = inGrey(word.box, k);
                whole.characterChoices.clear();
                read[placed[k].line]->push_back(std::move(whole));
                continue;
            }
            // The word's characters, line by line: each part of it that
            // stands at one line's place is a word of that line.
            const auto addPart = [&](qsizetype start, qsizetype end, std::size_t k) {
                LineWord part;
                part.text = word.text.mid(start, end - start);
                part.confidence = word.confidence;
                for (qsizetype c = start; c < end; ++c) {
                    const QRect& character = word.characterBoxes[std::size_t(c)];
                    // An empty box stays in the list as a null one, keeping boxes and characters
                    // in step, but does not count towards the part's box.
                    part.characterBoxes.push_back(character.isEmpty() ? QRect() : inGrey(character, k));
                    if (!character.isEmpty())
                        part.box = part.box.isNull() ? inGrey(character, k) : part.box.united(inGrey(character, k));
                }
                if (part.box.isNull())
                    part.box = inGrey(word.box, k);
                if (word.characterChoices.size() == std::size_t(word.text.size()))
                    part.characterChoices.assign(word.characterChoices.begin() + start,
                                                 word.characterChoices.begin() + end);
                read[placed[k].line]->push_back(std::move(part));
            };
            std::size_t k = at(word.box.left());
            qsizetype start = 0;
            for (qsizetype c = 0; c < word.text.size(); ++c) {
                const QRect& character = word.characterBoxes[std::size_t(c)];
                // A character without a box stays with the line of the one before it, so it never
                // divides a word.
                const std::size_t here = character.isEmpty() ? k : at(character.center().x());
                // Character centres 10, 25, 30 and 50 with starts 0, 22 and 44 divide "1234" into
                // "1", "23" and "4". The test on `start` keeps an empty part from being added when
                // the first character stands at another line than the word's left edge.
                if (c > start && here != k) {
                    addPart(start, c, k);
                    start = c;
                }
                k = here;
            }
            if (start < word.text.size())
                addPart(start, word.text.size(), k);
        }
    }
    return read;
}

} // namespace stillwick::vision
