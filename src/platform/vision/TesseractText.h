// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QImage>

#include <vector>

namespace stillwick::vision {

// Reads the text of an image with Tesseract: the page layout is found once,
// then its lines are read in parallel, one engine per thread. Each line is
// cut into pieces at wide gaps. Throws VisionError when no engine starts.
std::vector<RecognizedTextObservation> readText(const QImage& image, bool languageCorrection);

} // namespace stillwick::vision
