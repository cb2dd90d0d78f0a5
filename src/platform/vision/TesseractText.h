// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QImage>

#include <vector>

namespace stillwick::vision {

// Reads the text of an image with Tesseract: the page layout is found band by
// band, then its lines are read, on up to `threads` threads (one engine
// each; 1 reads on the calling thread alone). Each line is cut into pieces at
// wide gaps. Lines read before are not read again. Throws VisionError when
// no engine starts.
std::vector<RecognizedTextObservation> readText(const QImage& image, bool languageCorrection, int threads);

} // namespace stillwick::vision
