// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/CpuFeatures.h"
#include "platform/vision/Int8Matrix.h"
#include "platform/vision/LineNetwork.h"
#include "platform/vision/TesseractText.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

namespace stillwick::vision {

namespace {

// A line of text drawn the way screens show it, made readable (dark on
// light) the way the reader prepares every screenshot, with where each word
// was drawn.
struct DrawnLine {
    // Requests built from a line point at this image, so the line must outlive them and stay where
    // it is in memory.
    QImage grey;
    QRect line; // the ink
    QRect crop; // the ink with a margin, as lines are cut for reading
    QStringList words;
    std::vector<QRect> wordBoxes; // horizontal extent of each word as drawn
};

// Chooses which of three grounds a line ends up with: dark text on light as drawn, light text
// inverted to dark on light, or light text left alone. keptLightOnDark has an effect only when
// lightOnDark is set too.
struct LineStyle {
    const char* family;
    int pixelSize;
    bool lightOnDark;
    // Left light on dark, as a screen mostly light around it leaves it.
    bool keptLightOnDark = false;
};

// Draws the text, then finds the ink by scanning pixels and the word positions from font metrics.
// The two are independent: the ink gives the crop handed to the reader, the metrics give the
// extents its word boxes are checked against. Text wider than the image is cut off, though its
// words are still listed.
DrawnLine drawLine(const QString& text, const LineStyle& style, int width = 1200)
{
    QFont font(QString::fromLatin1(style.family));
    font.setPixelSize(style.pixelSize);
    const QFontMetrics metrics(font);
    QImage image(width, style.pixelSize * 3, QImage::Format_RGB32);
    image.fill(style.lightOnDark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf6, 0xf6, 0xf6));
    // The baseline sits two thirds down an image three font sizes high, which leaves one font size
    // below it for descenders.
    const QPoint origin(12, style.pixelSize * 2);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is converted.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(style.lightOnDark ? QColor(0xd4, 0xd4, 0xd4) : QColor(0x20, 0x20, 0x20));
        painter.drawText(origin, text);
    }
    DrawnLine drawn;
    drawn.grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (style.lightOnDark && !style.keptLightOnDark)
        drawn.grey.invertPixels();
    // The top left pixel serves as the background level. It is free of ink because the text starts
    // 12 pixels in and its baseline is two font sizes down.
    const int ground = drawn.grey.constScanLine(0)[0];
    // The bounds start inside out, so the first ink pixel sets all four. Without ink they stay
    // that way and the rectangle is not valid.
    int left = width, right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < drawn.grey.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            // Text and ground differ by 214 levels when dark on light (246 against 32) and by 182
            // when light on dark (212 against 30), inverted or not. A threshold of 96 takes solid
            // strokes in both cases and leaves out the faint edges of antialiasing.
            if (std::abs(drawn.grey.constScanLine(y)[x] - ground) > 96) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    drawn.line = QRect(QPoint(left, top), QPoint(right, bottom));
    // A quarter of the ink height, but at least 3: ink 20 pixels high gets a margin of 5, ink 10
    // high gets 3. The crop is then clipped to the image, so the margin can be narrower at an
    // edge.
    const int pad = std::max(3, drawn.line.height() / 4);
    drawn.crop = drawn.line.adjusted(-pad, -pad, pad, pad) & drawn.grey.rect();
    // The search resumes after the previous word, so a repeated word is found at its own place: in
    // "drwxr-xr-x 4 root root 4096" the first "root" is at 13, and the second search starts at 17
    // and finds 18.
    int from = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int at = int(text.indexOf(word, from));
        from = at + int(word.size());
        // Measures the whole text before the word, spaces included, rather than adding up the
        // widths of single words.
        const int x0 = origin.x() + metrics.horizontalAdvance(text.left(at));
        drawn.words << word;
        // Only left and right carry meaning; the top of 0 and the height of 1 are fillers.
        drawn.wordBoxes.emplace_back(x0, 0, metrics.horizontalAdvance(word), 1);
    }
    return drawn;
}

// The result holds a pointer to the image inside the argument. Passing a temporary, or growing a
// vector of lines after making requests from it, would leave that pointer dangling.
LineToRead request(const DrawnLine& drawn)
{
    return {&drawn.grey, drawn.crop, drawn.line};
}

