// SPDX-License-Identifier: GPL-3.0-or-later
// How much of the text on a screen reading finds, the way the history's
// indexing and the check for sensitive information read it (lines by their
// ink, characters as they look): against the words drawn, and against
// Tesseract's own line recogniser on the same screens.
#include "platform/vision/TesseractText.h"
#include "support/DrawnScreens.h"

#include <gtest/gtest.h>

#include <functional>

namespace stillwick::vision {

using test::DrawnScreen;
using test::WordScore;

namespace {

QString textOf(const std::vector<RecognizedTextObservation>& observations)
{
    QStringList pieces;
    for (const auto& observation : observations)
        pieces << observation.candidates.at(0).string;
    return pieces.join(QLatin1Char('\n'));
}

QString readIndexersWay(const QImage& image, LineReader reader)
{
    return textOf(readText(image, false, 4, LineFinding::inkRuns, reader));
}

struct ScreenCase {
    const char* name;
    std::function<DrawnScreen()> draw;
    double leastRecall; // of the network
};

// An interface (menus, a document, a table, a dark code pane) and screens of
// panes in DejaVu Sans, Sans Mono and Serif at 12 to 17 pixels, some bold,
// some light on dark, with hex numbers, versions, file:line, paths and times.
// The least recall is a little below what the reading finds today (0.954,
// 0.952, 0.903, 0.884): the small serif and mono panes on dark grounds are
// the hardest.
const ScreenCase kScreens[] = {
    {"interface", [] { return test::desktopScreen(1920, 1080, 1, 5); }, 0.94},
    {"mixed 1", [] { return test::mixedScreen(1600, 900, 11); }, 0.94},
    {"mixed 2", [] { return test::mixedScreen(1600, 900, 12); }, 0.89},
    {"mixed 3", [] { return test::mixedScreen(1600, 900, 13); }, 0.87},
};

// Runs on every instruction-set path (tests/CMakeLists.txt): each must find
// as much.
TEST(TextReadingAccuracy, DrawnScreensAreReadToTheirWords)
{
    for (const ScreenCase& screenCase : kScreens) {
        SCOPED_TRACE(screenCase.name);
        const DrawnScreen screen = screenCase.draw();
        const QString text = readIndexersWay(screen.image, LineReader::network);
        const WordScore score = test::scoreWords(text, screen.words);
        EXPECT_GE(score.recall(), screenCase.leastRecall)
            << score.found << " of " << score.drawn
            << " words; missed: " << test::missedWords(text, screen.words).toStdString();
    }
    forgetReadings();
}

TEST(TextReadingAccuracy, TheNetworkFindsAsManyWordsAsTheLibraryRecogniser)
{
    WordScore network;
    WordScore library;
    for (const ScreenCase& screenCase : kScreens) {
        const DrawnScreen screen = screenCase.draw();
        const QString byNetwork = readIndexersWay(screen.image, LineReader::network);
        const QString byLibrary = readIndexersWay(screen.image, LineReader::engines);
        const WordScore ours = test::scoreWords(byNetwork, screen.words);
        const WordScore theirs = test::scoreWords(byLibrary, screen.words);
        std::cout << screenCase.name << ": network " << ours.found << ", library " << theirs.found << " of "
                  << ours.drawn << " words" << std::endl;
        network += ours;
        library += theirs;
    }
    EXPECT_GE(network.found, library.found)
        << "network recall " << network.recall() << ", library " << library.recall();
    forgetReadings();
}

} // namespace

} // namespace stillwick::vision
