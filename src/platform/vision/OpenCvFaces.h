// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/VisionRequests.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace stillwick::vision {

// The frontal faces in an image, with OpenCV's cascade classifier. Large
// images are searched in a copy at most 1600 pixels on its longer side, and
// only in the areas where a face can be (faceSearchAreas); the boxes are
// normalised, so they fit the original as they are. Throws VisionError when
// the classifier's data cannot be loaded.
std::vector<FaceObservation> detectFaces(const QImage& image);

// The parts of an image (its own pixels) that show photographs, with room
// around them: where faces are searched. Text, window chrome and flat colour
// are left out; an image that is mostly photographs is one whole area.
std::vector<QRect> faceSearchAreas(const QImage& image);

// Lets go of the classifier once it has searched a large area (its buffers
// stay as large as its largest search), unless a search is under way; the
// next search loads it again.
void releaseFaceDetector();

} // namespace stillwick::vision