// The network is loaded once and shared by the tests of this suite. Tests that need other features
// or a damaged model load their own and leave this one alone.
class LineNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_network = LineNetwork::load(languageDataFile()); }
    static void TearDownTestSuite() { s_network.reset(); }
    static std::unique_ptr<LineNetwork> s_network;
};

std::unique_ptr<LineNetwork> LineNetworkTest::s_network;

struct LineCase {
    LineStyle style;
    const char* text;
};

// Terminal text (light on a dark ground) and interface text in the sizes a
// desktop shows, and large text left light on dark.
const LineCase kLines[] = {
    {{"DejaVu Sans Mono", 18, true}, "user@host:~/src/stillwick$ git log --oneline -5 | grep fix"},
    {{"DejaVu Sans Mono", 18, true}, "drwxr-xr-x 4 root root 4096 Dec 14 16:27 configs"},
    {{"DejaVu Sans", 13, false}, "File Edit View Insert Format Tools Help"},
    {{"DejaVu Sans", 14, false}, "Settings > Appearance > Theme: Dark (recommended)"},
    {{"DejaVu Sans", 15, false}, "The quick brown fox jumps over the lazy dog 1234567890"},
    {{"DejaVu Sans", 64, true, true}, "jane@example.com"},
    {{"DejaVu Sans", 24, true, true}, "Build succeeded in 4.2 s"},
    // Tokens whose dots, colons and thin digits the network is least sure
    // of, small, in a dark pane and on a light one.
    {{"DejaVu Sans Mono", 13, true}, "0x7ffd3a10 v1.2.3 main.cpp:128 /usr/lib/libc.so.6"},
    {{"DejaVu Sans", 12, false}, "Version v1.2.3 (build 4821) released 2024-03-07 09:41:07"},
    {{"DejaVu Serif", 16, false}, "See parser.rs:17 and app.py:1024 for the 0x1f fallback."},
};

TEST_F(LineNetworkTest, ReadsDrawnLinesWithTheirWordAndCharacterBoxes)
{
    for (const LineCase& line : kLines) {
        SCOPED_TRACE(line.text);
        const DrawnLine drawn = drawLine(QString::fromUtf8(line.text), line.style);
        // One request goes in, so one list of words comes out; at(0) throws if the result is empty
        // instead of reading past its end.
        const std::vector<LineWord> words = s_network->read({request(drawn)}).at(0);
        QStringList texts;
        for (const LineWord& word : words)
            texts << word.text;
        // Fatal on a mismatch, because the loop below uses the same index for the words read and
        // the boxes drawn.
        ASSERT_EQ(texts, drawn.words);
        // Within a few pixels of where each word was drawn, in crop
        // coordinates; characters left to right inside their word.
        const int slack = line.style.pixelSize / 2;
        // Word boxes are relative to the crop and drawn positions to the image. The ink is moved
        // into crop coordinates for the vertical check, and each box is moved the other way for
        // the horizontal one.
        const QRect lineInCrop = drawn.line.translated(-drawn.crop.topLeft());
        for (std::size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(words[i].text.toStdString());
            const QRect box = words[i].box.translated(drawn.crop.topLeft());
            const QRect& expected = drawn.wordBoxes[i];
            EXPECT_NEAR(box.left(), expected.left(), slack);
            EXPECT_NEAR(box.right(), expected.right(), slack);
            // Top and bottom are compared with the ink of the whole line, so even a word of low
            // letters must have a box of full line height, give or take a pixel.
            EXPECT_TRUE(words[i].box.top() <= lineInCrop.top() + 1 && words[i].box.bottom() >= lineInCrop.bottom() - 1);
            EXPECT_GT(words[i].confidence, 0.5f);
            EXPECT_LE(words[i].confidence, 1.0f);
            ASSERT_EQ(words[i].characterBoxes.size(), std::size_t(words[i].text.size()));
            // Starts below the smallest possible left edge, so a first character at 0 passes. Left
            // edges must strictly increase, but neighbouring boxes may overlap.
            int previousLeft = -1;
            for (const QRect& character : words[i].characterBoxes) {
                EXPECT_TRUE(words[i].box.contains(character));
                EXPECT_GT(character.left(), previousLeft);
                previousLeft = character.left();
            }
            // What the network saw at each character: the character read
            // among the likeliest, with probabilities likeliest first.
            ASSERT_EQ(words[i].characterChoices.size(), std::size_t(words[i].text.size()));
            for (qsizetype k = 0; k < words[i].text.size(); ++k) {
                const CharacterChoices& choices = words[i].characterChoices[std::size_t(k)];
                ASSERT_GT(choices.count, 0) << k;
                const auto begin = choices.characters.begin();
                // Only the first `count` entries are filled in, so the search stops there instead
                // of at the end of the array.
                EXPECT_NE(std::find(begin, begin + choices.count, words[i].text[k]), begin + choices.count) << k;
                for (int n = 0; n < choices.count; ++n) {
                    EXPECT_GT(choices.probabilities[std::size_t(n)], 0.0f);
                    EXPECT_LE(choices.probabilities[std::size_t(n)], 1.0f);
                    if (n > 0) {
                        EXPECT_LE(choices.probabilities[std::size_t(n)], choices.probabilities[std::size_t(n - 1)]);
                    }
                }
            }
        }
    }
}

