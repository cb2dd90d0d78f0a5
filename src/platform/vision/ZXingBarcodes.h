// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QImage>

#include <vector>

namespace stillwick::vision {

// Every code of every symbology ZXing knows, in the order it finds them.
std::vector<BarcodeObservation> readBarcodes(const QImage& image);

} // namespace stillwick::vision
