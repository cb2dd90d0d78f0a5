// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QImage>

#include <optional>
#include <vector>

namespace stillwick::vision {

// How the lines of an image are found.
enum class LineFinding {
    // Blocks and columns are told apart first, and each line is read whole:
    // the layout a user who copies the text expects. Ink that this layout
    // passes over (a narrow column of short numbers, say) is read as
    // inkRuns finds it.
    columns,
    // Each band is taken as one block of lines, and each line is read in the
    // runs of ink it holds, without the wide blank stretches between them.
    // The layout costs a fraction and finds as many words on screens (more
    // where dark panes stand beside light ones), which is all a search
    // index needs.
    inkRuns,
};

// What reads the lines of a reading without language correction.
enum class LineReader {
    // LineNetwork, many lines together (unless its model does not load).
    network,
    // Tesseract's own recogniser, a line at a time, as with language
    // correction: what the network's reading is measured against.
    engines,
};

// Reads the text of an image with Tesseract: the page layout is found band by
// band, then its lines are read, on up to `threads` threads (one engine
// each; 1 reads on the calling thread alone). Without language correction
// the lines are read by `reader`; with it (and when the network's model does
// not load), by the engines. Each line is cut into pieces at wide gaps. Lines
// read before are not read again, and an image read the same way a moment
// ago (or being read now) is not read again either: its reading is shared.
// Throws VisionError when no engine starts.
std::vector<RecognizedTextObservation> readText(const QImage& image, bool languageCorrection, int threads,
                                                LineFinding finding = LineFinding::columns,
                                                LineReader reader = LineReader::network);

// Lets go of the whole readings kept for a second reader of the same image.
void forgetReadings();

// The language data file the engines read (English). Throws VisionError
// when no engine starts.
QString languageDataFile();

// Reads the line recogniser's network from `path` instead of the language
// data the engines use (nullopt: from there again).
void setLineNetworkFileForTesting(std::optional<QString> path);

// Ends the readings under way at their next line, and makes every later one
// fail at once (VisionError): for quitting, which must not wait for a long
// screenshot to be read to the end.
void abandonReadings();

} // namespace stillwick::vision