// Lines of different widths share one call, and none may influence another's result. The
// comparison is between two readings, not with the drawn text, so words cut off in the narrower
// images do no harm.
TEST_F(LineNetworkTest, ABatchOfLinesReadsAsEachLineAlone)
{
    std::vector<DrawnLine> drawn;
    for (const LineCase& line : kLines)
        drawn.push_back(drawLine(QString::fromUtf8(line.text), line.style, 400 + 150 * int(drawn.size())));
    // Widths so far run from 400 to 1750 in steps of 150; this much shorter line makes the batch
    // as uneven as possible at its end.
    drawn.push_back(drawLine(QStringLiteral("ok"), {"DejaVu Sans", 14, false}, 60));
    // Built only once `drawn` is complete, since adding a line could move the images these
    // requests point at.
    std::vector<LineToRead> requests;
    for (const DrawnLine& line : drawn)
        requests.push_back(request(line));
    const std::vector<std::vector<LineWord>> together = s_network->read(requests);
    ASSERT_EQ(together.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::vector<LineWord> alone = s_network->read({requests[i]}).at(0);
        ASSERT_EQ(alone.size(), together[i].size());
        for (std::size_t w = 0; w < alone.size(); ++w) {
            EXPECT_EQ(alone[w].text, together[i][w].text);
            EXPECT_EQ(alone[w].box, together[i][w].box);
            EXPECT_EQ(alone[w].characterBoxes, together[i][w].characterBoxes);
            // Allows for a few units of float rounding between the two readings, while text and
            // boxes must match exactly.
            EXPECT_FLOAT_EQ(alone[w].confidence, together[i][w].confidence);
        }
    }
    EXPECT_TRUE(s_network->read({}).empty());
}

