// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/CpuFeatures.h"

#include <QByteArray>
#include <QChar>
#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace stillwick::vision {

// A pixel, or a column of a line, holds ink where its darkest and lightest
// values (or its value and the ground's) differ by more than this.
inline constexpr int kInkContrast = 48;

// Whether a pixel of this value is ink on this ground.
inline bool isInk(int value, int ground)
{
    return std::abs(value - ground) > kInkContrast;
}

// The value most pixels of `area` (inside `grey`) have: the ground of a line.
int groundOf(const QImage& grey, const QRect& area);

// The first and the last row of `box` (inside `grey`) holding ink against
// `ground`, or none.
std::optional<std::pair<int, int>> inkRowsOf(const QImage& grey, const QRect& box, int ground);

// A copy of `area` of `grey` (8-bit) whose parts past the image's edges
// are the ground of the part inside: a line cut out at its ink is read
// with the margin around it that it has inside a window. A null image
// where no part of `area` is inside.
QImage partWithGround(const QImage& grey, const QRect& area);

// How many times a line of this height is enlarged before it is read (1 for
// lines tall enough): the recogniser reads letters better when they are at
// least 20 pixels high. Twice at most: three and four times over, the
// smoothing of the enlargement blurs text of 9 to 11 pixels into other
// characters (a dotted "0" into an "8").
int smallLineEnlargement(int lineHeight);

// What the recogniser saw at one character: the characters it found
// likeliest there, each with the highest probability it gave that character
// at any step of it, likeliest first.
struct CharacterChoices {
    static constexpr int kMost = 4;
    std::array<QChar, kMost> characters{};
    std::array<float, kMost> probabilities{};
    int count = 0;

    // Keeps `probability` for `character` if it is higher than what is kept
    // for it, or, where there is no room, than the least kept.
    void offer(QChar character, float probability);
    // The probability seen for `character`; for one not among those kept, the
    // least one kept (it was seen no likelier than that), or nothing where
    // none were kept.
    std::optional<float> probabilityOf(QChar character) const;
};

// A word read off one line crop; boxes are relative to the crop.
struct LineWord {
    QRect box;
    QString text;
    float confidence = 0; // 0..1
    // One box per UTF-16 position of `text`, or none when the symbols did not
    // spell the word.
    std::vector<QRect> characterBoxes;
    // One per UTF-16 position of `text`, or none where the reader tells no
    // probabilities (a character of several positions has none kept).
    std::vector<CharacterChoices> characterChoices{};
};

// `second` joined onto the end of `first` as one word: its text, its box,
// the lower confidence, and each character's box and choices where both
// words have them (else none).
void appendWord(LineWord& first, const LineWord& second);

// A line to read: `crop` is the part of `grey` (8-bit, dark text on a light
// ground) that holds the line and what the words are relative to; `line` is
// the line's own box inside it.
struct LineToRead {
    const QImage* grey = nullptr;
    QRect crop;
    QRect line;
};

// The line recogniser of Tesseract's language data run by our own code: the
// network as stored (8-bit weights with a scale per row), read the same way
// the library reads a line — small text enlarged, scaled to the network's
// height, stretched between its black and white — and decoded as the
// library's search decodes it, to the likeliest characters without the word
// lists (numbers aside, whose look-alike characters are taken for the digits
// the network also saw, and typographic marks, taken for the ASCII ones it
// also saw). The library runs it one line, one time step and one
// layer at a time through general-purpose plumbing; here many lines go
// through each layer together, which is what makes reading a screen full of
// text cheap.
class LineNetwork {
public:
    // Reads the recogniser out of a language data file, to run with the
    // vector instructions of a processor with `features` (as far as this
    // one has them: every choice reads alike, only faster or slower).
    // Throws VisionError when the file cannot be read or is not a model this
    // code can run (truncated, damaged, of another format or another shape).
    static std::unique_ptr<LineNetwork> load(const QString& path, const CpuFeatures& features = cpuFeatures());
    static std::unique_ptr<LineNetwork> fromData(const QByteArray& data, const QString& name,
                                                 const CpuFeatures& features = cpuFeatures());

    ~LineNetwork();
    LineNetwork(const LineNetwork&) = delete;
    LineNetwork& operator=(const LineNetwork&) = delete;

    // The words of every line, in the order given. Safe to call from several
    // threads at once.
    std::vector<std::vector<LineWord>> read(const std::vector<LineToRead>& lines) const;

    struct Model;

private:
    explicit LineNetwork(std::unique_ptr<Model> model);
    std::unique_ptr<Model> m_model;
};

} // namespace stillwick::vision
