// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>

namespace stillwick::test {

// A deterministic image with the kinds of content encoders meet: flat panels,
// text, gradients and a band of noise. With an alpha format, the left third
// is fully transparent and the next third half transparent.
QImage sampleImage(QSize size, QImage::Format format = QImage::Format_RGB32, quint32 seed = 1);

// The mean absolute difference of the red, green and blue values over the
// pixels both images have (their common top-left part), 0…255; 0 when they
// share none.
double meanDifference(const QImage& a, const QImage& b);

} // namespace stillwick::test