// Every instruction set the vector code has a path for, as far as this
// processor runs it (and STILLWICK_INSTRUCTION_SET lets it), reads the same
// lines to the same words, boxes and confidences: no line reads otherwise on
// another processor. The lines are many and varied enough that a rounding
// that differs anywhere shows.
TEST_F(LineNetworkTest, EveryInstructionSetReadsAlike)
{
    std::vector<DrawnLine> drawn;
    const char* families[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
    int k = 0;
    for (const LineCase& line : kLines) {
        for (const char* family : families) {
            // With three families per text, k % 3 is also the family. DejaVu Sans is therefore the
            // one drawn light on dark, at 12 pixels inverted (k = 0) and at 15 left as it is (k =
            // 3); Mono gets 13 or 16 and Serif 14 or 17.
            const LineStyle style{family, 12 + k % 6, k % 3 == 0, k % 6 == 3};
            drawn.push_back(drawLine(QString::fromUtf8(line.text), style, 1400));
            ++k;
        }
    }
    std::vector<LineToRead> requests;
    for (const DrawnLine& line : drawn)
        requests.push_back(request(line));

    // With no features set, the network takes the plain loops, whose result is the reference for
    // the other sets.
    const CpuFeatures plain{};
    const auto reference = LineNetwork::load(languageDataFile(), plain)->read(requests);
    std::string tested;
    for (const InstructionSet& set : instructionSets()) {
        // A set runs only if all its features are usable here. Skipped sets do not fail the test;
        // they are merely absent from the line logged at the end.
        if ((set.features & cpuFeatures()) != set.features)
            continue;
        tested += std::string(" ") + set.name;
        SCOPED_TRACE(set.name);
        const auto words = LineNetwork::load(languageDataFile(), set.features)->read(requests);
        ASSERT_EQ(words.size(), reference.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(drawn[i].words.join(' ').toStdString());
            ASSERT_EQ(words[i].size(), reference[i].size());
            for (std::size_t w = 0; w < words[i].size(); ++w) {
                EXPECT_EQ(words[i][w].text, reference[i][w].text);
                EXPECT_EQ(words[i][w].box, reference[i][w].box);
                EXPECT_EQ(words[i][w].characterBoxes, reference[i][w].characterBoxes);
                // Compared exactly, unlike in the batch test: the instruction sets must agree to
                // the last bit of rounding.
                EXPECT_EQ(words[i][w].confidence, reference[i][w].confidence);
            }
        }
    }
    std::cout << "Instruction sets compared with the plain loops:" << tested << std::endl;
}

// STILLWICK_INSTRUCTION_SET limits what the vector code uses to the set it
// names (tests/CMakeLists.txt runs these tests once for each).
TEST(InstructionSets, TheEnvironmentLimitsThePathsTaken)
{
    const QByteArray forced = qgetenv("STILLWICK_INSTRUCTION_SET");
    const CpuFeatures used = cpuFeatures();
    // An unset variable and an empty one are treated alike: nothing is forced, and only the list
    // of sets is checked.
    if (forced.isEmpty()) {
        EXPECT_FALSE(instructionSets().empty());
        EXPECT_STREQ(instructionSets().front().name, "plain");
        return;
    }
    const auto named = std::find_if(instructionSets().begin(), instructionSets().end(),
                                    [&](const InstructionSet& set) { return forced == set.name; });
    ASSERT_NE(named, instructionSets().end()) << forced.constData();
    // The features in use must be a subset of the named set's. They may be fewer, as the processor
    // can lack some of them.
    EXPECT_EQ(used & named->features, used);
    // The matrix kernels follow.
    const Int8Matrix::Kernel kernel = Int8Matrix::availableKernels().back();
    // These checks go one way: a missing feature rules a kernel out, but a feature that is present
    // does not demand its kernel. Without AVX2 only the scalar kernel may remain.
    if (!used.avx2) {
        EXPECT_EQ(kernel, Int8Matrix::Kernel::Scalar);
    }
    if (!used.avx512Vnni) {
        EXPECT_NE(kernel, Int8Matrix::Kernel::Avx512Vnni);
    }
    if (!used.avxVnni) {
        EXPECT_NE(kernel, Int8Matrix::Kernel::AvxVnni);
    }
    std::cout << "Forced to " << forced.constData() << ": matrix kernel " << Int8Matrix::kernelName(kernel)
              << ", AVX-512 steps " << (used.avx512 ? "yes" : "no") << std::endl;
}

// The installed model, damaged in the ways a file can be.
struct Damage {
    const char* name;
    // Edits the bytes in place, so it must be given a copy of the model.
    std::function<void(QByteArray&)> apply;
};

// Reads one entry of the offset table, which follows a 4-byte header with 8 bytes per entry:
// component 17 is at byte 140. The entries are not aligned to 8 bytes, hence the memcpy. The data
// must still contain the entry, so offsets are looked up before anything is cut.
std::int64_t offsetOf(const QByteArray& data, int component)
{
    std::int64_t offset = 0;
    std::memcpy(&offset, data.constData() + 4 + 8 * component, sizeof(offset));
    return offset;
}

// Each entry starts from the intact model. The cut at 60 bytes, for instance, keeps the header and
// entries 0 to 6 (4 + 7 * 8) and loses the rest.
const Damage kDamage[] = {
    {"empty", [](QByteArray& data) { data.clear(); }},
    {"cut in the offset table", [](QByteArray& data) { data.truncate(60); }},
    {"cut in the network", [](QByteArray& data) { data.truncate(offsetOf(data, 17) + 50'000); }},
    {"cut in the character codes", [](QByteArray& data) { data.truncate(offsetOf(data, 22) + 100); }},
    {"another container version",
     [](QByteArray& data) {
         const std::int32_t count = 30;
         std::memcpy(data.data(), &count, sizeof(count));
     }},
    {"an offset past the end",
     [](QByteArray& data) {
         const std::int64_t offset = std::int64_t(data.size()) + 1000;
         std::memcpy(data.data() + 4 + 8 * 21, &offset, sizeof(offset));
     }},
    {"no network",
     [](QByteArray& data) {
         const std::int64_t none = -1;
         std::memcpy(data.data() + 4 + 8 * 17, &none, sizeof(none));
     }},
    {"a layer of unknown kind",
     [](QByteArray& data) {
         // The top layer's kind is stored by name: "Series".
         const qsizetype at = data.indexOf("Series", offsetOf(data, 17));
         // The search began at the network's own offset, so the same letters in an earlier
         // component are not hit. Replacing one byte keeps the length, and the offsets stay right.
         data[at] = 'X';
     }},
    {"a weight matrix of another size",
     [](QByteArray& data) {
         // The convolution's tanh layer: 16 rows of 9 inputs and a bias.
         const qsizetype name = data.indexOf("ConvNL", offsetOf(data, 17));
         const std::uint32_t rows = 60000;
         // The row count lies after the six letters of the name and one more byte. Only the count
         // changes; the weights behind it still number what 16 rows need.
         std::memcpy(data.data() + name + 6 + 1, &rows, sizeof(rows));
     }},
    {"a character set that does not match its codes",
     [](QByteArray& data) {
         const qsizetype at = offsetOf(data, 21);
         data[at] = '9';
     }},
};

// Checks each damage twice: parsed directly it must throw, and through readText the same bytes
// must still give the right text, with the fallback reported in the log.
TEST_F(LineNetworkTest, ADamagedModelIsAnErrorAndReadingFallsBackToTesseract)
{
    QFile installed(languageDataFile());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    const QByteArray original = installed.readAll();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const DrawnLine drawn = drawLine(QStringLiteral("Quarterly report ready"), {"DejaVu Sans", 15, false});

    for (const Damage& damage : kDamage) {
        SCOPED_TRACE(damage.name);
        QByteArray data = original;
        damage.apply(data);
        EXPECT_THROW(LineNetwork::fromData(data, QStringLiteral("damaged")), VisionError);

        const QString path = folder.filePath(QStringLiteral("damaged.traineddata"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        // Closing flushes the buffered bytes, so the reader finds the whole file when it opens the
        // path.
        file.close();
        setLineNetworkFileForTesting(path);
        const stillwick::test::LogCapture logged;
        const auto observations = readText(drawn.grey, false, 1, LineFinding::inkRuns);
        // Exactly one message per round: each damaged model must be noticed and reported anew,
        // although path and image are the same as in the round before.
        EXPECT_EQ(logged.count(QStringLiteral("read by Tesseract alone")), 1);
        ASSERT_EQ(observations.size(), 1u);
        EXPECT_EQ(observations[0].candidates.at(0).string, QStringLiteral("Quarterly report ready"));
        // The same image is read again in the next round, which must not be answered from an
        // earlier reading.
        forgetReadings();
    }
    // Ends the override, so that later reads use the installed model again.
    setLineNetworkFileForTesting(std::nullopt);
    EXPECT_THROW(LineNetwork::load(folder.filePath(QStringLiteral("missing.traineddata"))), VisionError);
}

TEST_F(LineNetworkTest, ReadingWithoutLanguageCorrectionGoesThroughTheNetwork)
{
    const DrawnLine drawn = drawLine(QStringLiteral("Quarterly report ready"), {"DejaVu Sans", 15, false});
    // Capturing starts before the read, as a message about a failed load would be logged during
    // it.
    const stillwick::test::LogCapture logged;
    const auto observations = readText(drawn.grey, false, 2, LineFinding::inkRuns);
    // Had the network not loaded, the lines would have been read by the
    // engines, and that said in the log.
    EXPECT_FALSE(logged.contains(QStringLiteral("read by Tesseract alone"))) << logged.lines().join('\n').toStdString();
    ASSERT_EQ(observations.size(), 1u);
    const auto& candidate = observations[0].candidates.at(0);
    EXPECT_EQ(candidate.string, QStringLiteral("Quarterly report ready"));
    ASSERT_EQ(candidate.characterBoxes.size(), std::size_t(candidate.string.size()));
    EXPECT_TRUE(candidate.characterBoxes[9].isEmpty()); // the space between words
    // "Quarterly" fills indexes 0 to 8, so 10 is the "r" of "report": the boxes of both words must
    // share one coordinate system and run left to right across the space.
    EXPECT_LT(candidate.characterBoxes[0].right(), candidate.characterBoxes[10].left());
    forgetReadings();
}

} // namespace

} // namespace stillwick::vision
