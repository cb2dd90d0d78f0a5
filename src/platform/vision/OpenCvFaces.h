// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QImage>

#include <vector>

namespace stillwick::vision {

// The frontal faces in an image, with OpenCV's cascade classifier. Large
// images are searched in a copy at most 1600 pixels on its longer side; the
// boxes are normalised, so they fit the original as they are. Throws
// VisionError when the classifier's data cannot be loaded.
std::vector<FaceObservation> detectFaces(const QImage& image);

// Lets go of the classifier and the buffers of its last search, unless a
// search is under way; the next search loads it again.
void releaseFaceDetector();

} // namespace stillwick::vision
